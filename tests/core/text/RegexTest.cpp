/*
 * Checks the regex wrapper on Chinese and English text: positions count UTF-16 units while group
 * texts come back as UTF-8, and a malformed pattern gives an empty result that callers can test.
 */
#include <gtest/gtest.h>

#include "core/text/Regex.h"
#include "core/text/Text.h"

namespace tavrix::text {
namespace {

TEST(RegexTest, FirstMatchReportsGroupsAndUtf16Ranges)
{
    const Regex re = Regex::fixed("(\\d{1,2})点(半)?(\\d{1,2}分)?");
    const icu::UnicodeString s = toUnicode("😀明天8点半开会");
    const auto m = re.firstMatch(s);
    ASSERT_TRUE(m);
    EXPECT_EQ(m->range().start, 4); // the emoji takes two UTF-16 units
    EXPECT_EQ(m->groupUtf8(s, 0), "8点半");
    EXPECT_EQ(m->groupUtf8(s, 1), "8");
    EXPECT_TRUE(m->matched(2));
    EXPECT_FALSE(m->matched(3));
    EXPECT_EQ(m->groupUtf8(s, 3), "");
    EXPECT_EQ(re.groupCount(), 3);
    // The start is a UTF-16 index too: 8点半 fills units 4 to 6, so the search begins at 半, and no
    // digit follows it.
    EXPECT_FALSE(re.firstMatch(s, 6)); // searching from after the match
}

TEST(RegexTest, CaseInsensitiveAndReplaceAll)
{
    const Regex re = Regex::fixed("\\bnext\\s+(friday)\\b", Regex::caseInsensitive);
    EXPECT_TRUE(re.contains("Dinner NEXT Friday at 7"));
    EXPECT_FALSE(re.contains("nextfriday"));

    const Regex spaces = Regex::fixed("\\s+");
    EXPECT_EQ(spaces.replaceAll("a \u3000 b\n\nc", " "), "a b c");
    EXPECT_EQ(Regex::fixed("(\\d+)").replaceAll("a1b22", "<$1>"), "a<1>b<22>");
    // A bare dollar sign would start a group reference, as in the line above, so a literal one
    // needs the backslash.
    EXPECT_EQ(Regex::fixed("x").replaceAll("axb", "\\$"), "a$b");
    EXPECT_EQ(Regex::fixed("\\d").allMatches(toUnicode("1a2b3")).size(), 3u);
}

TEST(RegexTest, BadPatternIsAnError)
{
    EXPECT_FALSE(Regex::compile("(unclosed"));
    EXPECT_FALSE(Regex::compile("[z-a]"));
    EXPECT_TRUE(Regex::compile("[一-龥]+"));
}

} // namespace
} // namespace tavrix::text
