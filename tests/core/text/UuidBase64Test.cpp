/*
 * Checks the text forms of Uuid and Base64. Random ids are examined as strings, fixed ids are
 * parsed and printed back, and a table of byte strings is encoded and decoded in both directions.
 * Malformed input has to give a false result, not a partial value.
 */
#include <set>

#include <gtest/gtest.h>

#include "core/text/Base64.h"
#include "core/text/Uuid.h"

namespace tavrix {
namespace {

TEST(UuidTest, RandomIsVersion4CanonicalUpperCase)
{
    std::set<std::string> seen;
    for (int i = 0; i < 200; ++i) {
        const std::string s = Uuid::random().toString();
        ASSERT_EQ(s.size(), 36u);
        EXPECT_EQ(s[14], '4');
        // Character 19 opens the fourth group, whose top two bits are the variant 10, so the digit
        // runs from 8 to B.
        EXPECT_NE(std::string("89AB").find(s[19]), std::string::npos);
        EXPECT_EQ(s.find_first_of("abcdef"), std::string::npos);
        seen.insert(s);
    }
    EXPECT_EQ(seen.size(), 200u);
}

TEST(UuidTest, ParseAcceptsEitherCaseAndRejectsOtherShapes)
{
    const auto upper = Uuid::parse("E621E1F8-C36C-495A-93FC-0C247A3E6E5F");
    const auto lower = Uuid::parse("e621e1f8-c36c-495a-93fc-0c247a3e6e5f");
    ASSERT_TRUE(upper && lower);
    EXPECT_EQ(*upper, *lower);
    EXPECT_EQ(lower->toString(), "E621E1F8-C36C-495A-93FC-0C247A3E6E5F");
    // The fifth entry still has 36 characters, with one hyphen a place late, so a length check
    // alone would accept it.
    for (const char* bad : {"",
                            "E621E1F8C36C495A93FC0C247A3E6E5F",
                            "{E621E1F8-C36C-495A-93FC-0C247A3E6E5F}",
                            "E621E1F8-C36C-495A-93FC-0C247A3E6E5G",
                            "E621E1F8-C36C-495A-93FC0-C247A3E6E5F",
                            "E621E1F8-C36C-495A-93FC-0C247A3E6E5F "}) {
        EXPECT_FALSE(Uuid::parse(bad)) << bad;
    }
}

TEST(Base64Test, StandardAlphabetWithPadding)
{
    struct Case
    {
        std::string plain;
        std::string encoded;
    };
    // The bytes FB FF BF split into the six-bit values 62, 63, 62, 63, which covers both + and /.
    const Case cases[] = {{"", ""},
                          {"f", "Zg=="},
                          {"fo", "Zm8="},
                          {"foo", "Zm9v"},
                          {"foob", "Zm9vYg=="},
                          {std::string("\xFB\xFF\xBF", 3), "+/+/"},
                          {"开会", "5byA5Lya"}};
    for (const auto& c : cases) {
        EXPECT_EQ(text::base64Encode(c.plain), c.encoded);
        EXPECT_EQ(text::base64Decode(c.encoded), c.plain);
    }
    for (const char* bad : {"Zg=", "Z===", "Zg==Zg==", "Zm9v-_==", "Zm 9v"}) {
        EXPECT_FALSE(text::base64Decode(bad)) << bad;
    }
}

} // namespace
} // namespace tavrix
