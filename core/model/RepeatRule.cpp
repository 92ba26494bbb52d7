/*
 * Advances a date by one step of a repeat rule, leaving the calendar arithmetic to Calendar.
 */
#include "core/model/RepeatRule.h"

#include "core/time/Calendar.h"

namespace tavrix {

std::optional<Instant> nextDate(RepeatRule rule, Instant after, const Calendar& calendar)
{
    switch (rule) {
    case RepeatRule::none:
        return std::nullopt;
    case RepeatRule::daily:
        return calendar.addDays(after, 1);
    case RepeatRule::weekly:
        return calendar.addWeeks(after, 1);
    case RepeatRule::monthly:
        return calendar.addMonths(after, 1);
    }
    // A value outside the enumeration gives no next date, like `none`.
    return std::nullopt;
}

} // namespace tavrix
