/*
 * Pins how Chinese and English phrases for days and times are picked out of a line of text,
 * measured from one moment, Wednesday 2025-03-05 10:00. Rows of `DateCase` pass through the
 * parameterised `DateTable` test into `expectDate`, while the plain tests beside the tables mostly
 * hold the other side: phrases that look like dates and must give none. The two sides limit each
 * other, so loosening a rule to win a table row can break a refusal further down. The last two
 * tests go to `LocalReminderParser` directly, one for its number reader and one for a zone with
 * daylight saving, which brings its own reference moment.
 */
#include "tests/core/parser/ParserTestSupport.h"

namespace tavrix {
namespace {

using test::expectDate;
using test::expectNoDate;

// One row: a line of text and what must be read from it. The members are plain pointers to string
// literals, which live as long as the program, so they stay valid in the copies GoogleTest keeps
// until the tests run. A row built from a temporary string would dangle by then.
struct DateCase
{
    // The whole line, task words included, since finding the phrase is part of what is tested. In
    // "Dinner next Friday" the word "Dinner" must neither hinder the match nor turn up in
    // `matched`.
    const char* text;
    // Written to the minute. A day without a time gets 09:00 (明天 gives 2025-03-06 09:00), while a
    // count of days from now keeps the reference's 10:00 (3天后 gives 2025-03-08 10:00). Weeks start
    // on Monday: 这周一 is 03-03, already two days back, and 星期天 is 03-09. A weekday with no week
    // word is the coming one, today included: 周一 is 03-10 and 周三 is 03-05.
    const char* expected; // local time
    // Tells whether the words named a time: a clock, a period of the day, or a count in hours or
    // minutes. It cannot be worked out from `expected`, which holds an hour either way: "tomorrow
    // morning" and 明天 both give 2025-03-06 09:00, the first with true and the second with false.
    bool hasTime;
    // The exact stretch of `text`, keeping its case, spaces and punctuation: "TOMORROW" stays in
    // capitals and "18：00" keeps its full-width colon. This catches errors the date alone would
    // hide. If 今晚8点 were matched only as 今晚, the result would still be 20:00, because that is also
    // the hour 今晚 stands for by itself.
    const char* matched; // "" = not checked
};

// Empty because the rows need no shared setup. The tables below all hang on this one fixture, so
// each needs an instantiation name of its own; a repeated name does not compile.
class DateTable : public ::testing::TestWithParam<DateCase>
{};

// Runs once for each row of each table. No name generator is given, so GoogleTest numbers the rows
// from 0, as in DaysAndClocks/DateTable.Recognised/0. A row put in the middle of a table renumbers
// those after it, which matters to anyone filtering tests by name.
TEST_P(DateTable, Recognised)
{
    const DateCase& c = GetParam();
    // No reference moment is passed here, so the rows rely on the one fixed by the test support.
    // Changing it there would invalidate the relative dates in the tables, while dates written
    // with their year would still hold.
    expectDate(c.text, c.expected, c.hasTime, c.matched);
}

// Reference Wednesday 2025-03-05 10:00.
INSTANTIATE_TEST_SUITE_P(
    DaysAndClocks,
    DateTable,
    ::testing::Values(DateCase{"明天下午3点开会", "2025-03-06 15:00", true, "明天下午3点"},
                      DateCase{"下午3点开会", "2025-03-05 15:00", true, "下午3点"},
                      DateCase{"上午9点", "2025-03-06 09:00", true, "上午9点"}, // past today: tomorrow
                      DateCase{"9:30", "2025-03-06 09:30", true, "9:30"},
                      DateCase{"今天上午9点", "2025-03-05 09:00", true, "今天上午9点"}, // a named day never moves
                      DateCase{"今晚拿快递", "2025-03-05 20:00", true, "今晚"},
                      DateCase{"明早", "2025-03-06 08:00", true, "明早"},
                      DateCase{"明天", "2025-03-06 09:00", false, "明天"},
                      DateCase{"今天和明天", "2025-03-06 09:00", false, "明天"}, // table order decides
                      DateCase{"大后天", "2025-03-08 09:00", false, "大后天"},
                      DateCase{"TOMORROW", "2025-03-06 09:00", false, "TOMORROW"},
                      DateCase{"2025年3月8日下午两点半", "2025-03-08 14:30", true, "2025年3月8日下午两点半"},
                      DateCase{"2025-03-08 交", "2025-03-08 09:00", false, "2025-03-08"},
                      DateCase{"2026/1/2", "2026-01-02 09:00", false, "2026/1/2"},
                      DateCase{"3月1日", "2025-03-01 09:00", false, "3月1日"}, // within 30 days back
                      DateCase{"1月2日", "2026-01-02 09:00", false, "1月2日"},
                      DateCase{"12号", "2025-03-12 09:00", false, "12号"},
                      DateCase{"3号", "2025-04-03 09:00", false, "3号"},
                      DateCase{"3月5号", "2025-03-05 09:00", false, "3月5号"},
                      DateCase{"下个月5号", "2025-04-05 09:00", false, "下个月5号"},
                      DateCase{"这个月20日", "2025-03-20 09:00", false, "这个月20日"},
                      DateCase{"下周一", "2025-03-10 09:00", false, "下周一"},
                      DateCase{"周一", "2025-03-10 09:00", false, "周一"},
                      DateCase{"这周一", "2025-03-03 09:00", false, "这周一"},
                      DateCase{"本周一", "2025-03-03 09:00", false, "本周一"},
                      DateCase{"周三", "2025-03-05 09:00", false, "周三"},
                      DateCase{"星期天", "2025-03-09 09:00", false, "星期天"},
                      DateCase{"下下周日", "2025-03-23 09:00", false, "下下周日"},
                      DateCase{"礼拜5", "2025-03-07 09:00", false, "礼拜5"},
                      DateCase{"凌晨12点", "2025-03-06 00:00", true, "凌晨12点"},
                      DateCase{"中午1点", "2025-03-05 13:00", true, "中午1点"},
                      DateCase{"晚上11点", "2025-03-05 23:00", true, "晚上11点"},
                      DateCase{"8pm", "2025-03-05 20:00", true, "8pm"},
                      DateCase{"12am", "2025-03-06 00:00", true, "12am"},
                      DateCase{"8:30 pm", "2025-03-05 20:30", true, "8:30 pm"},
                      DateCase{"二十三点", "2025-03-05 23:00", true, "二十三点"},
                      DateCase{"十二点一刻", "2025-03-05 12:15", true, "十二点一刻"},
                      DateCase{"三点三刻", "2025-03-06 03:45", true, "三点三刻"},
                      DateCase{"明天10点整", "2025-03-06 10:00", true, "明天10点整"},
                      DateCase{"周五下午", "2025-03-07 15:00", true, "周五下午"}));

// The unit decides two things. Hours and minutes count from 10:00 and name a time: 十五分钟以后 gives
// 10:15 with `hasTime` true. Days move only the date, keep 10:00 and leave `hasTime` false. The
// match takes in the closing word (后, 以后) or the leading "in" but stops before the task, so
// 半小时后提醒我 yields 半小时后. 半 is half a unit and 两 is two.
INSTANTIATE_TEST_SUITE_P(Durations,
                         DateTable,
                         ::testing::Values(DateCase{"3天后", "2025-03-08 10:00", false, "3天后"},
                                           DateCase{"10分钟后", "2025-03-05 10:10", true, "10分钟后"},
                                           DateCase{"两个小时后", "2025-03-05 12:00", true, "两个小时后"},
                                           DateCase{"半个小时后", "2025-03-05 10:30", true, "半个小时后"},
                                           DateCase{"半小时后提醒我", "2025-03-05 10:30", true, "半小时后"},
                                           DateCase{"十五分钟以后", "2025-03-05 10:15", true, "十五分钟以后"},
                                           DateCase{"in 2 hours", "2025-03-05 12:00", true, "in 2 hours"},
                                           DateCase{"In 45 mins", "2025-03-05 10:45", true, "In 45 mins"},
                                           DateCase{"in 3 days", "2025-03-08 10:00", false, "in 3 days"}));

// Mended on purpose: evening words before a clock, midnight after 晚上, a day count with a
// clock, and an English day with a clock.
INSTANTIATE_TEST_SUITE_P(
    Mended,
    DateTable,
    ::testing::Values(DateCase{"今晚8点拿快递", "2025-03-05 20:00", true, "今晚8点"},
                      DateCase{"明晚7点半吃饭", "2025-03-06 19:30", true, "明晚7点半"},
                      DateCase{"今晚 11点", "2025-03-05 23:00", true, "今晚 11点"},
                      DateCase{"今晚凌晨1点", "2025-03-05 01:00", true, "今晚凌晨1点"}, // the written period wins
                      DateCase{"晚上12点", "2025-03-06 00:00", true, "晚上12点"},
                      DateCase{"今晚12点", "2025-03-06 00:00", true, "今晚12点"},
                      DateCase{"明天晚上12点", "2025-03-07 00:00", true, "明天晚上12点"},
                      DateCase{"3天后下午2点", "2025-03-08 14:00", true, "3天后下午2点"},
                      DateCase{"3天后晚上", "2025-03-08 20:00", true, "3天后晚上"},
                      DateCase{"两天后 9:30", "2025-03-07 09:30", true, ""},
                      DateCase{"Dinner next Friday at 7pm", "2025-03-14 19:00", true, "next Friday at 7pm"},
                      DateCase{"7pm on Friday: dinner", "2025-03-07 19:00", true, "7pm on Friday"},
                      DateCase{"Call Bob tomorrow, 9:30 am", "2025-03-06 09:30", true, "tomorrow, 9:30 am"},
                      DateCase{"March 10 3pm review", "2025-03-10 15:00", true, "March 10 3pm"}));

// The English detector stands in when nothing else matched.
INSTANTIATE_TEST_SUITE_P(
    English,
    DateTable,
    ::testing::Values(DateCase{"Dinner next Friday", "2025-03-14 09:00", false, "next Friday"},
                      DateCase{"Dinner on Friday", "2025-03-07 09:00", false, "on Friday"},
                      DateCase{"gym this Monday", "2025-03-10 09:00", false, "this Monday"},
                      DateCase{"Wednesday standup", "2025-03-05 09:00", false, "Wednesday"},
                      DateCase{"Pay rent March 10", "2025-03-10 09:00", false, "March 10"},
                      DateCase{"Renew Mar 10th 2026", "2026-03-10 09:00", false, "Mar 10th 2026"},
                      DateCase{"due 10 March", "2025-03-10 09:00", false, "10 March"},
                      DateCase{"due the 2nd of January", "2026-01-02 09:00", false, "the 2nd of January"},
                      DateCase{"lunch at noon", "2025-03-05 12:00", true, "at noon"},
                      DateCase{"ship before midnight", "2025-03-06 00:00", true, "midnight"},
                      // A period of the day names a time, as 今晚 and 下午 do.
                      DateCase{"movie tonight", "2025-03-05 20:00", true, "tonight"},
                      DateCase{"call this afternoon", "2025-03-05 15:00", true, "this afternoon"},
                      DateCase{"Ping Ann at 7", "2025-03-06 07:00", true, "at 7"}, // an hour as written
                      DateCase{"Ping Ann at 19:30", "2025-03-05 19:30", true, "19:30"},
                      DateCase{"report end of month", "2025-03-31 09:00", false, "end of month"},
                      DateCase{"plan next week", "2025-03-10 09:00", false, "next week"},
                      DateCase{"invoice next month", "2025-04-01 09:00", false, "next month"},
                      DateCase{"visa in 2 weeks", "2025-03-19 10:00", false, "in 2 weeks"}));

// Mended: an hour before "tonight" is the evening's, "EOD" after a day names a time, "due the
// 21st", a period of the day after "Sat", 「下个周五」 as 「下个星期五」.
INSTANTIATE_TEST_SUITE_P(
    EnglishDayAndClockWords,
    DateTable,
    ::testing::Values(DateCase{"call mum at 6 tonight", "2025-03-05 18:00", true, "at 6 tonight"},
                      DateCase{"Friday EOD", "2025-03-07 17:00", true, "Friday EOD"},
                      DateCase{"Pay the rent due the 21st", "2025-03-21 09:00", false, "due the 21st"},
                      DateCase{"Sat afternoon", "2025-03-08 15:00", true, "Sat afternoon"},
                      DateCase{"tomorrow at half past nine", "2025-03-06 09:30", true, "tomorrow at half past nine"},
                      DateCase{"下个周五交方案", "2025-03-14 09:00", false, "下个周五"}));

// Mended: clocks written against Chinese text, 晚/早 alone, 零, counts and degrees, last week
// and last month, Dec.
INSTANTIATE_TEST_SUITE_P(
    ClocksAgainstChineseText,
    DateTable,
    ::testing::Values(DateCase{"周五上午10:30和设计团队开新版首页评审会", "2025-03-07 10:30", true, "周五上午10:30"},
                      DateCase{"周五10:30开会", "2025-03-07 10:30", true, "周五10:30"},
                      DateCase{"明天9:30站会", "2025-03-06 09:30", true, "明天9:30"},
                      DateCase{"下午3:00开会", "2025-03-05 15:00", true, "下午3:00"},
                      DateCase{"18：00前", "2025-03-05 18:00", true, "18：00"},
                      DateCase{"9:30开会", "2025-03-06 09:30", true, "9:30"},
                      DateCase{"张三10:32", "2025-03-05 10:32", true, "10:32"},
                      DateCase{"3pm开会", "2025-03-05 15:00", true, "3pm"}));

// 晚 before a clock moves it to the evening, so 晚7点 is 19:00; 早8点 stays 08:00, which has passed at
// 10:00, so it goes to the next day. Zero o'clock depends on the word before it: 明天零点 is the start
// of 03-06, and 今晚零点 is the midnight that ends tonight, the same instant. In 七点零八分 the 零 only
// fills the tens place, giving 07:08. 两点 is taken as written, 02:00, and 明天 makes it a clock even
// before 建议, though 两点建议 alone is refused further down.
INSTANTIATE_TEST_SUITE_P(EveningMorningAndZero,
                         DateTable,
                         ::testing::Values(DateCase{"晚7点", "2025-03-05 19:00", true, "晚7点"},
                                           DateCase{"早8点跑步", "2025-03-06 08:00", true, "早8点"},
                                           DateCase{"明天晚7点聚餐", "2025-03-06 19:00", true, "明天晚7点"},
                                           DateCase{"晚7:30吃饭", "2025-03-05 19:30", true, "晚7:30"},
                                           DateCase{"零点", "2025-03-06 00:00", true, "零点"},
                                           DateCase{"明天零点", "2025-03-06 00:00", true, "明天零点"},
                                           DateCase{"明天0点", "2025-03-06 00:00", true, "明天0点"},
                                           DateCase{"今晚零点", "2025-03-06 00:00", true, "今晚零点"},
                                           DateCase{"七点零八分", "2025-03-06 07:08", true, "七点零八分"},
                                           DateCase{"十点〇五", "2025-03-05 10:05", true, "十点〇五"},
                                           DateCase{"两点开会", "2025-03-06 02:00", true, "两点"},
                                           DateCase{"明天两点建议评审", "2025-03-06 02:00", true, "明天两点"}));

// Counted from Monday 03-03, last week begins on 02-24, so 上周五 is 02-28, and 上上周一 is a week
// earlier still, 02-17. In 马上周五要交 the 上 belongs to 马上, "right away"; reading 上周五 there would turn
// a coming deadline, 03-07, into a day gone by. "Sat" counts as Saturday at the end of a line,
// while "Sat down with the team" is refused below.
INSTANTIATE_TEST_SUITE_P(LastWeekLastMonthAndDec,
                         DateTable,
                         ::testing::Values(DateCase{"上周五", "2025-02-28 09:00", false, "上周五"},
                                           DateCase{"上上周一", "2025-02-17 09:00", false, "上上周一"},
                                           DateCase{"马上周五要交", "2025-03-07 09:00", false, "周五"},
                                           DateCase{"上个月3号", "2025-02-03 09:00", false, "上个月3号"},
                                           DateCase{"Dec 25", "2025-12-25 09:00", false, "Dec 25"},
                                           DateCase{"party 25 Dec", "2025-12-25 09:00", false, "25 Dec"},
                                           DateCase{"Meet Sat", "2025-03-08 09:00", false, "Sat"}));

// Beyond the first rules: Chinese numerals in dates, weekends and month parts, week and month
// durations, dates with the year and dots or slashes, English phrases.
INSTANTIATE_TEST_SUITE_P(
    NumeralDates,
    DateTable,
    ::testing::Values(DateCase{"十二月二十五日", "2025-12-25 09:00", false, "十二月二十五日"},
                      DateCase{"二〇二六年一月三日", "2026-01-03 09:00", false, "二〇二六年一月三日"},
                      DateCase{"下个月十五号", "2025-04-15 09:00", false, "下个月十五号"},
                      DateCase{"本月二十号交房租", "2025-03-20 09:00", false, "本月二十号"},
                      DateCase{"十二月二十五日下午三点", "2025-12-25 15:00", true, "十二月二十五日下午三点"}));

// A weekend is given by its Saturday: 03-08 for this week, 03-15 for the next, 03-01 for the last.
// The parts of a month are its 1st, its 15th and its last day, and the last day depends on the
// month: 31 for March, 30 for April. 月初 without a month moves on to April, but 本月初 names its month
// and stays on 03-01 although that day is past.
INSTANTIATE_TEST_SUITE_P(WeekendsAndMonthParts,
                         DateTable,
                         ::testing::Values(DateCase{"周末", "2025-03-08 09:00", false, "周末"},
                                           DateCase{"这周末去爬山", "2025-03-08 09:00", false, "这周末"},
                                           DateCase{"下周末", "2025-03-15 09:00", false, "下周末"},
                                           DateCase{"上周末", "2025-03-01 09:00", false, "上周末"},
                                           DateCase{"月初", "2025-04-01 09:00", false, "月初"}, // the 1st has passed
                                           DateCase{"月中", "2025-03-15 09:00", false, "月中"},
                                           DateCase{"月底交房租", "2025-03-31 09:00", false, "月底"},
                                           DateCase{"月末", "2025-03-31 09:00", false, "月末"},
                                           DateCase{"本月初", "2025-03-01 09:00", false, "本月初"},
                                           DateCase{"下个月底", "2025-04-30 09:00", false, "下个月底"},
                                           DateCase{"下月初", "2025-04-01 09:00", false, "下月初"}));

// Weeks are seven days each, 半个月 is fifteen days (03-05 to 03-20), and whole months step by the
// calendar, so 3个月后 keeps the 5th and lands on 06-05. These keep 10:00 and name no time, unless a
// clock follows, as in 两周后下午3点. 一个半小时 must be read whole as 90 minutes; taking only 半小时 from it
// would give 10:30 instead of 11:30. 过 in front works like 后 behind, and 内 or 之内 gives the end of
// the span.
INSTANTIATE_TEST_SUITE_P(WeekAndMonthDurations,
                         DateTable,
                         ::testing::Values(DateCase{"2周后", "2025-03-19 10:00", false, "2周后"},
                                           DateCase{"两个星期后", "2025-03-19 10:00", false, "两个星期后"},
                                           DateCase{"半个月后", "2025-03-20 10:00", false, "半个月后"},
                                           DateCase{"3个月后", "2025-06-05 10:00", false, "3个月后"},
                                           DateCase{"两周后下午3点", "2025-03-19 15:00", true, "两周后下午3点"},
                                           DateCase{"一刻钟后", "2025-03-05 10:15", true, "一刻钟后"},
                                           DateCase{"一个半小时后", "2025-03-05 11:30", true, "一个半小时后"},
                                           DateCase{"过10分钟提醒我", "2025-03-05 10:10", true, "过10分钟"},
                                           DateCase{"过半小时", "2025-03-05 10:30", true, "过半小时"},
                                           DateCase{"30分钟之内回复", "2025-03-05 10:30", true, "30分钟之内"},
                                           DateCase{"3天内完成", "2025-03-08 10:00", false, "3天内"}));

// Dots, slashes and hyphens all work, with or without leading zeros, and Chinese text may touch
// the date on either side, as in 截止2026-1-3前. What may not touch it is shown by the refusals
// further down: "v2026.1.3" and "2026.1.3.4" are version numbers.
INSTANTIATE_TEST_SUITE_P(DatesWithTheYear,
                         DateTable,
                         ::testing::Values(DateCase{"2026.1.3", "2026-01-03 09:00", false, "2026.1.3"},
                                           DateCase{"2026/1/3交报告", "2026-01-03 09:00", false, "2026/1/3"},
                                           DateCase{"截止2026-1-3前", "2026-01-03 09:00", false, "2026-1-3"},
                                           DateCase{"2026.01.15 上线", "2026-01-15 09:00", false, "2026.01.15"}));

// A period of the day stands for a fixed hour: morning 09:00, afternoon 15:00, evening and night
// 20:00. Longer phrases must win over the shorter ones inside them: "the day after tomorrow" is
// 03-07, where "tomorrow" alone would give 03-06. A bare day of the month that has passed moves on
// a month, so "the 3rd" is 04-03 while "the 15th" stays in March. "End of the week" is Friday
// 03-07, not Sunday.
INSTANTIATE_TEST_SUITE_P(
    EnglishPhrases,
    DateTable,
    ::testing::Values(DateCase{"call tomorrow morning", "2025-03-06 09:00", true, "tomorrow morning"},
                      DateCase{"Tomorrow Afternoon sync", "2025-03-06 15:00", true, "Tomorrow Afternoon"},
                      DateCase{"tomorrow evening", "2025-03-06 20:00", true, "tomorrow evening"},
                      DateCase{"tomorrow night", "2025-03-06 20:00", true, "tomorrow night"},
                      DateCase{"demo next Monday afternoon", "2025-03-10 15:00", true, "next Monday afternoon"},
                      DateCase{"the day after tomorrow", "2025-03-07 09:00", false, "the day after tomorrow"},
                      DateCase{"pay by the 3rd", "2025-04-03 09:00", false, "by the 3rd"},
                      DateCase{"on the 15th", "2025-03-15 09:00", false, "on the 15th"},
                      DateCase{"in 3 weeks", "2025-03-26 10:00", false, "in 3 weeks"},
                      DateCase{"in half an hour", "2025-03-05 10:30", true, "in half an hour"},
                      DateCase{"an hour from now", "2025-03-05 11:00", true, "an hour from now"},
                      DateCase{"2 days from now", "2025-03-07 10:00", false, "2 days from now"},
                      DateCase{"hike this weekend", "2025-03-08 09:00", false, "this weekend"},
                      DateCase{"next weekend", "2025-03-15 09:00", false, "next weekend"},
                      DateCase{"finish by end of the week", "2025-03-07 09:00", false, "end of the week"}));

// Spoken and chat forms: 明儿/后儿/隔天, 一早, 晚 after a weekday, 过几天 (three days), 钟头, minutes
// before the hour, late-night periods, numerals with 号, month first with a slash, parts of a named
// month, a weekday of a week named by its offset; English chat spellings, EOD/COB (17:00), spelled
// counts.
INSTANTIATE_TEST_SUITE_P(
    SpokenAndChatForms,
    DateTable,
    ::testing::Values(DateCase{"明儿下午三点开会", "2025-03-06 15:00", true, "明儿下午三点"},
                      DateCase{"后儿去看牙", "2025-03-07 09:00", false, "后儿"},
                      DateCase{"隔天上午复诊", "2025-03-06 10:00", true, "隔天上午"},
                      DateCase{"明天一早出发", "2025-03-06 08:00", true, "明天一早"},
                      DateCase{"周日晚聚餐", "2025-03-09 20:00", true, "周日晚"},
                      DateCase{"过几天聚一下", "2025-03-08 10:00", false, "过几天"},
                      DateCase{"两个钟头以后", "2025-03-05 12:00", true, "两个钟头以后"},
                      DateCase{"差五分八点", "2025-03-06 07:55", true, "差五分八点"},
                      DateCase{"下午差一刻五点", "2025-03-05 16:45", true, "下午差一刻五点"},
                      DateCase{"夜里11点", "2025-03-05 23:00", true, "夜里11点"},
                      DateCase{"半夜12点", "2025-03-06 00:00", true, "半夜12点"},
                      DateCase{"十八号还信用卡", "2025-03-18 09:00", false, "十八号"},
                      DateCase{"7/15 交报告", "2025-07-15 09:00", false, "7/15"},
                      DateCase{"9月底前完成", "2025-09-30 09:00", false, "9月底"},
                      DateCase{"11月中旬出差", "2025-11-15 09:00", false, "11月中旬"},
                      DateCase{"三周后的周四复查", "2025-03-27 09:00", false, "三周后的周四"},
                      DateCase{"下周的周二", "2025-03-11 09:00", false, "下周的周二"},
                      DateCase{"下个星期三考试", "2025-03-12 09:00", false, "下个星期三"},
                      DateCase{"明天10点 1:1", "2025-03-06 10:00", true, "明天10点"},
                      DateCase{"call mom tmr", "2025-03-06 09:00", false, "tmr"},
                      DateCase{"dinner tonite", "2025-03-05 20:00", true, "tonite"},
                      DateCase{"finish by COB", "2025-03-05 17:00", true, "COB"},
                      DateCase{"EOD Friday", "2025-03-07 17:00", true, "EOD Friday"},
                      DateCase{"lunch tomorrow at noon", "2025-03-06 12:00", true, "tomorrow at noon"},
                      DateCase{"in two days", "2025-03-07 10:00", false, "in two days"},
                      DateCase{"three weeks from now", "2025-03-26 10:00", false, "three weeks from now"},
                      DateCase{"in a couple of days", "2025-03-07 10:00", false, "in a couple of days"}));

// Numbers of places, counted points, scores and a person named 周 are no dates.
// A phrase that names a past day gives that day, never the coming one.
INSTANTIATE_TEST_SUITE_P(PastWeekdays,
                         DateTable,
                         ::testing::Values(DateCase{"last Friday", "2025-02-28 09:00", false, "last Friday"},
                                           DateCase{"this past Monday", "2025-03-03 09:00", false, "this past Monday"},
                                           DateCase{"last Wednesday", "2025-02-26 09:00", false, "last Wednesday"},
                                           DateCase{"上个礼拜三开的会", "2025-02-26 09:00", false, "上个礼拜三"},
                                           DateCase{"上个星期五", "2025-02-28 09:00", false, "上个星期五"},
                                           DateCase{"上上个周一", "2025-02-17 09:00", false, "上上个周一"},
                                           DateCase{"上周五", "2025-02-28 09:00", false, "上周五"}));

// A day that is not on the calendar is no date; it does not roll over into the next month.
TEST(DateExpressionsTest, ImpossibleCalendarDatesAreNoDates)
{
    // The same mistake in different notations: English month names, Chinese with digits or
    // numerals, hyphens and slashes. There are two wrong ways out. Rolling over would make
    // 2025-04-31 into 05-01, and dropping the month from 2月30日 would leave 30日, a valid 03-30.
    // "Feb 29" has no year, and neither 2025 nor 2026 has that day; the search must not run on to
    // 2028.
    for (const char* text : {"February 30",
                             "June 31 deadline",
                             "2月30日交",
                             "二月三十日",
                             "4月31号",
                             "2025年2月29日",
                             "2025-04-31",
                             "2/30 交",
                             "Feb 29"}) {
        expectNoDate(text);
    }
    // The year in the text decides, not the reference year: the same day written with 2025 is
    // refused in the loop above.
    expectDate("2028年2月29日", "2028-02-29 09:00", false, "2028年2月29日"); // a leap year has it
    // March has a 31st and it is still ahead, so the bare number stays in the reference month. The
    // limit on days has to come from the month and cannot be a flat 30.
    expectDate("31号", "2025-03-31 09:00", false, "31号");
}

// A full date next to a weekday decides, with its year; a range of days starts on its first.
INSTANTIATE_TEST_SUITE_P(
    FullDateBesideWeekday,
    DateTable,
    ::testing::Values(DateCase{"Sunday, March 9, 2031", "2031-03-09 09:00", false, "Sunday, March 9, 2031"},
                      DateCase{"on Friday, March 14", "2025-03-14 09:00", false, "on Friday, March 14"},
                      DateCase{"March 3 - 7, 2031", "2031-03-03 09:00", false, "March 3 - 7, 2031"},
                      DateCase{"conference March 3–7", "2025-03-03 09:00", false, "March 3–7"}));

// Half an hour is thirty minutes however it is written.
INSTANTIATE_TEST_SUITE_P(
    HalfHours,
    DateTable,
    ::testing::Values(DateCase{"half an hour from now", "2025-03-05 10:30", true, "half an hour from now"},
                      DateCase{"in 1.5 hours", "2025-03-05 11:30", true, "in 1.5 hours"},
                      DateCase{"in 90 minutes", "2025-03-05 11:30", true, "in 90 minutes"},
                      DateCase{"in an hour and a half", "2025-03-05 11:30", true, "in an hour and a half"},
                      DateCase{"一个半小时后", "2025-03-05 11:30", true, "一个半小时后"},
                      DateCase{"1.5小时后", "2025-03-05 11:30", true, "1.5小时后"}));

// English day words are words: inside another word they are none; Chinese ones are found inside.
TEST(DateExpressionsTest, EnglishDayWordsMatchOnWordBoundaries)
{
    // Covers letters before the day word ("notoday") as well as after it ("todayish",
    // "Tomorrowland"), so a check on one side only would not be enough.
    for (const char* text : {"notoday", "yesterdays", "todayish plans", "Tomorrowland tickets"}) {
        expectNoDate(text);
    }
    // An apostrophe ends the word, so the possessive still counts and the match stops before it.
    expectDate("today's call", "2025-03-05 09:00", false, "today");
    // Chinese is written without spaces, so 明天 has to be found between 我 and 交. Putting the
    // English boundary rule on it would lose such lines.
    expectDate("提醒我明天交", "2025-03-06 09:00", false, "明天");
}

// am/pm after a Chinese clock holds.
INSTANTIATE_TEST_SUITE_P(MeridiemAfterChineseClock,
                         DateTable,
                         ::testing::Values(DateCase{"6点30pm", "2025-03-05 18:30", true, "6点30pm"},
                                           DateCase{"明天7点 PM 聚餐", "2025-03-06 19:00", true, "明天7点 PM"},
                                           DateCase{"9点半am", "2025-03-06 09:30", true, "9点半am"}));

// A week or month that has begun is today; next and last are their first day (Monday, the 1st); the
// end of one is its last day (the working week's Friday); a weekday of a named week is that week's.
INSTANTIATE_TEST_SUITE_P(
    EnglishPeriods,
    DateTable,
    ::testing::Values(DateCase{"finish this week", "2025-03-05 09:00", false, "this week"},
                      DateCase{"due last week", "2025-02-24 09:00", false, "last week"},
                      DateCase{"report end of next month", "2025-04-30 09:00", false, "end of next month"},
                      DateCase{"review next quarter", "2025-04-01 09:00", false, "next quarter"},
                      DateCase{"dentist the Monday after next", "2025-03-17 09:00", false, "the Monday after next"},
                      DateCase{"demo on Friday of next week", "2025-03-14 09:00", false, "on Friday of next week"},
                      DateCase{"start two weeks from Monday", "2025-03-24 09:00", false, "two weeks from Monday"},
                      DateCase{"end of the year", "2025-12-31 09:00", false, "end of the year"}));

// Counts in any unit, added up; a count in days keeps the time of now and names no time.
INSTANTIATE_TEST_SUITE_P(
    EnglishCounts,
    DateTable,
    ::testing::Values(DateCase{"follow up 2 days later", "2025-03-07 10:00", false, "2 days later"},
                      DateCase{"remind me in 1d 4h", "2025-03-06 14:00", true, "in 1d 4h"},
                      DateCase{"call back in 2 hours 30 minutes", "2025-03-05 12:30", true, "in 2 hours 30 minutes"},
                      DateCase{"dentist a week from tomorrow", "2025-03-13 09:00", false, "a week from tomorrow"},
                      DateCase{"leave 10 minutes before noon", "2025-03-05 11:50", true, "10 minutes before noon"},
                      DateCase{"ordered 3 days ago", "2025-03-02 10:00", false, "3 days ago"},
                      DateCase{"sent 2 hours ago", "2025-03-05 08:00", true, "2 hours ago"}));

// An hour after "at" is taken as written and names a time; a spoken period sets am or pm; "first
// thing" is 08:00; "now" is this minute.
INSTANTIATE_TEST_SUITE_P(
    SpokenTimes,
    DateTable,
    ::testing::Values(DateCase{"call Bob at 5", "2025-03-06 05:00", true, "at 5"},
                      DateCase{"pick up at 5 in the afternoon", "2025-03-05 17:00", true, "at 5 in the afternoon"},
                      DateCase{"run 7 in the morning", "2025-03-06 07:00", true, "7 in the morning"},
                      DateCase{"restart 11 at night", "2025-03-05 23:00", true, "11 at night"},
                      DateCase{"call the plumber now", "2025-03-05 10:00", true, "now"},
                      DateCase{"email first thing tomorrow", "2025-03-06 08:00", true, "first thing tomorrow"},
                      DateCase{"we spoke last night", "2025-03-04 20:00", true, "last night"}));

// "now" alone is a time, as in "call the plumber now", so these set phrases have to be told apart
// by the words around it.
TEST(DateExpressionsTest, NowInPhrasesThatNameNoTime)
{
    // "from now" cannot be refused as such, since "an hour from now" and "2 days from now" are
    // counts that must work. Here it is "from now on", with no count before it, that names no
    // time.
    for (const char* text : {"leave it for now", "from now on use tabs", "by now you know"}) {
        expectNoDate(text);
    }
}

// A range starts at its first time, with the am/pm or the period written for the range.
INSTANTIATE_TEST_SUITE_P(Ranges,
                         DateTable,
                         ::testing::Values(DateCase{"workshop 9 - 11am", "2025-03-06 09:00", true, "9 - 11am"},
                                           DateCase{"office hours 3–4pm", "2025-03-05 15:00", true, "3–4pm"},
                                           DateCase{"11-1pm lunch", "2025-03-05 11:00", true, "11-1pm"},
                                           DateCase{"1:30-2:30pm sync", "2025-03-05 13:30", true, "1:30-2:30pm"},
                                           DateCase{"下午3点到5点开会", "2025-03-05 15:00", true, "下午3点到5点"},
                                           DateCase{"下午3-5点培训", "2025-03-05 15:00", true, "下午3-5点"}));

// A span that ends the task: counted spans end that far from now (days keep the time of now), named
// ones on their last day.
INSTANTIATE_TEST_SUITE_P(ChineseDeadlines,
                         DateTable,
                         ::testing::Values(DateCase{"三日内回复", "2025-03-08 10:00", false, "三日内"},
                                           DateCase{"一周之内交齐", "2025-03-12 10:00", false, "一周之内"},
                                           DateCase{"两个月内完成", "2025-05-05 10:00", false, "两个月内"},
                                           DateCase{"24小时内答复", "2025-03-06 10:00", true, "24小时内"},
                                           DateCase{"月底前提交", "2025-03-31 09:00", false, "月底"},
                                           DateCase{"本周内定下来", "2025-03-09 09:00", false, "本周内"},
                                           DateCase{"年底前还清", "2025-12-31 09:00", false, "年底"},
                                           DateCase{"明年年底", "2026-12-31 09:00", false, "明年年底"}));

// Past days and counts back give the past; a coming day in the same line wins.
INSTANTIATE_TEST_SUITE_P(ChinesePast,
                         DateTable,
                         ::testing::Values(DateCase{"昨天的纪要", "2025-03-04 09:00", false, "昨天"},
                                           DateCase{"前天寄的", "2025-03-03 09:00", false, "前天"},
                                           DateCase{"昨晚说的事", "2025-03-04 20:00", true, "昨晚"},
                                           DateCase{"3天前下的单", "2025-03-02 10:00", false, "3天前"},
                                           DateCase{"两小时前打过电话", "2025-03-05 08:00", true, "两小时前"},
                                           DateCase{"10分钟前", "2025-03-05 09:50", true, "10分钟前"},
                                           DateCase{"昨天说的那件事明天做", "2025-03-06 09:00", false, "明天"},
                                           DateCase{"前天答应的周五交", "2025-03-07 09:00", false, "周五"}));

// Guards the past-day words, which are short enough to arise by chance where two other words meet.
TEST(DateExpressionsTest, WordsHoldingPastDayCharactersAreNoDates)
{
    // Each line holds the characters 前天, "the day before yesterday", across a word border: 目前 +
    // 天气, 提前 + 天数, 以前 + 天天. A plain search for 前天 would give 2025-03-03 for all three.
    for (const char* text : {"目前天气不错", "提前天数不够", "以前天天加班"}) {
        expectNoDate(text);
    }
}

// 凌晨 00:00, 夜里 22:00, 深夜 23:00, 半夜 midnight at the end of the day; 上个/这个 with a week or a
// month; a year in Chinese digits.
INSTANTIATE_TEST_SUITE_P(
    NightWeekAndYearWords,
    DateTable,
    ::testing::Values(DateCase{"明天凌晨出发", "2025-03-06 00:00", true, "明天凌晨"},
                      DateCase{"明天半夜下载", "2025-03-07 00:00", true, "明天半夜"},
                      DateCase{"明天夜里值班", "2025-03-06 22:00", true, "明天夜里"},
                      DateCase{"这个礼拜五聚餐", "2025-03-07 09:00", false, "这个礼拜五"},
                      DateCase{"上个月底的账单", "2025-02-28 09:00", false, "上个月底"},
                      DateCase{"二〇二六年三月五日开庭", "2026-03-05 09:00", false, "二〇二六年三月五日"}));

// 号, 点, a colon and a slash all have uses besides dates, so the words around the number decide.
// The accepted counterparts are in the tables: 十八号还信用卡 is a day, 两点开会 a clock.
TEST(DateExpressionsTest, PlacesPointsScoresAndPeopleAreNoDates)
{
    // 号 before a room, building, line or hall numbers a place. 点 after 第 or 总共 counts points, and
    // in 差一点 and 一点点 it means "a little", although 差五分八点 is a real clock. "17:15" would be a valid
    // time, so only the word 比分 before it shows that it is a score. 周一航 is a name that begins with
    // the characters for Monday.
    for (const char* text : {"去5号会议室",
                             "7号楼",
                             "2号线换乘",
                             "1号厅",
                             "五号线",
                             "第2点需要注意",
                             "差一点就迟到了",
                             "一点点",
                             "总共两点",
                             "比分 17:15",
                             "投票结果 5:3",
                             "周一航负责这个",
                             "完成了1/3"}) {
        expectNoDate(text);
    }
    // A day and a clock around a room number: the room is not the day.
    expectDate("明天下午三点去4号会议室开会", "2025-03-06 15:00", true);
}

// Continues the refusals above with cases where the number itself is well formed, and only its
// neighbours or its lack of context speak against a date.
TEST(DateExpressionsTest, CountsFractionsVersionsAndScoresAreNoDates)
{
    // 两点, 三点 and 几点 before a noun such as 建议 or 意见 count items. "1/3" is refused although "7/15
    // 交报告" is a date. In "2026.1.3.4" the fourth number rules out the first three as a date too. A
    // Latin letter touching the clock blocks it in "a10:30", while Chinese may touch it, as in
    // 周五10:30开会. 岁月中 holds the characters of 月中, which alone would mean the 15th.
    for (const char* text : {"两点建议",
                             "我有三点意见",
                             "几点看法",
                             "快一点完成",
                             "说两点注意事项",
                             "1/3",
                             "v2026.1.3",
                             "版本1.2.3",
                             "2026.1.3.4",
                             "比分2:1",
                             "a10:30",
                             "Sat down with the team",
                             "岁月中成长"}) {
        expectNoDate(text);
    }
}

// Collects inputs that are too vague, out of range or merely similar to a day word, and checks
// that none of them falls back to some default date.
TEST(DateExpressionsTest, NothingRecognised)
{
    // 早上 and 下周 alone name no day, though "next week" in English does. 1000分钟后 is refused whole
    // and must not shrink to a shorter count taken from its last digits. "13pm" is no hour on a
    // twelve-hour clock. In "25点 10:30" the impossible hour spoils the line, so the later clock is
    // not used, although "10:30" would be valid alone. "sun" and "may" here are ordinary words,
    // not a weekday and a month.
    for (const char* text :
         {"早上跑步", "下周", "", "   ", "随便聊聊", "1000分钟后", "13pm", "25点 10:30", "go to the sun", "I may go"}) {
        expectNoDate(text);
    }
}

// Shows what happens to a clock beside an English day word, first when its notation is not read
// and then when it is. "9.30am" with a dot is not taken up: the result keeps the day's 09:00
// rather than 09:30, and the match ends at "Friday".
TEST(DateExpressionsTest, DetectorTimeFollowsItsText)
{
    // hasTime of the fallback: the matched words hold ":" or "am"/"pm".
    expectDate("standup Friday 9.30am", "2025-03-07 09:00", false, "Friday");
    // The clock stands before the day here, so the two have to be joined whatever their order.
    // 12:30 is also still ahead today, so ignoring "tomorrow" would give a plausible but wrong
    // 2025-03-05 12:30.
    const auto r = test::date("Lunch with Sam at 12:30 tomorrow");
    // An ASSERT rather than an EXPECT, because the next lines dereference `r`; with no result the
    // test has to stop here.
    ASSERT_TRUE(r); // "tomorrow" is a day word: the clock applies to it
    EXPECT_EQ(test::localTime(r->date), "2025-03-06 12:30");
    // Checked apart from the date, since a right hour does not prove that the flag was set.
    EXPECT_TRUE(r->hasTime);
}

// Checks the number reader on its own: Arabic digits with an optional sign, and Chinese numerals
// built around 十. What it cannot read gives an empty optional, which must stay distinct from a
// real zero such as 零.
TEST(DateExpressionsTest, ParseChineseOrArabicInt)
{
    struct Case
    {
        const char* text;
        // Empty means that the text is not a number this reader takes; the rows write it as {}.
        std::optional<long long> value;
    };
    // 十 multiplies what stands before it and adds what follows: 二十三 is 2 × 10 + 3 = 23, and 十五
    // with nothing in front is 1 × 10 + 5 = 15. Two digits without 十, as in 二三, are refused, as
    // are 百 and the full-width ３. The last two rows sit on the edge of a signed 64-bit number:
    // 9223372036854775807 is the largest that fits, and one more has to give an empty result
    // instead of wrapping round to a negative number.
    const Case cases[] = {{"15", 15},
                          {"+7", 7},
                          {"-3", -3},
                          {"十", 10},
                          {"十五", 15},
                          {"二十", 20},
                          {"二十三", 23},
                          {"三十一", 31},
                          {"两", 2},
                          {"零", 0},
                          {"十十", 10},
                          {"二三", {}},
                          {"百", {}},
                          {"", {}},
                          {"３", {}},
                          {"x十", 0 * 10},
                          {"9223372036854775807", 9223372036854775807LL},
                          {"9223372036854775808", {}}};
    for (const auto& c : cases) {
        // EXPECT lets the loop go on after a failure, so one run shows every row that is wrong;
        // the text is added because the values alone would not tell which row it was.
        EXPECT_EQ(LocalReminderParser::parseChineseOrArabicInt(c.text), c.value) << c.text;
    }
}

// Uses a zone and a day where wall time and elapsed time differ. On 2025-03-09 New York skips from
// 02:00 to 03:00, so that day has only 23 hours.
TEST(DateExpressionsTest, DaylightSavingZone)
{
    // 「明天」 in New York across the spring change keeps 09:00 wall time.
    const Calendar ny = *Calendar::inZone("America/New_York");
    // 15:00 UTC is 10:00 at UTC-5. From here to 15:00 the next day is 28 hours, not 29: an
    // implementation that adds 24 hours and then 5 would arrive at 16:00 in daylight time.
    const Instant ref = test::at("2025-03-08T15:00:00Z"); // Saturday 10:00 EST
    // The zone is passed in, so the result does not hang on the zone of the machine running the
    // test. The same `ny` formats the result below; with another calendar there, the hour and
    // offset in the expected string would not match.
    const auto r = LocalReminderParser::extractDate("明天下午3点", ref, 9, ny);
    ASSERT_TRUE(r);
    // The offset is part of the check: -04:00 shows that the hour was resolved with the rules of
    // the target day, not with the -05:00 still in force at the reference moment.
    EXPECT_EQ(formatInternetDateTime(r->date, ny), "2025-03-09T15:00:00-04:00");
}

} // namespace
} // namespace tavrix
