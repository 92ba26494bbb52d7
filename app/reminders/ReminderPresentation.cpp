/*
 * Works out what a reminder row says and how it looks, with no painting and no state of its own.
 * One path joins the fields into a line for a screen reader, the other gives colours, symbols and
 * labels for a delegate to paint. Both test the same conditions for due date, repeat rule and
 * source, so a field added to one usually belongs in the other too.
 */
#include "app/reminders/ReminderPresentation.h"

namespace tavrix {

Tint priorityTint(ReminderPriority priority)
{
    switch (priority) {
    case ReminderPriority::low:
        return Tint::blue;
    case ReminderPriority::medium:
        return Tint::orange;
    case ReminderPriority::high:
        return Tint::red;
    case ReminderPriority::none:
        break;
    }
    return Tint::tertiary; // the secondary colour at 60 %
}

QString accessibleRowText(const ReminderItem& item, Instant now, const Calendar& calendar)
{
    QStringList parts{QString::fromStdString(item.title)};
    if (const auto due = item.formattedDueDate(now, calendar, now)) {
        parts << QString::fromStdString(*due);
    }
    if (item.priority != ReminderPriority::none) {
        // Only the pointer goes to fromUtf8, which reads up to a '\0', so the display names have
        // to end in one.
        parts << QString::fromUtf8(displayName(item.priority).data()) + QStringLiteral("优先级");
    }
    if (item.repeatRule != RepeatRule::none) {
        parts << QString::fromUtf8(displayName(item.repeatRule).data());
    }
    if (item.source.kind != ReminderSourceKind::manual) {
        parts << QString::fromStdString(item.source.badgeText());
    }
    if (item.isCompleted) {
        parts << QStringLiteral("已完成");
    }
    return parts.join(QStringLiteral("，"));
}

RowPresentation presentRow(const ReminderItem& item, Instant now, const Calendar& calendar)
{
    RowPresentation look;
    look.priorityTint = priorityTint(item.priority);
    look.checkSymbol = item.isCompleted ? "checkmark.circle.fill" : "circle";
    look.checkTint = item.isCompleted ? Tint::green : look.priorityTint;
    look.titleStruck = item.isCompleted;
    if (const auto due = item.formattedDueDate(now, calendar, now)) {
        // Strictly before now, and never for a completed item. At 10:00 an open reminder due today
        // at 09:00 is red, one due at 10:00 or 15:00 is orange, and one due tomorrow keeps the
        // secondary tint.
        const bool overdue = !item.isCompleted && item.dueDate && *item.dueDate < now;
        Tint tint = Tint::secondary;
        if (overdue) {
            tint = Tint::red;
        } else if (item.dueDate && calendar.isSameDay(*item.dueDate, now)) {
            tint = Tint::orange;
        }
        look.meta.push_back(
            {overdue ? "exclamationmark.clock.fill" : "clock", QString::fromStdString(*due), tint, true});
    }
    if (item.repeatRule != RepeatRule::none) {
        look.meta.push_back({"repeat", QString::fromUtf8(displayName(item.repeatRule).data()), Tint::secondary});
    }
    if (item.source.kind != ReminderSourceKind::manual) {
        look.meta.push_back({item.source.iconName(), QString::fromStdString(item.source.badgeText()), Tint::purple});
    }
    return look;
}

} // namespace tavrix
