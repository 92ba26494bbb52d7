/*
 * Answers date questions about a reminder against a given instant and calendar; the shorter
 * overloads fill in the current ones and forward.
 */
#include "core/model/ReminderItem.h"

#include "core/time/Calendar.h"
#include "core/time/DateFormat.h"

namespace tavrix {

bool ReminderItem::isOverdue(Instant now) const
{
    // The comparison is strict: an item due exactly at `now` is not overdue yet.
    return !isCompleted && dueDate && *dueDate < now;
}

bool ReminderItem::isOverdue() const
{
    return isOverdue(currentInstant());
}

bool ReminderItem::isDueToday(const Calendar& calendar, Instant now) const
{
    return dueDate && calendar.isSameDay(*dueDate, now);
}

bool ReminderItem::isDueToday() const
{
    return isDueToday(Calendar::current(), currentInstant());
}

std::optional<std::string>
ReminderItem::formattedDueDate(Instant reference, const Calendar& calendar, Instant now) const
{
    if (!dueDate) {
        return std::nullopt;
    }
    const std::string timePart = hasTime ? " " + formatZhCN(*dueDate, "HH:mm", calendar) : std::string();
    // Days run from `now` to the due date, hence 1 for tomorrow and -1 for yesterday.
    switch (calendar.daysBetween(now, *dueDate)) {
    case 0:
        return "今天" + timePart;
    case 1:
        return "明天" + timePart;
    case -1:
        return "昨天" + timePart;
    default:
        break;
    }
    // With a `reference` in 2025, a date in 2026 prints its year and one in 2025 does not.
    const bool sameYear = calendar.components(*dueDate).year == calendar.components(reference).year;
    return formatZhCN(*dueDate, sameYear ? "M月d日" : "yyyy年M月d日", calendar) + timePart;
}

std::optional<std::string> ReminderItem::formattedDueDate(Instant reference) const
{
    return formattedDueDate(reference, Calendar::current(), currentInstant());
}

} // namespace tavrix
