/*
 * Pins down the exact text that is written and accepted for internet date-times. Writing cuts
 * fractions of a second; reading gives an empty result for any other shape. Both sides have to
 * agree up to the ends of the supported range, so that text written inside it reads back as the
 * same instant, to the second.
 */
#include <gtest/gtest.h>

#include "core/time/Calendar.h"
#include "core/time/Iso8601.h"
#include "tests/support/TestSupport.h"

namespace tavrix {
namespace {

TEST(Iso8601Test, WritesWholeSecondsInUtcTruncatingFractions)
{
    const Instant t = test::at("2025-03-05T06:30:00Z");
    EXPECT_EQ(formatInternetDateTime(t), "2025-03-05T06:30:00Z");
    EXPECT_EQ(formatInternetDateTime(t + std::chrono::milliseconds(999)), "2025-03-05T06:30:00Z");
    // This is 06:29:59.999, which keeps its own second; rounding to the nearest would give
    // 06:30:00.
    EXPECT_EQ(formatInternetDateTime(t - std::chrono::milliseconds(1)), "2025-03-05T06:29:59Z");
    EXPECT_EQ(formatInternetDateTime(fromUnixSeconds(-1)), "1969-12-31T23:59:59Z");
    EXPECT_EQ(formatInternetDateTime(t, *Calendar::inZone("Asia/Shanghai")), "2025-03-05T14:30:00+08:00");
    EXPECT_EQ(formatInternetDateTime(t, *Calendar::inZone("America/St_Johns")), "2025-03-05T03:00:00-03:30");
}

TEST(Iso8601Test, ReadsTheInternetFormWithZOrOffset)
{
    const Instant t = test::at("2025-03-05T06:30:00Z");
    // The offset is taken away to reach UTC: 14:30 minus 8:00 and 03:00 plus 3:30 are both 06:30Z.
    EXPECT_EQ(parseInternetDateTime("2025-03-05T14:30:00+08:00"), t);
    EXPECT_EQ(parseInternetDateTime("2025-03-05T03:00:00-03:30"), t);
    EXPECT_EQ(parseInternetDateTime("2024-02-29T00:00:00Z"), test::at("2024-02-29T00:00:00Z"));
    EXPECT_EQ(parseInternetDateTime("2025-03-05T06:30:00.250Z", {.fractionalSeconds = true}),
              t + std::chrono::milliseconds(250));
}

// Far dates stay representable and whatever is written reads back.
TEST(Iso8601Test, FarDatesRoundTrip)
{
    // Years have at least four digits and may have five, so 0001 keeps its zeros and 12345 needs
    // no plus sign.
    for (const char* text :
         {"4050-03-05T06:30:00Z", "9999-12-31T23:59:59Z", "0001-01-01T00:00:00Z", "12345-06-07T08:09:10Z"}) {
        const auto t = parseInternetDateTime(text);
        ASSERT_TRUE(t) << text;
        EXPECT_EQ(formatInternetDateTime(*t), text);
    }
    const Calendar utc = Calendar::utc();
    // One day later the year is 10000, so this also reads back a date that has just crossed from
    // four digits to five.
    const Instant next = utc.addDays(*parseInternetDateTime("9999-12-31T12:00:00Z"), 1);
    EXPECT_EQ(parseInternetDateTime(formatInternetDateTime(next)), next);

    // The range that reads back, and the first instant on either side that does not.
    EXPECT_EQ(formatInternetDateTime(kEarliestInternetDateTime), "0000-01-01T00:00:00Z");
    // The end is exclusive, so the last valid instant lies just before it; its fraction is cut,
    // which leaves 23:59:59.
    EXPECT_EQ(formatInternetDateTime(kEndOfInternetDateTimes - std::chrono::microseconds(1)), "32767-12-31T23:59:59Z");
    EXPECT_EQ(parseInternetDateTime(formatInternetDateTime(kEarliestInternetDateTime)), kEarliestInternetDateTime);
    EXPECT_FALSE(parseInternetDateTime(formatInternetDateTime(kEarliestInternetDateTime - std::chrono::seconds(1))));
    EXPECT_FALSE(parseInternetDateTime(formatInternetDateTime(kEndOfInternetDateTimes)));
}

TEST(Iso8601Test, RejectsEveryOtherForm)
{
    // A fifth year digit is allowed only without a leading zero and up to 32767, so 02025 and
    // 52025 fail where 12345 passes. Full-width digits do not count as digits, and hour 24 is
    // refused here although Calendar::makeDate rolls it over.
    for (const char* bad : {"",
                            "2025-03-05",
                            "2025-03-05T06:30Z",
                            "2025-03-05 06:30:00Z",
                            "2025-03-05T06:30:00",
                            "2025-03-05T06:30:00.5Z",
                            "2025-03-05T06:30:00z",
                            "2025-03-05T06:30:00+0800",
                            "2025-02-29T00:00:00Z",
                            "2025-13-01T00:00:00Z",
                            "2025-03-05T24:00:00Z",
                            "2025-03-05T06:60:00Z",
                            "2025-03-05T06:30:00Z ",
                            "+2025-03-05T06:30:00Z",
                            "１２３４-03-05T06:30:00Z",
                            "202-03-05T06:30:00Z",
                            "02025-03-05T06:30:00Z",
                            "123456-03-05T06:30:00Z",
                            "52025-03-05T06:30:00Z"}) {
        EXPECT_FALSE(parseInternetDateTime(bad)) << bad;
    }
    // With the option set the fraction is required, not optional, so a caller who may meet both
    // forms has to try both settings.
    EXPECT_FALSE(parseInternetDateTime("2025-03-05T06:30:00Z", {.fractionalSeconds = true}));
}

} // namespace
} // namespace tavrix
