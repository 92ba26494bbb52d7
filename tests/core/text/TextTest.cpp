#include <gtest/gtest.h>

#include "core/text/Text.h"

namespace tavrix::text {
namespace {

TEST(TextTest, TrimRemovesUnicodeSpaceAndLineBreaksOnly)
{
    EXPECT_EQ(trim("  Call Mom \n"), "Call Mom");
    EXPECT_EQ(trim("\u3000\u00A0开会\u2028\r\n"), "开会"); // ideographic + no-break space, line separator
    EXPECT_EQ(trim("\t\u0085x y\u2029"), "x y");
    EXPECT_EQ(trim(" \u200B "), "\u200B"); // zero-width space is not white space
    EXPECT_EQ(trim("   "), "");
    EXPECT_TRUE(isBlank(" \u3000\n"));
    EXPECT_FALSE(isBlank(" a "));
}

TEST(TextTest, LowerCaseIsLocaleIndependentFullMapping)
{
    EXPECT_EQ(toLower("Buy MILK"), "buy milk");
    EXPECT_EQ(toLower("ÄÖÜ ΣΑΣ"), "äöü σας"); // final sigma
    EXPECT_EQ(toLower("İ"), "i\u0307");       // root locale keeps the combining dot
    EXPECT_EQ(toLower("I"), "i");             // never the Turkish dotless ı
    EXPECT_EQ(toLower("开会 ABC"), "开会 abc");
    EXPECT_EQ(toLower("续费（2）—“ABC”"), "续费（2）—“abc”"); // caseless punctuation, quick path
    EXPECT_EQ(toLower("ＡＢＣ（２）"), "ａｂｃ（２）");       // fullwidth Latin letters do change
}

// containsLowered answers as toLower(text).find(lowered) does, on every path it takes.
TEST(TextTest, ContainsLoweredAgreesWithLowerCasingTheText)
{
    const std::pair<const char*, const char*> cases[] = {
        {"开评审会", "评审"},
        {"开评审会", "审核"},
        {"提交 PR #482", "pr #4"},
        {"提交 PR #482", "pr #5"},
        {"Buy MILK", "milk"},
        {"buy milk", "milk"},
        {"ÄÖÜ ΣΑΣ", "σας"},
        {"ÄÖÜ", "äö"},
        {"İstanbul", "i̇s"},
        {"K", "k"},
        {"ＡＢＣ（２）", "ａｂ"},
        {"续费（2）", "（2）"},
        {"KELVIN", "kel"},
        {"", "会"},
        {"会", ""},
        {"续费（2）—“ABC”", "“abc"},
    };
    for (const auto& [text, lowered] : cases) {
        SCOPED_TRACE(std::string(text) + " / " + lowered);
        EXPECT_EQ(containsLowered(text, lowered), toLower(text).find(lowered) != std::string::npos);
    }
}

TEST(TextTest, PunctuationByGeneralCategory)
{
    for (const UChar32 c : {U'!', U'-', U'(', U')', U'«', U'»', U'_', U'。', U'，', U'「', U'」', U'…'}) {
        EXPECT_TRUE(isPunctuation(c)) << static_cast<uint32_t>(c);
    }
    for (const UChar32 c : {U'a', U'1', U' ', U'+', U'$', U'~', U'中'}) {
        EXPECT_FALSE(isPunctuation(c)) << static_cast<uint32_t>(c);
    }
    EXPECT_EQ(trimPunctuation("「buymilk!」"), "buymilk");
    EXPECT_EQ(trimPunctuation("...a.b..."), "a.b");
    EXPECT_EQ(trimPunctuation("+x$"), "+x$"); // math and currency symbols are not punctuation
}

TEST(TextTest, GraphemeClustersNeverSplit)
{
    const std::string family = "👨‍👩‍👧"; // one cluster of five code points
    const std::string flag = "🇨🇳";
    const std::string accented = "e\u0301"; // e + combining acute
    const std::string s = "开" + family + flag + accented + "会";

    EXPECT_EQ(graphemeCount(s), 5u);
    EXPECT_EQ(graphemeCount(std::string()), 0u);
    EXPECT_EQ(graphemePrefix(s, 2), "开" + family);
    EXPECT_EQ(graphemePrefix(s, 4), "开" + family + flag + accented);
    EXPECT_EQ(graphemePrefix(s, 99), s);
    EXPECT_EQ(graphemePrefix(s, 0), "");
    EXPECT_EQ(graphemeSubstring(s, 1, 2), family + flag);
    EXPECT_EQ(graphemeSubstring(s, 3, SIZE_MAX), accented + "会");
    EXPECT_EQ(graphemeSubstring(s, 9, 1), "");
    EXPECT_EQ(graphemeCount("\r\n"), 1u); // CR LF is one character
    // Plain text before a cluster that joins: the cut still takes the whole cluster.
    EXPECT_EQ(graphemePrefix("hello", 3), "hel");
    EXPECT_EQ(graphemePrefix("写一个", 2), "写一");
    EXPECT_EQ(graphemePrefix("ab" + accented + "c", 3), "ab" + accented);
    EXPECT_EQ(graphemePrefix("ab\r\nc", 3), "ab\r\n");
    EXPECT_EQ(graphemeSubstring("abc" + accented, 2, 2), "c" + accented);
}

TEST(TextTest, IllFormedUtf8IsReplacedNotFatal)
{
    const std::string bad = "a\xFF\xC3(b";
    EXPECT_FALSE(isValidUtf8(bad));
    EXPECT_TRUE(isValidUtf8("开会 ok"));
    EXPECT_FALSE(isValidUtf8("\xED\xA0\x80")); // an encoded surrogate
    EXPECT_EQ(toLower(bad), "a\uFFFD\uFFFD(b");
    EXPECT_EQ(graphemeCount(bad), 5u);
    EXPECT_EQ(toValidUtf8(bad), "a\uFFFD\uFFFD(b");
    EXPECT_TRUE(isValidUtf8(toValidUtf8("\xED\xA0\x80\xF4\x90\x80\x80")));
    EXPECT_EQ(toValidUtf8(std::string("开会\0ok😀", 13)), std::string("开会\0ok😀", 13));
}

} // namespace
} // namespace tavrix::text
