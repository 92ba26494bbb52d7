/*
 * Exercises calendar arithmetic, the splitting of instants into fields, and Chinese date patterns,
 * in zones with and without daylight saving. Instants enter as internet date-time text, pass
 * through a calendar for a named zone and mostly come back as text with that zone's offset, so a
 * wrong wall time and a wrong offset both show. One test computes its answers on a single thread
 * first and then compares them with those that many threads get from the same calendar.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "core/time/Calendar.h"
#include "core/time/DateFormat.h"
#include "core/time/Iso8601.h"
#include "tests/support/TestSupport.h"

namespace tavrix {
namespace {

using test::at;

// An unknown id fails the test without stopping it; the UTC fallback keeps the empty result from
// being dereferenced.
Calendar zone(const char* id)
{
    auto c = Calendar::inZone(id);
    EXPECT_TRUE(c) << id;
    return c ? *c : Calendar::utc();
}

std::string local(Instant t, const Calendar& cal)
{
    return formatInternetDateTime(t, cal);
}

TEST(CalendarTest, AddingMonthsClampsToTheEndOfShorterMonths)
{
    const Calendar sh = zone("Asia/Shanghai");
    struct Case
    {
        const char* from;
        int months;
        const char* expected;
    };
    // The day is cut to the last one of the target month: 31 January plus 1 gives 28 February in
    // 2025 but 29 in the leap year 2024, and 29 February 2024 plus 12 gives 28 February 2025.
    const Case cases[] = {
        {"2025-01-31T09:00:00+08:00", 1, "2025-02-28T09:00:00+08:00"},
        {"2024-01-31T09:00:00+08:00", 1, "2024-02-29T09:00:00+08:00"},
        {"2025-03-31T23:30:00+08:00", 1, "2025-04-30T23:30:00+08:00"},
        {"2025-12-31T08:00:00+08:00", 2, "2026-02-28T08:00:00+08:00"},
        {"2025-03-31T08:00:00+08:00", -1, "2025-02-28T08:00:00+08:00"},
        {"2024-02-29T08:00:00+08:00", 12, "2025-02-28T08:00:00+08:00"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(local(sh.addMonths(*parseInternetDateTime(c.from), c.months), sh), c.expected) << c.from;
    }
    // Clamping never wraps into the next month, also one month after a clamp.
    const Instant feb = sh.addMonths(at("2025-01-31T01:00:00Z"), 1);
    // The second step starts from 28 February and knows nothing of the original 31, so it gives 28
    // March and not 31 March.
    EXPECT_EQ(local(sh.addMonths(feb, 1), sh), "2025-03-28T09:00:00+08:00");
}

TEST(CalendarTest, DaysKeepWallTimeAcrossDaylightSavingHoursDoNot)
{
    const Calendar ny = zone("America/New_York");
    const Instant before = *parseInternetDateTime("2025-03-08T09:00:00-05:00"); // the day before DST starts
    // This calendar day lasts 23 hours: 09:00-05:00 is 14:00Z, and 09:00-04:00 on the next day is
    // 13:00Z.
    EXPECT_EQ(local(ny.addDays(before, 1), ny), "2025-03-09T09:00:00-04:00");
    EXPECT_EQ(local(ny.addWeeks(before, 1), ny), "2025-03-15T09:00:00-04:00");
    // 24 elapsed hours lead from 14:00Z to 14:00Z, which reads 10:00 at the new offset.
    EXPECT_EQ(local(ny.addHours(before, 24), ny), "2025-03-09T10:00:00-04:00");
    EXPECT_EQ(local(ny.addMinutes(before, 90), ny), "2025-03-08T10:30:00-05:00");
    // The 23-hour day still starts at midnight and counts as one day.
    const Instant dstDay = *parseInternetDateTime("2025-03-09T12:00:00-04:00");
    // Midnight comes before the change at 02:00, so the result has the offset -05:00 although the
    // argument has -04:00.
    EXPECT_EQ(local(ny.startOfDay(dstDay), ny), "2025-03-09T00:00:00-05:00");
    EXPECT_EQ(ny.daysBetween(before, dstDay), 1);
    EXPECT_EQ(ny.utcOffsetSeconds(before), -5 * 3600);
    EXPECT_EQ(ny.utcOffsetSeconds(dstDay), -4 * 3600);

    // The same wall-clock arithmetic in a zone without daylight saving.
    const Calendar sh = zone("Asia/Shanghai");
    const Instant t = *parseInternetDateTime("2025-03-08T09:00:00+08:00");
    EXPECT_EQ(local(sh.addDays(t, 1), sh), "2025-03-09T09:00:00+08:00");
    EXPECT_EQ(local(sh.addHours(t, 24), sh), "2025-03-09T09:00:00+08:00");
}

TEST(CalendarTest, MakeDateRollsOverOutOfRangeFields)
{
    const Calendar sh = zone("Asia/Shanghai");
    // April has 30 days, so day 31 becomes 1 May. In the same way month 13 becomes January of the
    // next year, and hour 24 the next midnight.
    EXPECT_EQ(local(sh.makeDate(2025, 4, 31), sh), "2025-05-01T00:00:00+08:00");
    EXPECT_EQ(local(sh.makeDate(2025, 13, 5, 9, 30), sh), "2026-01-05T09:30:00+08:00");
    EXPECT_EQ(local(sh.makeDate(2025, 3, 5, 24, 0), sh), "2025-03-06T00:00:00+08:00");
    EXPECT_EQ(local(sh.makeDate(2025, 2, 29), sh), "2025-03-01T00:00:00+08:00");
    // A wall time skipped by daylight saving moves forward, as the platform calendar does.
    const Calendar ny = zone("America/New_York");
    // Clocks jump from 02:00 to 03:00 on this day. 02:30 taken at -05:00 is 07:30Z, which reads
    // 03:30 at -04:00.
    EXPECT_EQ(local(ny.makeDate(2025, 3, 9, 2, 30), ny), "2025-03-09T03:30:00-04:00");
}

TEST(CalendarTest, ComponentsAndDayComparisonsFollowTheZone)
{
    const Instant t = at("2025-03-05T17:30:00Z"); // Thursday 01:30 in Shanghai, Wednesday in UTC
    const DateComponents sh = zone("Asia/Shanghai").components(t);
    EXPECT_EQ(sh.year, 2025);
    EXPECT_EQ(sh.month, 3);
    EXPECT_EQ(sh.day, 6);
    EXPECT_EQ(sh.hour, 1);
    EXPECT_EQ(sh.minute, 30);
    EXPECT_EQ(sh.weekday, 5); // Thursday (1 = Sunday)
    EXPECT_EQ(Calendar::utc().components(t).weekday, 4);

    const Calendar shanghai = zone("Asia/Shanghai");
    // 12:00Z is 20:00 on 5 March in Shanghai, where t already falls on 6 March.
    EXPECT_FALSE(shanghai.isSameDay(t, at("2025-03-05T12:00:00Z")));
    EXPECT_TRUE(Calendar::utc().isSameDay(t, at("2025-03-05T00:00:00Z")));
    // 31 days lead to 31 January, 28 more to 28 February and one to 1 March, 60 in all; swapped
    // arguments give the same count with a minus sign.
    EXPECT_EQ(shanghai.daysBetween(at("2024-12-31T10:00:00Z"), at("2025-03-01T10:00:00Z")), 60);
    EXPECT_EQ(shanghai.daysBetween(at("2025-03-01T10:00:00Z"), at("2024-12-31T10:00:00Z")), -60);
    EXPECT_FALSE(Calendar::inZone("Mars/Olympus_Mons"));
    EXPECT_EQ(shanghai.zoneId(), "Asia/Shanghai");
}

TEST(CalendarTest, SubMillisecondPrecisionSurvivesArithmetic)
{
    const Calendar sh = zone("Asia/Shanghai");
    // The last 567 microseconds are finer than a millisecond. Arithmetic in whole milliseconds
    // would drop them, and the difference below would fall short of 24 hours.
    const Instant t = at("2025-03-05T01:00:00Z") + std::chrono::microseconds(1234567);
    EXPECT_EQ(sh.addDays(t, 1) - t, std::chrono::hours(24));
}

// One calendar shared by many threads (as a parallel import shares the store's): every answer is
// the one it gives on a single thread.
TEST(CalendarTest, OneCalendarAnswersManyThreadsAtOnce)
{
    const Calendar ny = zone("America/New_York");
    struct Answers
    {
        Instant made;
        DateComponents parts;
        Instant nextMonth;
        Instant dayStart;
        int days;
        bool sameDay;
    };
    const Instant origin = at("2025-01-01T00:00:00Z");
    // The answers depend only on i and the shared calendar, so those computed before the threads
    // start can serve as the reference.
    const auto answersFor = [&](int i) {
        // Days stop at 28, so each date exists in its month. For example, i = 399 gives 2029-04-08
        // 15:39.
        const int year = 1990 + i % 60;
        const int month = 1 + i % 12;
        const int day = 1 + i % 28;
        const Instant made = ny.makeDate(year, month, day, i % 24, i % 60);
        return Answers{made,
                       ny.components(made),
                       ny.addMonths(made, 1 + i % 5),
                       ny.startOfDay(made),
                       ny.daysBetween(origin, made),
                       ny.isSameDay(made, ny.addHours(made, 1))};
    };
    constexpr int kCases = 400;
    std::vector<Answers> expected;
    // Filled before any thread starts and only read afterwards, so it needs no lock.
    for (int i = 0; i < kCases; ++i) {
        expected.push_back(answersFor(i));
    }
    const auto same = [](const Answers& a, const Answers& b) {
        return a.made == b.made && a.parts.year == b.parts.year && a.parts.month == b.parts.month &&
               a.parts.day == b.parts.day && a.parts.hour == b.parts.hour && a.parts.minute == b.parts.minute &&
               a.parts.weekday == b.parts.weekday && a.nextMonth == b.nextMonth && a.dayStart == b.dayStart &&
               a.days == b.days && a.sameDay == b.sameDay;
    };
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&, t] {
            for (int round = 0; round < 10; ++round) {
                for (int i = 0; i < kCases; ++i) {
                    // Each thread and round starts at another case, so the threads ask different
                    // questions at the same time. Thread 1 begins its first round with 31, 38, 45.
                    // As 7 and 400 share no factor, a round still visits every case once.
                    const int k = (i * 7 + t * 31 + round) % kCases;
                    if (!same(answersFor(k), expected[static_cast<std::size_t>(k)])) {
                        ++wrong;
                    }
                }
            }
        });
    }
    // The threads use this function's locals by reference, so they must end before it returns;
    // joining also makes the count final.
    for (auto& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(wrong.load(), 0);
}

TEST(DateFormatTest, SimplifiedChinesePatterns)
{
    const Calendar sh = zone("Asia/Shanghai");
    const Instant t = at("2025-03-05T01:05:00Z"); // Wednesday 09:05 in Shanghai
    EXPECT_EQ(formatZhCN(t, "M月d日", sh), "3月5日");
    EXPECT_EQ(formatZhCN(t, "yyyy年M月d日", sh), "2025年3月5日");
    EXPECT_EQ(formatZhCN(t, "HH:mm", sh), "09:05");
    EXPECT_EQ(formatZhCN(t, "yyyy-MM-dd HH:mm (EEEE) ZZZZZ", sh), "2025-03-05 09:05 (星期三) +08:00");
    // A zero offset is written as Z and not as +00:00. The weekday stays Chinese whatever the
    // zone.
    EXPECT_EQ(formatZhCN(t, "yyyy-MM-dd HH:mm (EEEE) ZZZZZ", Calendar::utc()), "2025-03-05 01:05 (星期三) Z");
    const Calendar kolkata = zone("Asia/Kolkata");
    EXPECT_EQ(formatZhCN(t, "HH:mm ZZZZZ", kolkata), "06:35 +05:30");
}

} // namespace
} // namespace tavrix
