/*
 * Feeds the reminder parser large random and extreme inputs and checks only general properties of
 * the output, not particular dates or titles. Both tests pass their text through expectSane; the
 * single-line test also calls the date extraction directly.
 */
#include <random>

#include "core/text/Text.h"
#include "tests/core/parser/ParserTestSupport.h"

namespace tavrix {
namespace {

void expectSane(const std::string& input)
{
    const auto drafts =
        LocalReminderParser::extractReminders(input, ReminderSource::chatText(), test::kReference, 9, test::shanghai());
    EXPECT_LE(drafts.size(), LocalReminderParser::kMaxDrafts);
    for (const auto& d : drafts) {
        EXPECT_TRUE(text::isValidUtf8(d.title));
        EXPECT_TRUE(text::isValidUtf8(d.notes));
        EXPECT_FALSE(d.title.empty());
    }
}

// Outside text of any shape: no crash, no hang, at most 25 drafts, well-formed text out.
TEST(ParserRobustnessTest, RandomBytesAndRandomCjk)
{
    // A fixed seed gives the same input on each run, so a failure can be repeated.
    std::mt19937 rng(7);
    std::string bytes(1 << 20, '\0');
    for (auto& c : bytes) {
        // Keeps the low eight bits, so NUL bytes, line breaks and broken UTF-8 sequences turn up.
        c = static_cast<char>(rng());
    }
    expectSane(bytes);

    // CJK ideographs with line breaks, digits and the characters the date patterns look for.
    constexpr std::u32string_view kHot = U"点号月日后天周:：-";
    std::string cjk;
    while (cjk.size() < (1u << 20)) {
        const uint32_t r = rng() % 100;
        // Of 100 draws, 3 give a line break, 5 a digit, 4 a pattern character and 88 an ideograph
        // from U+4E00 to U+9FA4.
        const char32_t cp = r < 3    ? U'\n'
                            : r < 8  ? U'0' + rng() % 10
                            : r < 12 ? kHot[rng() % kHot.size()]
                                     : 0x4E00 + rng() % 0x51A5;
        icu::UnicodeString u(static_cast<UChar32>(cp));
        cjk += text::toUtf8(u);
    }
    expectSane(cjk);
}

TEST(ParserRobustnessTest, PathologicalSingleLines)
{
    std::string digits(200000, '1');
    std::string chineseDigits;
    for (int i = 0; i < 200000; ++i) {
        chineseDigits += "一";
    }
    // Each line has a run of 200,000 characters next to something a date or task rule could match.
    for (const std::string& line : {digits + "天后",
                                    chineseDigits + "后",
                                    "明天" + chineseDigits + "点",
                                    std::string(200000, 'a') + " at 7pm",
                                    std::string(200000, ' ') + "买牛奶"}) {
        expectSane(line);
        const auto d = LocalReminderParser::extractDate(line, test::kReference, 9, test::shanghai());
        if (d && d->matchedSubstring) {
            EXPECT_TRUE(text::isValidUtf8(*d->matchedSubstring));
        }
    }
}

} // namespace
} // namespace tavrix
