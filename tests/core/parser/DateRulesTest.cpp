/*
 * Runs single date rules of the parser on short Chinese and English texts and checks which words
 * each one covers and what it fixes. A test feeds its RuleCase rows to expectRule, which calls the
 * rule on a fresh context and has describe turn the result into a string to compare with the row.
 * Each rule runs by itself, so a text with several date words yields only what the rule under test
 * reads. Expected dates count from the shared reference, a Wednesday. The last test pins the names
 * and order of the rule list.
 */
#include <cstdio>

#include "core/parser/DateRules.h"
#include "core/text/Text.h"
#include "tests/core/parser/ParserTestSupport.h"

namespace tavrix {
namespace {

using parser::Fix;

// One rule alone on a text: the words its span covers and what it fixed, as
// "day 2025-03-06", "clock 15:30", "period 15", "count 2025-03-05 10:10" or "count days 2025-03-08".
struct RuleCase
{
    // UTF-8; expectRule converts it to UTF-16 before the rule sees it.
    const char* text;
    const char* span; // "" = the rule reads nothing
    // Spelled exactly as describe() prints it; not compared when span is empty.
    const char* fixes;
};

// Joins the parts that are set, in a fixed order: count, day, clock, period. A later part puts a
// space in front only if something is already there, so a clock alone has no leading blank. The
// rows below compare whole strings, so a changed word or order here breaks them.
std::string describe(const Fix& f)
{
    char buf[64];
    std::string out;
    if (f.instant) {
        out += (f.countedInDays ? "count days " : "count ") + test::localTime(*f.instant);
    }
    if (f.day) {
        // A day carries no time, so it becomes an instant in the Shanghai calendar, is printed as
        // "yyyy-MM-dd HH:mm" and cut to the ten characters of the date.
        const Instant d = test::shanghai().makeDate(f.day->year, f.day->month, f.day->day);
        out += (out.empty() ? "" : " ") + std::string("day ") + test::localTime(d).substr(0, 10);
    }
    if (f.clock) {
        std::snprintf(buf, sizeof buf, "clock %02d:%02d", f.clock->hour, f.clock->minute);
        out += (out.empty() ? "" : " ") + std::string(buf);
    }
    if (f.periodHour) {
        out += (out.empty() ? "" : " ") + std::string("period ") + std::to_string(*f.periodHour);
    }
    return out;
}

void expectRule(parser::DateRule::Run rule, const RuleCase& c)
{
    SCOPED_TRACE(std::string("「") + c.text + "」");
    const icu::UnicodeString text = text::toUnicode(c.text);
    const parser::RuleContext ctx(text, test::kReference, test::shanghai(), nullptr, test::kDefaultHour);
    const auto f = rule(ctx);
    if (std::string(c.span).empty()) {
        // The streamed part is evaluated only when the check fails, which is when f holds a value,
        // so *f is not read empty.
        EXPECT_FALSE(f.has_value()) << describe(*f);
        return;
    }
    // A failed ASSERT leaves the function, which keeps the reads of f below off an empty result.
    ASSERT_TRUE(f.has_value());
    // Span offsets count UTF-16 units and the end is exclusive, while this constructor takes a
    // start and a length. In "3天后交" the span 0 to 3 gives "3天后".
    EXPECT_EQ(text::toUtf8(icu::UnicodeString(text, f->span.begin, f->span.end - f->span.begin)), c.span);
    EXPECT_EQ(describe(*f), c.fixes);
}

// Reference Wednesday 2025-03-05 10:00 in Shanghai.
TEST(DateRulesTest, Duration)
{
    // Minutes and hours are plain counts; days and weeks are counted in days and keep the
    // reference's clock: two weeks from the 5th is the 19th, still 10:00.
    for (const RuleCase& c : {RuleCase{"10分钟后提醒我", "10分钟后", "count 2025-03-05 10:10"},
                              RuleCase{"请在半小时后出发", "半小时后", "count 2025-03-05 10:30"},
                              RuleCase{"3天后交", "3天后", "count days 2025-03-08 10:00"},
                              RuleCase{"两周后复诊", "两周后", "count days 2025-03-19 10:00"},
                              RuleCase{"call in 2 hours", "in 2 hours", "count 2025-03-05 12:00"},
                              RuleCase{"1000分钟后", "", ""},
                              RuleCase{"以后再说", "", ""}}) {
        expectRule(&parser::rules::duration, c);
    }
}

TEST(DateRulesTest, WeekOfWeekday)
{
    // The weeks are added first and the weekday is then taken inside that week: the 5th plus 21
    // days is Wednesday the 26th, so its Thursday is the 27th. "下周一" has a single 周 and is left to
    // the weekday rule, which reads it below.
    for (const RuleCase& c : {RuleCase{"三周后的周四复查", "三周后的周四", "day 2025-03-27"},
                              RuleCase{"下周周五汇报", "下周周五", "day 2025-03-14"},
                              RuleCase{"下周一", "", ""}}) {
        expectRule(&parser::rules::weekOfWeekday, c);
    }
}

TEST(DateRulesTest, ExplicitDate)
{
    // Parts that are not written come from the reference: "12号" takes March 2025 and "7/15" takes
    // 2025. Where the digits before 年 make no valid year, the span starts at the month instead of
    // failing. Numbers that only look like dates, such as a room, a fraction or a version, must
    // give nothing.
    for (const RuleCase& c : {RuleCase{"请在2025年3月8日前交", "2025年3月8日", "day 2025-03-08"},
                              RuleCase{"交材料 3月15号", "3月15号", "day 2025-03-15"},
                              RuleCase{"12号还款", "12号", "day 2025-03-12"},
                              RuleCase{"下个月5号", "下个月5号", "day 2025-04-05"},
                              RuleCase{"发布于2026.1.3", "2026.1.3", "day 2026-01-03"},
                              RuleCase{"十八号还信用卡", "十八号", "day 2025-03-18"},
                              RuleCase{"7/15 交报告", "7/15", "day 2025-07-15"},
                              // A year is a whole number of four digits, from year 1.
                              RuleCase{"编号40000年3月8日", "3月8日", "day 2025-03-08"},
                              RuleCase{"一二〇二六年一月三日", "一月三日", "day 2026-01-03"},
                              RuleCase{"0000年3月8日", "3月8日", "day 2025-03-08"},
                              RuleCase{"去5号会议室", "", ""},
                              RuleCase{"完成了1/3", "", ""},
                              RuleCase{"版本1.2.3", "", ""}}) {
        expectRule(&parser::rules::explicitDate, c);
    }
}

TEST(DateRulesTest, RelativeDay)
{
    // The longer phrase has to win over the shorter one inside it: "the day after tomorrow" is the
    // 7th, not the 6th that "tomorrow" alone would give.
    for (const RuleCase& c : {RuleCase{"开会明天", "明天", "day 2025-03-06"},
                              RuleCase{"大后天体检", "大后天", "day 2025-03-08"},
                              RuleCase{"Call Bob Tomorrow", "Tomorrow", "day 2025-03-06"},
                              RuleCase{"the day after tomorrow", "the day after tomorrow", "day 2025-03-07"},
                              RuleCase{"随便聊聊", "", ""}}) {
        expectRule(&parser::rules::relativeDay, c);
    }
}

TEST(DateRulesTest, Weekday)
{
    // Weeks start on Monday, so 上周五 is Friday of February 24 to March 2. 周三 on a Wednesday means
    // the same day, and 这周末 is the Saturday.
    for (const RuleCase& c : {RuleCase{"下周一交周报", "下周一", "day 2025-03-10"},
                              RuleCase{"上周五", "上周五", "day 2025-02-28"},
                              RuleCase{"周三", "周三", "day 2025-03-05"},
                              RuleCase{"这周末去爬山", "这周末", "day 2025-03-08"},
                              RuleCase{"下周", "", ""}}) {
        expectRule(&parser::rules::weekday, c);
    }
}

TEST(DateRulesTest, MonthPart)
{
    // The last row holds 月中 inside another word, which must not be read as the middle of the
    // month.
    for (const RuleCase& c : {RuleCase{"月底交房租", "月底", "day 2025-03-31"},
                              RuleCase{"下个月初", "下个月初", "day 2025-04-01"},
                              RuleCase{"岁月中成长", "", ""}}) {
        expectRule(&parser::rules::monthPart, c);
    }
}

TEST(DateRulesTest, Clock)
{
    // In "今晚8点" the span leaves out 今晚 yet the hour is 20, so the rule also looks at the text
    // around its span. Without such a hint the hour stays as written: 三点三刻 is 03:45. "两点建议" counts
    // suggestions, and 25 is no hour.
    for (const RuleCase& c : {RuleCase{"明天，下午3点开会", "下午3点", "clock 15:00"},
                              RuleCase{"Ping Ann at 19:30", "19:30", "clock 19:30"},
                              RuleCase{"8:30 pm", "8:30 pm", "clock 20:30"},
                              RuleCase{"dinner 7:30 p.m.", "7:30 p.m.", "clock 19:30"},
                              RuleCase{"10 p.m.", "10 p.m.", "clock 22:00"},
                              RuleCase{"9 a.m standup", "9 a.m", "clock 09:00"},
                              RuleCase{"今晚8点", "8点", "clock 20:00"},
                              RuleCase{"晚7点", "晚7点", "clock 19:00"},
                              RuleCase{"三点三刻", "三点三刻", "clock 03:45"},
                              RuleCase{"两点建议", "", ""},
                              RuleCase{"25点", "", ""}}) {
        expectRule(&parser::rules::clock, c);
    }
}

// The hour as written without am/pm; minutes before it count back across the hour.
TEST(DateRulesTest, EnglishClockWords)
{
    // The am/pm word belongs to the named hour, before the minutes are taken off: "Quarter to one
    // p.m." is 13:00 less 15, so 12:45. A bare "ten to five" could be a range and reads as
    // nothing, while "10 minutes to 6" is a clock.
    for (const RuleCase& c :
         {RuleCase{"standup at quarter past 10", "quarter past 10", "clock 10:15"},
          RuleCase{"half past nine", "half past nine", "clock 09:30"},
          RuleCase{"quarter to 5 pm", "quarter to 5 pm", "clock 16:45"},
          RuleCase{"Quarter to one p.m.", "Quarter to one p.m.", "clock 12:45"},
          RuleCase{"twenty-five past 7", "twenty-five past 7", "clock 07:25"},
          RuleCase{"ten o'clock", "ten o'clock", "clock 10:00"},
          RuleCase{"4 o’clock pm", "4 o’clock pm", "clock 16:00"},
          RuleCase{"8 o'clock tonight", "8 o'clock", "clock 20:00"},
          RuleCase{"10 minutes to 6", "10 minutes to 6", "clock 05:50"},
          RuleCase{"tea at five o'clock in the afternoon", "five o'clock in the afternoon", "clock 17:00"},
          RuleCase{"ten minutes before noon", "ten minutes before noon", "clock 11:50"},
          RuleCase{"quarter past midnight", "quarter past midnight", "clock 00:15"},
          RuleCase{"open from ten to five", "", ""},
          RuleCase{"takes 2 to 3 days", "", ""},
          RuleCase{"ten to fifteen people", "", ""},
          RuleCase{"half past thirteen", "", ""}}) {
        expectRule(&parser::rules::englishClock, c);
    }
}

TEST(DateRulesTest, English)
{
    // This rule can fix a day and a clock in one span. "next Friday" is the one in the following
    // week, the 14th, not the 7th two days ahead. "Sat" as a verb is no Saturday.
    for (const RuleCase& c : {RuleCase{"Dinner next Friday at 7pm", "next Friday at 7pm", "day 2025-03-14 clock 19:00"},
                              RuleCase{"Pay rent March 10", "March 10", "day 2025-03-10"},
                              RuleCase{"lunch at noon", "at noon", "clock 12:00"},
                              RuleCase{"in 3 weeks", "in 3 weeks", "count days 2025-03-26 10:00"},
                              RuleCase{"Sat down with the team", "", ""}}) {
        expectRule(&parser::rules::english, c);
    }
}

TEST(DateRulesTest, PeriodsOfTheDay)
{
    // A period fixes only a representative hour, kept apart from a clock; the day word beside it
    // stays outside the span.
    for (const RuleCase& c : {RuleCase{"周五下午", "下午", "period 15"}, RuleCase{"早上跑步", "早上", "period 8"}}) {
        expectRule(&parser::rules::periodOfDay, c);
    }
    expectRule(&parser::rules::englishPeriod, RuleCase{"Tomorrow Afternoon sync", "Afternoon", "period 15"});
    expectRule(&parser::rules::englishPeriod, RuleCase{"good night", "night", "period 20"});
}

// The list runs every kind once, in order: a count, the days, the clock, English, the periods.
TEST(DateRulesTest, TheListHoldsEveryKind)
{
    std::vector<std::string> names;
    for (const auto& r : parser::dateRules()) {
        names.emplace_back(r.name);
    }
    // Compares size, order and spelling, so adding, moving or renaming a rule means editing this
    // list. The parentheses keep the commas in the braces from splitting the macro's arguments.
    EXPECT_EQ(names,
              (std::vector<std::string>{"week and weekday",
                                        "duration",
                                        "explicit date",
                                        "relative day",
                                        "weekday",
                                        "month part",
                                        "end of a span",
                                        "past day",
                                        "count back",
                                        "English clock words",
                                        "clock",
                                        "English",
                                        "period of day",
                                        "English period"}));
}

} // namespace
} // namespace tavrix
