#include "core/ocr/LineText.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <string_view>
#include <utility>

#include <unicode/unistr.h>

#include "core/text/Text.h"

namespace tavrix::ocr {

namespace {

// A bullet's ink is at least this share of the line's letter height across and half as wide again
// as the line's strokes; a middle dot is smaller, about a stroke across (in a bold face too).
constexpr double kBulletWidth = 0.25;
constexpr double kBulletStrokes = 1.5;
// A dash at least this share of the letter height wide is as wide as a Chinese character.
constexpr double kIdeographWidth = 0.6;

UChar32 codePoint(const std::string& ch)
{
    const icu::UnicodeString u = text::toUnicode(ch);
    return u.isEmpty() ? 0 : u.char32At(0);
}

// Ideographs, kana and Hangul: the letters of CJK text, not its punctuation.
bool isCjkLetter(const std::string& ch)
{
    if (ch.size() < 3) {
        return false;
    }
    const UChar32 c = codePoint(ch);
    return (c >= 0x2E80 && c < 0x3000) || (c >= 0x3040 && c < 0xA000) || (c >= 0xAC00 && c < 0xD7B0) ||
           (c >= 0xF900 && c < 0xFB00) || (c >= 0x20000 && c < 0x32000);
}

bool isDigit(const std::string& ch)
{
    return ch.size() == 1 && std::isdigit(static_cast<unsigned char>(ch[0]));
}

bool isLetter(const std::string& ch)
{
    return ch.size() == 1 && std::isalpha(static_cast<unsigned char>(ch[0]));
}

bool isUpper(const std::string& ch)
{
    return ch.size() == 1 && std::isupper(static_cast<unsigned char>(ch[0]));
}

// The digit a letter of the same shape stands for, or 0.
char digitLike(const std::string& ch)
{
    if (ch == "o" || ch == "O") {
        return '0';
    }
    if (ch == "l" || ch == "I") {
        return '1';
    }
    return 0;
}

bool isColon(const std::string& ch)
{
    return ch == ":" || ch == "\xEF\xBC\x9A"; // ：
}

// The characters around i, past the spaces the net read.
const ReadCharacter* before(const std::vector<ReadCharacter>& line, std::size_t i)
{
    while (i > 0) {
        --i;
        if (line[i].text != " ") {
            return &line[i];
        }
    }
    return nullptr;
}

const ReadCharacter* after(const std::vector<ReadCharacter>& line, std::size_t i)
{
    for (++i; i < line.size(); ++i) {
        if (line[i].text != " ") {
            return &line[i];
        }
    }
    return nullptr;
}

// H:MM and HH:MM with letters read for digits: the colon's two neighbours on the right and one or
// two on the left are digits or letters shaped like them, and one of them at least is a digit.
void clockDigits(std::vector<ReadCharacter>& line)
{
    const auto digitish = [&](std::size_t k) { return isDigit(line[k].text) || digitLike(line[k].text) != 0; };
    for (std::size_t i = 1; i + 2 < line.size(); ++i) {
        if (!isColon(line[i].text) || !digitish(i + 1) || !digitish(i + 2) || !digitish(i - 1)) {
            continue;
        }
        if (i + 3 < line.size() && isDigit(line[i + 3].text)) {
            continue; // more than two digits of minutes: not a clock
        }
        std::size_t start = i - 1;
        if (start > 0 && digitish(start - 1)) {
            --start;
        }
        int digits = 0;
        bool letters = false;
        for (std::size_t k = start; k <= i + 2; ++k) {
            if (k != i) {
                digits += isDigit(line[k].text) ? 1 : 0;
                letters = letters || !isDigit(line[k].text);
            }
        }
        // The hour must not be the end of a word (Hello:30).
        const bool inWord = start > 0 && isLetter(line[start - 1].text) && !isDigit(line[start].text);
        if (!letters || digits < 1 || inWord) {
            continue;
        }
        for (std::size_t k = start; k <= i + 2; ++k) {
            if (k != i && !isDigit(line[k].text)) {
                line[k].text = std::string(1, digitLike(line[k].text));
            }
        }
    }
}

void digitsAndLetters(std::vector<ReadCharacter>& line)
{
    for (std::size_t i = 0; i < line.size(); ++i) {
        const std::string* left = i > 0 ? &line[i - 1].text : nullptr;
        const std::string* right = i + 1 < line.size() ? &line[i + 1].text : nullptr;
        if (!left || !right) {
            continue;
        }
        const std::string& ch = line[i].text;
        // 下午l点: a lone Latin l or I among Chinese characters and digits is a one.
        if ((ch == "l" || ch == "I") && (isCjkLetter(*left) || isCjkLetter(*right)) &&
            (isCjkLetter(*left) || isDigit(*left)) && (isCjkLetter(*right) || isDigit(*right))) {
            line[i].text = "1";
            continue;
        }
        // i0S: a zero between two letters, with no digit beside them, is the letter.
        if (ch == "0" && isLetter(*left) && isLetter(*right) && !(i > 1 && isDigit(line[i - 2].text)) &&
            !(i + 2 < line.size() && isDigit(line[i + 2].text))) {
            line[i].text = isUpper(*right) || isUpper(*left) ? "O" : "o";
        }
    }
}

void bullets(std::vector<ReadCharacter>& line, double stroke)
{
    if (line.size() < 2) {
        return;
    }
    ReadCharacter& first = line.front();
    if (first.text == "\xEF\xBC\x8D") { // － opening a line is the hyphen of a list
        first.text = "-";
        return;
    }
    const bool dot = first.text == "\xC2\xB7" /* · */ || first.text == "\xE2\x80\xA2" /* • */ ||
                     first.text == "\xE3\x83\xBB" /* ・ */ || isColon(first.text);
    if (!dot || first.width <= 0) {
        return;
    }
    const bool large = first.width >= kBulletWidth && first.width >= kBulletStrokes * stroke;
    first.text = large ? "\xE2\x80\xA2" : "\xC2\xB7";
}

void ideographOne(std::vector<ReadCharacter>& line)
{
    for (std::size_t i = 1; i < line.size(); ++i) {
        const std::string& ch = line[i].text;
        const bool dash =
            ch == "-" || ch == "\xEF\xBC\x8D" /* － */ || ch == "\xE2\x80\x94" /* — */ || ch == "\xE2\x80\x93" /* – */;
        if (!dash || !isCjkLetter(line[i - 1].text) || line[i].width < kIdeographWidth) {
            continue;
        }
        if (i + 1 < line.size() && line[i + 1].text == ch) {
            continue; // ——, the Chinese dash
        }
        line[i].text = "\xE4\xB8\x80"; // 一
    }
}

// Half-width and full-width forms of the same mark.
constexpr std::array<std::pair<std::string_view, std::string_view>, 7> kWidths = {{
    {",", "\xEF\xBC\x8C"},
    {":", "\xEF\xBC\x9A"},
    {";", "\xEF\xBC\x9B"},
    {"?", "\xEF\xBC\x9F"},
    {"!", "\xEF\xBC\x81"},
    {")", "\xEF\xBC\x89"},
    {".", "\xE3\x80\x82"},
}};
constexpr std::string_view kFullwidthStop = "\xEF\xBC\x8E"; // ．

void punctuationWidths(std::vector<ReadCharacter>& line)
{
    for (std::size_t i = 1; i < line.size(); ++i) {
        std::string& ch = line[i].text;
        const ReadCharacter* left = before(line, i);
        const ReadCharacter* right = after(line, i);
        if (!left) {
            continue;
        }
        const bool cjkLeft = isCjkLetter(left->text);
        const bool latinLeft = isLetter(left->text) || isDigit(left->text);
        const bool cjkRight = right && isCjkLetter(right->text);
        const bool alnumRight = right && (isLetter(right->text) || isDigit(right->text));
        // 6) opening a line numbers it, in whatever text follows.
        if ((ch == ")" || ch == "\xEF\xBC\x89") &&
            std::all_of(line.begin(), line.begin() + static_cast<std::ptrdiff_t>(i), [](const ReadCharacter& c) {
                return isDigit(c.text);
            })) {
            ch = ")";
            continue;
        }
        if (ch == kFullwidthStop) {
            ch = cjkLeft && !alnumRight ? "\xE3\x80\x82" : ".";
            continue;
        }
        for (const auto& [half, full] : kWidths) {
            if (ch != half && ch != full) {
                continue;
            }
            if (cjkLeft && !(half == "." && alnumRight)) {
                // The space read after a half-width mark goes with it: the full-width one holds
                // its own.
                if (ch == half && i + 1 < line.size() && line[i + 1].text == " ") {
                    line[i + 1].text.clear();
                }
                ch = full;
            } else if (latinLeft && !cjkRight) {
                ch = half;
            }
            break;
        }
    }
}

} // namespace

void correctReadCharacters(std::vector<ReadCharacter>& line, double stroke)
{
    clockDigits(line);
    digitsAndLetters(line);
    bullets(line, stroke);
    ideographOne(line);
    punctuationWidths(line);
}

} // namespace tavrix::ocr
