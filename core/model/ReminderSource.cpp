/*
 * Builds the origin record of a reminder and derives its badge text and icon. The factories set
 * the kind and the fields that fit it; the two display functions switch on that kind, with fixed
 * text standing in for a missing label or app name.
 */
#include "core/model/ReminderSource.h"

namespace tavrix {

ReminderSource ReminderSource::manual()
{
    return {};
}

ReminderSource ReminderSource::screenshot(std::optional<std::string> fileName)
{
    // The braces follow the field order kind, label, chatId, appName. Without a file name the
    // badge reads "截图: 截图识别", because the label is then filled in here.
    return {ReminderSourceKind::screenshot, fileName ? std::move(fileName) : std::string("截图识别"), {}, {}};
}

ReminderSource ReminderSource::chatText(std::optional<std::string> label)
{
    return {ReminderSourceKind::chatText, label ? std::move(label) : std::string("聊天文字提取"), {}, {}};
}

ReminderSource ReminderSource::aiConversation(std::string appName, std::string chatTitle, std::string chatId)
{
    // The chat title becomes the label.
    return {ReminderSourceKind::aiConversation, std::move(chatTitle), std::move(chatId), std::move(appName)};
}

std::string ReminderSource::badgeText() const
{
    switch (kind) {
    case ReminderSourceKind::manual:
        return "手动";
    case ReminderSourceKind::screenshot:
        return label ? "截图: " + *label : std::string("截图提取");
    case ReminderSourceKind::chatText:
        return label ? *label : std::string("文字提取");
    case ReminderSourceKind::aiConversation:
        return (appName ? *appName : std::string("AI")) + " · " + (label ? *label : std::string("对话"));
    }
    return {};
}

std::string_view ReminderSource::iconName() const
{
    switch (kind) {
    case ReminderSourceKind::manual:
        return "square.and.pencil";
    case ReminderSourceKind::screenshot:
        return "photo.on.rectangle";
    case ReminderSourceKind::chatText:
        return "text.bubble";
    case ReminderSourceKind::aiConversation:
        return "sparkles";
    }
    return {};
}

} // namespace tavrix
