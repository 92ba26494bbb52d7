#pragma once

#include <optional>
#include <string_view>

#include <unicode/unistr.h>

// Small UTF-16 helpers shared by the parser's rules.
namespace tavrix::parser {

inline std::u16string_view view(const icu::UnicodeString& s)
{
    if (s.length() == 0) {
        return {};
    }
    return {s.getBuffer(), static_cast<std::size_t>(s.length())};
}

inline bool contains(const icu::UnicodeString& s, std::u16string_view word)
{
    return view(s).find(word) != std::u16string_view::npos;
}

inline bool contains(const icu::UnicodeString& s, char16_t c)
{
    return view(s).find(c) != std::u16string_view::npos;
}

inline icu::UnicodeString ustr(std::u16string_view w)
{
    return icu::UnicodeString(w.data(), static_cast<int32_t>(w.size()));
}

// Every literal occurrence of `piece` removed.
icu::UnicodeString removeAll(const icu::UnicodeString& s, const icu::UnicodeString& piece);

// White space and line breaks, and the characters of `extra`, removed at both ends.
icu::UnicodeString trimWith(const icu::UnicodeString& s, std::u16string_view extra);

// Whole text an optional sign and ASCII digits that fit 64 bits.
std::optional<long long> parseInteger(std::u16string_view s);

// ASCII case-insensitive substring test for an all-lower-case ASCII needle.
bool containsAsciiNoCase(std::u16string_view haystack, std::u16string_view lowerNeedle);
// Where that needle first occurs, or npos.
std::size_t findAsciiNoCase(std::u16string_view haystack, std::u16string_view lowerNeedle);

// The lower-cased text has a run of three ASCII letters ("[a-z]{3,}" after lower-casing).
bool hasAsciiLetterRun(std::u16string_view s, int run);

} // namespace tavrix::parser
