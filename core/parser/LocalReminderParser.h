#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/model/DraftReminder.h"
#include "core/model/ReminderPriority.h"
#include "core/model/ReminderSource.h"
#include "core/model/RepeatRule.h"
#include "core/time/Calendar.h"
#include "core/time/Instant.h"

namespace tavrix {

// A recognised point in time and the words that said it.
struct ParsedDateResult
{
    Instant date;
    bool hasTime = false; // false: only the day was named; `date` carries a default time of day
    std::optional<std::string> matchedSubstring;

    friend bool operator==(const ParsedDateResult&, const ParsedDateResult&) = default;
};

// The offline parser: Chinese and English dates, times, durations, weekdays, priorities, repeat
// rules and task titles. Pure functions; every call takes its reference instant and calendar
// explicitly (the overloads without a calendar use the user's current one).
namespace LocalReminderParser {

std::optional<ParsedDateResult>
extractDate(std::string_view text, Instant referenceDate, int defaultHour, const Calendar& calendar);
std::optional<ParsedDateResult> extractDate(std::string_view text, Instant referenceDate, int defaultHour = 9);

// 「15」, 「十五」, 「二十三」, 「两」 ...; nothing for anything else.
std::optional<long long> parseChineseOrArabicInt(std::string_view text);

// At most kMaxDrafts drafts, in text order.
inline constexpr std::size_t kMaxDrafts = 25;
std::vector<DraftReminder> extractReminders(std::string_view text,
                                            const ReminderSource& source,
                                            Instant referenceDate,
                                            int defaultHour,
                                            const Calendar& calendar);
std::vector<DraftReminder>
extractReminders(std::string_view text, const ReminderSource& source, Instant referenceDate, int defaultHour = 9);

// The lines that say when a chat message was sent (「张经理 14:02」, 「昨天 14:02」), in text order:
// they name no task, and the lines below them are read against that time.
std::vector<std::string>
messageTimeLines(std::string_view text, Instant referenceDate, int defaultHour, const Calendar& calendar);

ReminderPriority extractPriority(std::string_view text);
RepeatRule extractRepeatRule(std::string_view text);

// The whole line as one task.
DraftReminder parseQuickSingleInput(std::string_view text,
                                    Instant referenceDate,
                                    int defaultHour,
                                    const ReminderSource& source,
                                    const Calendar& calendar);
DraftReminder parseQuickSingleInput(std::string_view text,
                                    Instant referenceDate,
                                    int defaultHour,
                                    const ReminderSource& source = ReminderSource::manual());

// The steps of the extraction, exposed for tests.
namespace detail {
std::vector<std::string> splitIntoSentences(std::string_view text);
bool isNoiseLine(std::string_view line);
bool isLeadInHeaderLine(std::string_view line, bool hasDate);
bool containsActionCue(std::string_view text);
std::string cleanTaskTitle(std::string_view line, const std::optional<std::string>& matchedDateSubstring);
} // namespace detail

} // namespace LocalReminderParser

} // namespace tavrix
