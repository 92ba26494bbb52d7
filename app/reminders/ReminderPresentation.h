#pragma once

#include <string_view>
#include <vector>

#include <QString>

#include "app/widgets/Icons.h"
#include "core/model/ReminderItem.h"
#include "core/time/Calendar.h"

namespace tavrix {

// One label of a row's meta line: an icon and a text in a colour.
struct MetaLabel
{
    std::string_view symbol;
    QString text;
    Tint tint;
    bool medium = false; // medium weight (the due label)

    friend bool operator==(const MetaLabel&, const MetaLabel&) = default;
};

// How a reminder row looks, worked out apart from the painting.
struct RowPresentation
{
    std::string_view checkSymbol;
    Tint checkTint;
    Tint priorityTint; // the colour of the priority (check box of an open item, capsule)
    bool titleStruck;
    std::vector<MetaLabel> meta; // due, repeat, source, each when it applies
};

Tint priorityTint(ReminderPriority priority);
RowPresentation presentRow(const ReminderItem& item, Instant now, const Calendar& calendar);
// What a screen reader says for a reminder wherever it is a row (the list, the tray panel, a
// draft card): its title, then what the row shows beside it, joined by 「，」:
// 「开评审会，明天 15:00，高优先级，每天，截图: a.png」, and 「，已完成」 for a completed one.
QString accessibleRowText(const ReminderItem& item, Instant now, const Calendar& calendar);

} // namespace tavrix
