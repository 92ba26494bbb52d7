#pragma once

#include <optional>

#include <unicode/unistr.h>

#include "core/time/Calendar.h"
#include "core/time/Instant.h"

namespace tavrix::parser {

// The first English date or time expression of a text, with the instant it denotes and the
// UTF-16 range it covers.
struct DetectedDate
{
    Instant date;
    int32_t start = 0;
    int32_t length = 0;
    bool hasDay = false;  // a day was named (not only a time of day)
    bool hasTime = false; // a time of day was named
    // The time came from words, not a clock: a period of the day ("tomorrow morning") or a
    // count of minutes or hours ("in half an hour").
    bool timeFromWords = false;
    bool fromNow = false;       // a count from now ("in 2 hours", "3 days from now"): `date` is the answer
    bool countedInDays = false; // ... counted in days, weeks or months
    // The time of day as written (hour 24: midnight at the end of the day), when `hasTime`.
    int hour = 0;
    int minute = 0;
};

// Recognises weekday names and abbreviations ("Friday", "next Fri", "this Monday", "on Tue"),
// month names with a day and an optional year ("March 10", "Mar 10th 2026", "10 March",
// "the 10th of March"), "today", "tonight", "tomorrow", "yesterday", "next week" (Monday of
// next week), "next month" (the 1st of next month), "end of month" (its last day), "in N
// minutes/hours/days/weeks/months", and times ("noon", "midnight", "at 7", "at 7:30", "7pm",
// "7:30 p.m.", "19:30", "this morning/afternoon/evening", "tomorrow night"), a day and a time
// next to each other forming one expression ("next Friday at 7pm", "5pm on Friday"), and also
// "the day after tomorrow", "on/by the 3rd" (this month, or next once past), "this/next
// weekend" (Saturday), "end of the week" (Friday), "in half an hour", "an hour from now" and
// "3 days from now". Abbreviations that are also words ("Sat", "Sun", "Wed", "Mon") are no
// weekday at the start of a sentence before a lower-case word ("Sat down with the team").
// A day without a time gets `defaultHour`; a time without a day is today's, or tomorrow's when
// already past.
std::optional<DetectedDate> detectEnglishDate(const icu::UnicodeString& text,
                                              Instant referenceDate,
                                              int defaultHour,
                                              const Calendar& calendar,
                                              const DateComponents* today = nullptr);

} // namespace tavrix::parser
