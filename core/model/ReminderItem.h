#pragma once

#include <optional>
#include <string>

#include "core/model/ReminderPriority.h"
#include "core/model/ReminderSource.h"
#include "core/model/RepeatRule.h"
#include "core/text/Uuid.h"
#include "core/time/Instant.h"

namespace tavrix {

class Calendar;

// One stored reminder. Plain value; equal when all fields are equal.
struct ReminderItem
{
    Uuid id;
    std::string title;
    std::string notes;
    std::optional<Instant> dueDate;
    bool hasTime = false; // false: only the calendar day of dueDate counts
    ReminderPriority priority = ReminderPriority::none;
    bool isCompleted = false;
    std::optional<Instant> completedAt;
    Instant createdAt;
    std::string category;
    ReminderSource source;
    RepeatRule repeatRule = RepeatRule::none;
    // The entry of a calendar file this reminder was imported from, when its UID could not be the
    // reminder's id (not a UUID, or one in use): a later import of that file recognises it.
    std::optional<std::string> calendarUID;
    std::optional<std::string> calendarRecurrenceID; // the RECURRENCE-ID of one occurrence, as written
    // The last change of the reminder's content (sync's conflict rule: the later change wins);
    // nothing for a reminder not changed since it was created.
    std::optional<Instant> modifiedAt;

    // Open, dated and past due. A date-only item is overdue once its stored instant has passed.
    bool isOverdue(Instant now) const;
    bool isOverdue() const;
    // Due on the current day of `calendar`, completed or not.
    bool isDueToday(const Calendar& calendar, Instant now) const;
    bool isDueToday() const;

    // "今天 09:05", "明天", "昨天 18:00", "3月7日", "2026年3月5日 08:00" ... Today, tomorrow and
    // yesterday are measured against `now`; the year is compared with the year of `reference`.
    std::optional<std::string> formattedDueDate(Instant reference, const Calendar& calendar, Instant now) const;
    std::optional<std::string> formattedDueDate(Instant reference) const;

    friend bool operator==(const ReminderItem&, const ReminderItem&) = default;
};

} // namespace tavrix
