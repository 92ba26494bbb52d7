#include "tests/core/parser/ParserTestSupport.h"

namespace tavrix {
namespace {

using test::expectDate;
using test::expectNoDate;

struct DateCase
{
    const char* text;
    const char* expected; // local time
    bool hasTime;
    const char* matched; // "" = not checked
};

class DateTable : public ::testing::TestWithParam<DateCase>
{};

TEST_P(DateTable, Recognised)
{
    const DateCase& c = GetParam();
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
                      DateCase{"TOMORROW", "2025-03-06 09:00", false, "tomorrow"},
                      DateCase{"2025年3月8日下午两点半", "2025-03-08 14:30", true, "2025年3月8日下午两点半"},
                      DateCase{"2025-03-08 交", "2025-03-08 09:00", false, "2025-03-08"},
                      DateCase{"2026/1/2", "2026-01-02 09:00", false, "2026/1/2"},
                      DateCase{"3月1日", "2025-03-01 09:00", false, "3月1日"}, // within 30 days back
                      DateCase{"1月2日", "2026-01-02 09:00", false, "1月2日"},
                      DateCase{"2月30日", "2025-03-02 09:00", false, "2月30日"}, // rolls over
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
                      DateCase{"周五下午", "2025-03-07 15:00", true, "周五"}));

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
                      DateCase{"3天后晚上", "2025-03-08 20:00", true, "3天后"},
                      DateCase{"两天后 9:30", "2025-03-07 09:30", true, ""},
                      DateCase{"Dinner next Friday at 7pm", "2025-03-14 19:00", true, "next Friday at 7pm"},
                      DateCase{"7pm on Friday: dinner", "2025-03-07 19:00", true, "7pm on Friday"},
                      DateCase{"Call Bob tomorrow, 9:30 am", "2025-03-06 09:30", true, "tomorrow 9:30 am"},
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
                      DateCase{"lunch at noon", "2025-03-05 12:00", false, "at noon"},
                      DateCase{"ship before midnight", "2025-03-06 00:00", false, "midnight"},
                      DateCase{"movie tonight", "2025-03-05 20:00", false, "tonight"},
                      DateCase{"call this afternoon", "2025-03-05 15:00", false, "this afternoon"},
                      DateCase{"Ping Ann at 7", "2025-03-06 07:00", false, "at 7"},
                      DateCase{"Ping Ann at 19:30", "2025-03-05 19:30", true, " 19:30"},
                      DateCase{"report end of month", "2025-03-31 09:00", false, "end of month"},
                      DateCase{"plan next week", "2025-03-10 09:00", false, "next week"},
                      DateCase{"invoice next month", "2025-04-01 09:00", false, "next month"},
                      DateCase{"visa in 2 weeks", "2025-03-19 10:00", false, "in 2 weeks"}));

TEST(DateExpressionsTest, NothingRecognised)
{
    for (const char* text : {"早上跑步",
                             "下周",
                             "",
                             "   ",
                             "随便聊聊",
                             "1000分钟后",
                             "13pm",
                             "25点 10:30",
                             "go to the sun",
                             "I may go",
                             "9:30开会"}) {
        expectNoDate(text);
    }
}

TEST(DateExpressionsTest, DetectorTimeFollowsItsText)
{
    // hasTime of the fallback: the matched words hold ":" or "am"/"pm".
    expectDate("standup Friday 9.30am", "2025-03-07 09:00", false, "Friday");
    const auto r = test::date("Lunch with Sam at 12:30 tomorrow");
    ASSERT_TRUE(r); // "tomorrow" is a day word: the clock applies to it
    EXPECT_EQ(test::localTime(r->date), "2025-03-06 12:30");
    EXPECT_TRUE(r->hasTime);
}

TEST(DateExpressionsTest, ParseChineseOrArabicInt)
{
    struct Case
    {
        const char* text;
        std::optional<long long> value;
    };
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
        EXPECT_EQ(LocalReminderParser::parseChineseOrArabicInt(c.text), c.value) << c.text;
    }
}

TEST(DateExpressionsTest, DaylightSavingZone)
{
    // 「明天」 in New York across the spring change keeps 09:00 wall time.
    const Calendar ny = *Calendar::inZone("America/New_York");
    const Instant ref = test::at("2025-03-08T15:00:00Z"); // Saturday 10:00 EST
    const auto r = LocalReminderParser::extractDate("明天下午3点", ref, 9, ny);
    ASSERT_TRUE(r);
    EXPECT_EQ(formatInternetDateTime(r->date, ny), "2025-03-09T15:00:00-04:00");
}

} // namespace
} // namespace tavrix
