#include "core/text/Text.h"

#include <algorithm>
#include <memory>

#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

namespace tavrix::text {

icu::UnicodeString toUnicode(std::string_view utf8)
{
    return icu::UnicodeString::fromUTF8(icu::StringPiece(utf8.data(), static_cast<int32_t>(utf8.size())));
}

std::string toUtf8(const icu::UnicodeString& s)
{
    std::string out;
    s.toUTF8String(out);
    return out;
}

std::string toUtf8(const icu::UnicodeString& s, int32_t start, int32_t length)
{
    std::string out;
    icu::UnicodeString(s, start, length).toUTF8String(out);
    return out;
}

namespace {

// True when every non-ASCII code point of well-formed UTF-8 `s` passes `keep`; false at the
// first that does not, or at an ill-formed sequence.
template <class Pred> bool everyNonAscii(std::string_view s, Pred keep)
{
    const auto* p = reinterpret_cast<const uint8_t*>(s.data());
    const auto length = static_cast<int32_t>(s.size());
    int32_t i = 0;
    while (i < length) {
        if (p[i] < 0x80) {
            ++i;
            continue;
        }
        UChar32 c = 0;
        U8_NEXT(p, i, length, c);
        if (c < 0 || !keep(c)) {
            return false;
        }
    }
    return true;
}

} // namespace

bool isValidUtf8(std::string_view bytes)
{
    return everyNonAscii(bytes, [](UChar32) { return true; });
}

std::string toValidUtf8(std::string_view bytes)
{
    return isValidUtf8(bytes) ? std::string(bytes) : toUtf8(toUnicode(bytes));
}

namespace {

bool isSpace(UChar32 c)
{
    return u_hasBinaryProperty(c, UCHAR_WHITE_SPACE) != 0;
}

template <class Pred> icu::UnicodeString trimBy(const icu::UnicodeString& s, Pred pred)
{
    int32_t start = 0;
    int32_t end = s.length();
    while (start < end) {
        const UChar32 c = s.char32At(start);
        if (!pred(c)) {
            break;
        }
        start += U16_LENGTH(c);
    }
    while (end > start) {
        const int32_t last = s.moveIndex32(end, -1);
        if (!pred(s.char32At(last))) {
            break;
        }
        end = last;
    }
    return icu::UnicodeString(s, start, end - start);
}

// Thread-local, because creating a break iterator costs far more than using one.
icu::BreakIterator& characterIterator()
{
    thread_local std::unique_ptr<icu::BreakIterator> it = [] {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::BreakIterator> bi(
            icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
        return bi;
    }();
    return *it;
}

// UTF-16 offset of the start of grapheme cluster `n` (or the end of the text).
bool standsAlone(char16_t c);

int32_t clusterOffset(icu::BreakIterator& bi, const icu::UnicodeString& s, std::size_t n)
{
    if (n == 0) {
        return 0;
    }
    // Units that stand alone up to the n-th and the one after it: the n-th cluster ends at n.
    const char16_t* p = s.getBuffer();
    const auto length = static_cast<std::size_t>(s.length());
    const std::size_t through = std::min(n + 1, length);
    std::size_t alone = 0;
    while (alone < through && standsAlone(p[alone])) {
        ++alone;
    }
    if (alone == through) {
        return static_cast<int32_t>(std::min(n, length));
    }
    bi.setText(s);
    bi.first();
    int32_t pos = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const int32_t next = bi.next();
        if (next == icu::BreakIterator::DONE) {
            return s.length();
        }
        pos = next;
    }
    return pos;
}

} // namespace

icu::UnicodeString trim(const icu::UnicodeString& s)
{
    return trimBy(s, isSpace);
}

std::string trim(std::string_view s)
{
    // On the UTF-8 bytes directly: long texts are trimmed without converting them.
    const auto* p = reinterpret_cast<const uint8_t*>(s.data());
    const auto length = static_cast<int32_t>(s.size());
    int32_t start = 0;
    while (start < length) {
        int32_t next = start;
        UChar32 c = 0;
        U8_NEXT(p, next, length, c);
        if (c < 0 || !isSpace(c)) {
            break;
        }
        start = next;
    }
    int32_t end = length;
    while (end > start) {
        int32_t prev = end;
        UChar32 c = 0;
        U8_PREV(p, start, prev, c);
        if (c < 0 || !isSpace(c)) {
            break;
        }
        end = prev;
    }
    return std::string(s.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(end - start)));
}

bool isBlank(std::string_view s)
{
    return trim(s).empty();
}

icu::UnicodeString toLower(const icu::UnicodeString& s)
{
    icu::UnicodeString copy(s);
    copy.toLower(icu::Locale::getRoot());
    return copy;
}

namespace {

// True when lower-casing cannot change the text beyond ASCII letters: every other character is
// in a caseless block (general punctuation, CJK punctuation, kana, ideographs, Hangul syllables,
// the CJK forms, the fullwidth signs but not the fullwidth Latin letters).
bool caselessBeyondAscii(std::string_view s)
{
    return everyNonAscii(s, [](UChar32 c) {
        return (c >= 0x2000 && c <= 0x206F) || (c >= 0x2E80 && c <= 0x9FFF) || (c >= 0xAC00 && c <= 0xD7A3) ||
               (c >= 0xFE10 && c <= 0xFE1F) || (c >= 0xFE30 && c <= 0xFE4F) || (c >= 0xFF01 && c <= 0xFF20) ||
               (c >= 0xFF3B && c <= 0xFF40) || (c >= 0xFF5B && c <= 0xFFEF);
    });
}

} // namespace

std::string toLower(std::string_view s)
{
    if (caselessBeyondAscii(s)) {
        std::string out(s);
        for (char& ch : out) {
            if (ch >= 'A' && ch <= 'Z') {
                ch = static_cast<char>(ch - 'A' + 'a');
            }
        }
        return out;
    }
    return toUtf8(toLower(toUnicode(s)));
}

bool containsLowered(std::string_view text, std::string_view lowered)
{
    if (lowered.empty()) {
        return true;
    }
    // A search without letters of any case (Chinese, digits, punctuation) is found in the
    // lower-cased text where it is found in the text: lower-casing changes none of its characters
    // and makes none of them from others.
    if (std::none_of(lowered.begin(), lowered.end(), [](char ch) { return ch >= 'a' && ch <= 'z'; }) &&
        caselessBeyondAscii(lowered)) {
        return text.find(lowered) != std::string_view::npos;
    }
    if (!caselessBeyondAscii(text)) {
        return toLower(text).find(lowered) != std::string::npos;
    }
    const auto fold = [](char ch) { return ch >= 'A' && ch <= 'Z' ? static_cast<char>(ch - 'A' + 'a') : ch; };
    if (std::none_of(text.begin(), text.end(), [](char ch) { return ch >= 'A' && ch <= 'Z'; })) {
        return text.find(lowered) != std::string_view::npos;
    }
    return std::search(text.begin(), text.end(), lowered.begin(), lowered.end(), [&](char a, char b) {
               return fold(a) == b;
           }) != text.end();
}

bool isPunctuation(UChar32 c)
{
    switch (u_charType(c)) {
    case U_CONNECTOR_PUNCTUATION:
    case U_DASH_PUNCTUATION:
    case U_START_PUNCTUATION:
    case U_END_PUNCTUATION:
    case U_INITIAL_PUNCTUATION:
    case U_FINAL_PUNCTUATION:
    case U_OTHER_PUNCTUATION:
        return true;
    default:
        return false;
    }
}

std::string trimPunctuation(std::string_view s)
{
    return toUtf8(trimBy(toUnicode(s), isPunctuation));
}

namespace {

// Code units that always form a grapheme cluster of their own: controls except CR (CR LF is one
// cluster), printable ASCII, general punctuation without the joiners and format characters,
// CJK symbols, kana and ideographs without their combining marks, fullwidth forms.
bool standsAlone(char16_t c)
{
    return (c < 0x80 && c != 0x0D) || (c >= 0x2010 && c <= 0x2027) || (c >= 0x2030 && c <= 0x205E) ||
           (c >= 0x3000 && c <= 0x3029) || (c >= 0x3030 && c <= 0x303F) || (c >= 0x3041 && c <= 0x3096) ||
           (c >= 0x30A1 && c <= 0x30FA) || (c >= 0x3400 && c <= 0x4DBF) || (c >= 0x4E00 && c <= 0x9FFF) ||
           (c >= 0xFF01 && c <= 0xFF5E);
}

} // namespace

std::size_t graphemeCount(const icu::UnicodeString& s)
{
    if (s.isEmpty()) {
        return 0;
    }
    // Most chat text is ASCII and CJK: count units, and only ask the break iterator when a unit
    // might join its neighbour.
    const char16_t* p = s.getBuffer();
    const int32_t n = s.length();
    int32_t i = 0;
    while (i < n && standsAlone(p[i])) {
        ++i;
    }
    if (i == n) {
        return static_cast<std::size_t>(n);
    }
    icu::BreakIterator& bi = characterIterator();
    bi.setText(s);
    std::size_t count = 0;
    bi.first();
    while (bi.next() != icu::BreakIterator::DONE) {
        ++count;
    }
    return count;
}

std::size_t graphemeCount(std::string_view s)
{
    return graphemeCount(toUnicode(s));
}

std::string graphemePrefix(std::string_view s, std::size_t n)
{
    // Look at a growing window of the text only: a preview of a megabyte-long message costs what
    // its first characters cost.
    std::size_t window = n * 8 + 64;
    while (window < s.size()) {
        std::size_t cut = window;
        while (cut > 0 && (static_cast<unsigned char>(s[cut]) & 0xC0) == 0x80) {
            --cut; // never inside a UTF-8 sequence
        }
        const std::string_view head = s.substr(0, cut);
        // One cluster more than asked for proves the n-th one is complete within the window.
        if (graphemeCount(head) > n) {
            return graphemeSubstring(head, 0, n);
        }
        window *= 4;
    }
    return graphemeSubstring(s, 0, n);
}

std::string graphemeSubstring(std::string_view s, std::size_t start, std::size_t count)
{
    const icu::UnicodeString u = toUnicode(s);
    icu::BreakIterator& bi = characterIterator();
    const int32_t from = clusterOffset(bi, u, start);
    const bool toEnd = count > SIZE_MAX - start;
    const int32_t to = count == 0 ? from : toEnd ? u.length() : clusterOffset(bi, u, start + count);
    return toUtf8(u, from, to - from);
}

} // namespace tavrix::text
