// What the recognition net confuses, put right from the line itself: one table per rule.
#include <gtest/gtest.h>
#include <unicode/unistr.h>

#include "core/ocr/LineText.h"

namespace tavrix::ocr {
namespace {

// The characters of a line, each with the ink given (by position) or none.
std::vector<ReadCharacter> read(const std::string& text,
                                std::initializer_list<std::pair<std::size_t, double>> widths = {})
{
    std::vector<ReadCharacter> line;
    const icu::UnicodeString u = icu::UnicodeString::fromUTF8(text);
    for (int32_t i = 0; i < u.length(); i = u.moveIndex32(i, 1)) {
        std::string ch;
        u.tempSubString(i, u.moveIndex32(i, 1) - i).toUTF8String(ch);
        line.push_back({ch, 0, 0});
    }
    for (const auto& [at, width] : widths) {
        line[at].width = width;
        line[at].height = width;
    }
    return line;
}

std::string corrected(std::vector<ReadCharacter> line, double stroke = 0.1)
{
    correctReadCharacters(line, stroke);
    std::string out;
    for (const auto& c : line) {
        out += c.text;
    }
    return out;
}

struct Case
{
    const char* read;
    const char* expected;
};

TEST(LineText, LettersReadInAClockAreItsDigits)
{
    const Case cases[] = {
        {"7:oo", "7:00"},
        {"2o:15", "20:15"},
        {"1l:20", "11:20"},
        {"17:0o", "17:00"},
        {"9:o0Pick", "9:00Pick"}, // the net reads most word spaces as nothing
        {"3.7:ooLunch", "3.7:00Lunch"},
        {"周五 I5：30", "周五 15:30"},
        // Not clocks.
        {"10:30", "10:30"},
        {"Hello:30", "Hello:30"},
        {"Re:oo", "Re:oo"},
        {"lo:oo", "lo:oo"},
        {"1:000", "1:000"},
        {"Note:Io", "Note:Io"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(corrected(read(c.read)), c.expected) << c.read;
    }
}

TEST(LineText, DigitsAndLettersFollowTheirNeighbours)
{
    const Case cases[] = {
        {"下午l点", "下午1点"},
        {"第I项", "第1项"},
        {"交房租l2", "交房租12"},
        {"i0S", "iOS"},
        {"i0s", "ios"},
        // Kept.
        {"Win10", "Win10"},
        {"a0b1", "a0b1"},
        {"l点", "l点"},
        {"Il", "Il"},
        {"A座", "A座"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(corrected(read(c.read)), c.expected) << c.read;
    }
}

TEST(LineText, ADotOpeningALineIsABulletBySize)
{
    struct SizedCase
    {
        const char* read;
        double width;
        double stroke;
        const char* expected;
    };
    const SizedCase cases[] = {
        {"·Ship", 0.30, 0.10, "•Ship"},
        {"•Ship", 0.12, 0.12, "·Ship"},
        {":Ship", 0.12, 0.10, "·Ship"},
        {"：把", 0.29, 0.11, "•把"},
        {"·Ship", 0.30, 0.25, "·Ship"}, // a bold face's dot, about a stroke across
        {"·Ship", 0.22, 0.10, "·Ship"},
        {"•Ship", 0.0, 0.10, "•Ship"}, // no ink found: as read
        {"·", 0.30, 0.10, "·"},
        {"a·b", 0.30, 0.10, "a·b"},
        {"－和", 0.0, 0.10, "-和"},
    };
    for (const auto& c : cases) {
        auto line = read(c.read, {{c.read[0] == 'a' ? 1 : 0, c.width}});
        EXPECT_EQ(corrected(line, c.stroke), c.expected) << c.read << " " << c.width;
    }
}

TEST(LineText, ADashAsWideAsAnIdeographAfterOneIsOne)
{
    struct SizedCase
    {
        const char* read;
        std::size_t at;
        double width;
        const char* expected;
    };
    const SizedCase cases[] = {
        {"周-", 1, 0.9, "周一"},
        {"周—21:30", 1, 0.9, "周一21:30"},
        {"周－ 11:05", 1, 0.8, "周一 11:05"},
        {"周-", 1, 0.3, "周-"},               // a hyphen's width
        {"北京——上海", 2, 1.0, "北京——上海"}, // the Chinese dash
        {"A-", 1, 0.9, "A-"},
        {"周-", 1, 0.0, "周-"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(corrected(read(c.read, {{c.at, c.width}})), c.expected) << c.read;
    }
}

TEST(LineText, PunctuationTakesTheWidthOfTheTextItFollows)
{
    const Case cases[] = {
        {"第7项:Prepare", "第7项：Prepare"},
        {"第6项: Reply", "第6项：Reply"},
        {"第6项： Reply", "第6项： Reply"}, // a space the net read after a full-width mark stays
        {"好的,我", "好的，我"},
        {"吗?", "吗？"},
        {"完成.", "完成。"},
        {"team，pay", "team,pay"},
        {"team ，pay", "team ,pay"},
        {"1）16:00", "1)16:00"},
        {"12）Fill", "12)Fill"},
        {"10．7", "10.7"},
        {"ok。", "ok."},
        {"wait！", "wait!"},
        {"15：30", "15:30"},
        // Kept: Latin before Chinese, a decimal after a Chinese character, a line's first mark, a
        // bracket after a number inside the line.
        {"iPhone，你呢", "iPhone，你呢"},
        {"6）和", "6)和"},
        {"14）第5项", "14)第5项"},
        {"共6）和", "共6）和"},
        {"周五.3", "周五.3"},
        {"，好", "，好"},
        {"13、19:20", "13、19:20"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(corrected(read(c.read)), c.expected) << c.read;
    }
}

} // namespace
} // namespace tavrix::ocr
