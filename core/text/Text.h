#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include <unicode/unistr.h>

namespace tavrix::text {

// UTF-8 <-> UTF-16. Ill-formed UTF-8 becomes U+FFFD, never an error.
icu::UnicodeString toUnicode(std::string_view utf8);
std::string toUtf8(const icu::UnicodeString& s);
std::string toUtf8(const icu::UnicodeString& s, int32_t start, int32_t length);

bool isValidUtf8(std::string_view bytes);
// The text with each ill-formed sequence replaced by U+FFFD; well-formed text comes back as it is.
std::string toValidUtf8(std::string_view bytes);

// White space and line breaks (the Unicode White_Space property: spaces, tabs, CR/LF, U+0085,
// U+2028/2029, ideographic space, ...) removed at both ends.
std::string trim(std::string_view s);
icu::UnicodeString trim(const icu::UnicodeString& s);
bool isBlank(std::string_view s);

// Full Unicode lower-case mapping of the root locale: the same result on every machine,
// whatever the user's locale (no Turkish dotless-i surprises).
std::string toLower(std::string_view s);
icu::UnicodeString toLower(const icu::UnicodeString& s);
// Whether toLower(text) contains `lowered` (a text already lower-cased), without making the
// lower-cased copy when only ASCII letters could change.
bool containsLowered(std::string_view text, std::string_view lowered);

// Punctuation by general category: Pc, Pd, Ps, Pe, Pi, Pf, Po.
bool isPunctuation(UChar32 c);
std::string trimPunctuation(std::string_view s);

// User-perceived characters (extended grapheme clusters).
std::size_t graphemeCount(std::string_view s);
std::size_t graphemeCount(const icu::UnicodeString& s);
// The first `n` grapheme clusters (the whole text when it has fewer).
std::string graphemePrefix(std::string_view s, std::size_t n);
// `count` grapheme clusters starting at cluster `start`; never splits a cluster.
std::string graphemeSubstring(std::string_view s, std::size_t start, std::size_t count);

} // namespace tavrix::text
