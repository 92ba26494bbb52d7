#pragma once

#include <optional>
#include <span>
#include <string_view>

#include <unicode/unistr.h>

#include "core/time/Calendar.h"
#include "core/time/Instant.h"

// The date rules: one small rule per kind of expression. Each rule looks at the whole text and
// answers with the span it read (UTF-16 offsets, end exclusive) and what that span fixes: a day, a
// time of day, a period of the day or an instant counted from now. An ordered list runs them and
// `extractDate` merges their answers; the title is cut by the spans.
//
// To add a rule: write a function of the `DateRule::Run` shape below and put it into the list in
// DateRules.cpp where its kind belongs. A rule only runs while what it can fix is still open, so a
// rule placed earlier wins over one placed later.
namespace tavrix::parser {

struct Span
{
    int32_t begin = 0;
    int32_t end = 0;

    bool empty() const
    {
        return end <= begin;
    }
    friend bool operator==(const Span&, const Span&) = default;
};

// A calendar day; `day` may run past the month's end, `month` past 12 (they roll over when the
// instant is built).
struct CalendarDay
{
    int year = 0;
    int month = 0;
    int day = 0;
};

struct ClockTime
{
    int hour = 0; // 0...23, or 24 for midnight at the end of the day
    int minute = 0;
};

// What one rule read.
struct Fix
{
    Span span;
    std::optional<CalendarDay> day;
    std::optional<ClockTime> clock;
    std::optional<int> periodHour; // a period of the day named without a clock (下午, tonight)
    // An instant counted from now (「10分钟后」, "in 2 hours"): the whole answer, unless it was
    // counted in days, weeks or months (`countedInDays`), when a clock or period sets its time.
    std::optional<Instant> instant;
    bool countedInDays = false;
    // A second span that belongs to this fix (an English day and its clock written apart).
    std::optional<Span> extra;
};

// What the rules look at more than once: the reference day's fields, and which of the characters
// the patterns need occur at all (one pass over the text instead of one per pattern).
struct RuleContext
{
    RuleContext(const icu::UnicodeString& t, Instant r, const Calendar& c, const DateComponents* today, int hour);

    Instant at(const CalendarDay& d, int hour, int minute) const
    {
        return cal.makeDate(d.year, d.month, d.day, hour, minute);
    }
    CalendarDay plusDays(int days) const
    {
        return CalendarDay{now.year, now.month, now.day + days};
    }
    // Monday = 1 ... Sunday = 7
    int isoWeekday() const
    {
        return now.weekday == 1 ? 7 : now.weekday - 1;
    }

    const icu::UnicodeString& text;
    Instant ref;
    const Calendar& cal;
    DateComponents now;
    int defaultHour;
    bool hou = false;
    bool yue = false;
    bool hao = false;
    bool ri = false;
    bool nian = false;
    bool separator = false;
    bool week = false;
    bool dian = false;
    bool colon = false;
    bool latin = false;   // a run of three ASCII letters
    bool nei = false;     // 内
    bool qian = false;    // 前
    bool late = false;    // 昨 凌 夜 深 半 午: the day before and the night
    bool yearEnd = false; // 年 followed by 底 or 末
};

// What a rule can fix; the list runs a rule only while one of these is still open.
enum class Fixes
{
    instant, // a count from now
    day,
    dayOrClock, // a day, a time of day or both (the English expressions)
    clock,
    period,
};

struct DateRule
{
    using Run = std::optional<Fix> (*)(const RuleContext&);
    std::string_view name;
    Fixes fixes;
    Run run;
};

// The rules in the order they run.
std::span<const DateRule> dateRules();

// The rules, one by one (tests run them alone).
namespace rules {
std::optional<Fix> weekOfWeekday(const RuleContext& ctx); // 「三周后的周四」「下周的周二」
std::optional<Fix> duration(const RuleContext& ctx);      // 「3天后」「半小时后」「两周后」"in 2 hours"
std::optional<Fix> explicitDate(const RuleContext& ctx); // 「2025年3月8日」「3月8日」「12号」「2026.1.3」
std::optional<Fix> relativeDay(const RuleContext& ctx);  // 「明天」「大后天」"tomorrow"
std::optional<Fix> weekday(const RuleContext& ctx);      // 「下周一」「上周五」「周末」
std::optional<Fix> monthPart(const RuleContext& ctx);    // 「月初」「下个月底」
std::optional<Fix> spanEnd(const RuleContext& ctx);      // 「本周内」「今年内」「年底」
std::optional<Fix> pastDay(const RuleContext& ctx);      // 「昨天」「前天」「昨晚」
std::optional<Fix> ago(const RuleContext& ctx);          // 「3天前」「两小时前」
std::optional<Fix> englishClock(const RuleContext& ctx); // "quarter past 10", "half past nine", "ten o'clock"
std::optional<Fix> clock(const RuleContext& ctx);        // 「下午3点」「9:30」"8pm" "10 p.m."
std::optional<Fix> english(const RuleContext& ctx);      // "next Friday at 7pm", "March 10"
std::optional<Fix> periodOfDay(const RuleContext& ctx);  // 「下午」「今晚」 without a clock
std::optional<Fix> englishPeriod(const RuleContext& ctx); // "morning", "evening" after a day
} // namespace rules

int adjustHourForPeriod(int hour, std::u16string_view period);

} // namespace tavrix::parser
