/*
 * Describes the origin of a reminder as a kind plus optional texts whose use depends on that kind.
 * The factories create matching combinations, and the display functions read them back.
 */
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/model/EnumCases.h"

namespace tavrix {

// The order must match both arrays in EnumCases, since rawValue() uses the enumerator as an index.
enum class ReminderSourceKind
{
    manual,
    screenshot,
    chatText,
    aiConversation,
};

template <> struct EnumCases<ReminderSourceKind>
{
    static constexpr std::array all{ReminderSourceKind::manual,
                                    ReminderSourceKind::screenshot,
                                    ReminderSourceKind::chatText,
                                    ReminderSourceKind::aiConversation};
    // Written to the reminders file as "kind"; a changed spelling makes files with the old one
    // unreadable.
    static constexpr std::array<std::string_view, 4> raw{"manual", "screenshot", "chatText", "aiConversation"};
};

// Where a reminder or draft came from.
struct ReminderSource
{
    ReminderSourceKind kind = ReminderSourceKind::manual;
    // Holds a file name, a chat title or fixed text, depending on the factory.
    std::optional<std::string> label;
    std::optional<std::string> chatId; // scopes duplicate detection of conversation imports
    // Set by aiConversation() alone among the factories.
    std::optional<std::string> appName;

    static ReminderSource manual();
    static ReminderSource screenshot(std::optional<std::string> fileName = std::nullopt);
    static ReminderSource chatText(std::optional<std::string> label = std::nullopt);
    static ReminderSource aiConversation(std::string appName, std::string chatTitle, std::string chatId);

    bool isSmartImport() const
    {
        return kind != ReminderSourceKind::manual;
    }
    // The short origin text of a reminder row.
    std::string badgeText() const;
    std::string_view iconName() const;

    friend bool operator==(const ReminderSource&, const ReminderSource&) = default;
};

} // namespace tavrix
