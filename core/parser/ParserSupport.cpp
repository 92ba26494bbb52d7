/*
 * Works on UTF-16 text for the parser's rules: cutting and trimming ICU strings, reading integers
 * strictly, and matching ASCII without regard to case. The functions share no state and leave
 * their inputs unchanged. Trimming steps by whole code points, while the number, search and
 * letter-run loops go by single 16-bit units.
 */
#include "core/parser/ParserSupport.h"

#include <limits>

#include <unicode/uchar.h>

namespace tavrix::parser {

icu::UnicodeString removeAll(const icu::UnicodeString& s, const icu::UnicodeString& piece)
{
    if (piece.isEmpty() || s.indexOf(piece) < 0) {
        return s;
    }
    // One pass only: removing "ab" from "aabb" leaves "ab", as a match formed by the removal is
    // not looked for again.
    icu::UnicodeString out(s);
    out.findAndReplace(piece, icu::UnicodeString());
    return out;
}

icu::UnicodeString trimWith(const icu::UnicodeString& s, std::u16string_view extra)
{
    const auto strip = [extra](UChar32 c) {
        // The range check comes before the cast, which would otherwise cut U+1F600 down to the
        // unrelated unit 0xF600.
        return u_hasBinaryProperty(c, UCHAR_WHITE_SPACE) != 0 ||
               (c <= 0xFFFF && extra.find(static_cast<char16_t>(c)) != std::u16string_view::npos);
    };
    int32_t start = 0;
    int32_t end = s.length();
    while (start < end && strip(s.char32At(start))) {
        start = s.moveIndex32(start, 1);
    }
    // Stops at `start`, so text made up only of strippable characters gives an empty string.
    while (end > start) {
        const int32_t last = s.moveIndex32(end, -1);
        if (!strip(s.char32At(last))) {
            break;
        }
        end = last;
    }
    return icu::UnicodeString(s, start, end - start);
}

std::optional<long long> parseInteger(std::u16string_view s)
{
    std::size_t i = 0;
    bool negative = false;
    if (i < s.size() && (s[i] == u'+' || s[i] == u'-')) {
        negative = s[i] == u'-';
        ++i;
    }
    // Empty text or a lone sign is not a number.
    if (i == s.size()) {
        return std::nullopt;
    }
    unsigned long long v = 0;
    // The negative range reaches one further, to a magnitude of 9223372036854775808.
    const unsigned long long limit = negative
                                         ? static_cast<unsigned long long>(std::numeric_limits<long long>::max()) + 1
                                         : static_cast<unsigned long long>(std::numeric_limits<long long>::max());
    for (; i < s.size(); ++i) {
        if (s[i] < u'0' || s[i] > u'9') {
            return std::nullopt;
        }
        const unsigned d = s[i] - u'0';
        // Tested before multiplying, so `v` never exceeds `limit`: after 922337203685477580, a
        // positive number may take 7 but not 8.
        if (v > (limit - d) / 10) {
            return std::nullopt;
        }
        v = v * 10 + d;
    }
    if (negative) {
        // The minimum has no positive counterpart in `long long`, so it can't be made by negation.
        return v == limit ? std::numeric_limits<long long>::min() : -static_cast<long long>(v);
    }
    return static_cast<long long>(v);
}

bool containsAsciiNoCase(std::u16string_view haystack, std::u16string_view lowerNeedle)
{
    return findAsciiNoCase(haystack, lowerNeedle) != std::u16string_view::npos;
}

std::size_t findAsciiNoCase(std::u16string_view haystack, std::u16string_view lowerNeedle)
{
    // An empty needle matches at 0, even in empty text.
    if (lowerNeedle.empty()) {
        return 0;
    }
    if (haystack.size() < lowerNeedle.size()) {
        return std::u16string_view::npos;
    }
    // Only the haystack is folded; a needle with a capital letter never matches.
    const auto lower = [](char16_t c) { return (c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c + 32) : c; };
    for (std::size_t i = 0; i + lowerNeedle.size() <= haystack.size(); ++i) {
        std::size_t k = 0;
        while (k < lowerNeedle.size() && lower(haystack[i + k]) == lowerNeedle[k]) {
            ++k;
        }
        if (k == lowerNeedle.size()) {
            return i;
        }
    }
    return std::u16string_view::npos;
}

bool hasAsciiLetterRun(std::u16string_view s, int run)
{
    int n = 0;
    for (const char16_t c : s) {
        // U+212A KELVIN SIGN lower-cases to an ASCII "k".
        const bool letter = (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || c == u'\u212A';
        // Any other character restarts the count: "ab1cd" has no run of 3.
        n = letter ? n + 1 : 0;
        if (n >= run) {
            return true;
        }
    }
    return false;
}

} // namespace tavrix::parser
