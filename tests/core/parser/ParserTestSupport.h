/*
 * Gives the parser tests one fixed setting and short helpers for checking dates. The helpers pass
 * the same calendar and default hour to the parser, so expected strings are Shanghai local time
 * whatever the machine's zone.
 */
#pragma once

#include <string>

#include <gtest/gtest.h>

#include "core/parser/LocalReminderParser.h"
#include "core/time/Calendar.h"
#include "core/time/DateFormat.h"
#include "tests/support/TestSupport.h"

namespace tavrix::test {

// Every parser test: Wednesday 2025-03-05 10:00 in Shanghai, default hour 9.
inline const Calendar& shanghai()
{
    // Built on the first call and then shared by later ones.
    static const Calendar c = *Calendar::inZone("Asia/Shanghai");
    return c;
}
// 02:00 UTC is 10:00 in Shanghai, eight hours ahead.
inline const Instant kReference = at("2025-03-05T02:00:00Z");
inline constexpr int kDefaultHour = 9;

inline std::string localTime(Instant t)
{
    return formatZhCN(t, "yyyy-MM-dd HH:mm", shanghai());
}

inline std::optional<ParsedDateResult> date(const std::string& text, Instant ref = kReference)
{
    return LocalReminderParser::extractDate(text, ref, kDefaultHour, shanghai());
}

// `expected` is local Shanghai time "yyyy-MM-dd HH:mm"; an empty `matched` is not checked.
inline void expectDate(const std::string& text,
                       const std::string& expected,
                       bool hasTime,
                       const std::string& matched = {},
                       Instant ref = kReference)
{
    SCOPED_TRACE("「" + text + "」");
    const auto r = date(text, ref);
    // On failure this leaves only the helper; the calling test goes on.
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(localTime(r->date), expected);
    EXPECT_EQ(r->hasTime, hasTime);
    if (!matched.empty()) {
        EXPECT_EQ(r->matchedSubstring, matched);
    }
}

inline void expectNoDate(const std::string& text, Instant ref = kReference)
{
    const auto r = date(text, ref);
    EXPECT_FALSE(r.has_value()) << "「" << text << "」 gave " << (r ? localTime(r->date) : "");
}

} // namespace tavrix::test
