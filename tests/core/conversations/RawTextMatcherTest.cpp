#include <random>

#include <gtest/gtest.h>
#include <unicode/utf8.h>

#include "core/conversations/RawTextMatcher.h"
#include "core/text/Text.h"

namespace tavrix::conversations {
namespace {

// How a writer puts a character of a JSON string on disk.
enum class Form
{
    literal,
    escapeNonAscii,
    escapeNonAsciiUpperHex,
    escapeAll,
    alternate,
    slashEscaped
};

std::string escaped(char32_t c, bool upperHex)
{
    const auto unit = [upperHex](unsigned u) {
        char buf[8];
        std::snprintf(buf, sizeof buf, upperHex ? "\\u%04X" : "\\u%04x", u);
        return std::string(buf);
    };
    if (c > 0xFFFF) {
        return unit(0xD800 + ((c - 0x10000) >> 10)) + unit(0xDC00 + ((c - 0x10000) & 0x3FF));
    }
    return unit(c);
}

std::string literal(char32_t c)
{
    switch (c) {
    case '"':
        return "\\\"";
    case '\\':
        return "\\\\";
    case '\n':
        return "\\n";
    case '\r':
        return "\\r";
    case '\t':
        return "\\t";
    default:
        break;
    }
    if (c < 0x20) {
        return escaped(c, false);
    }
    std::string out;
    char buf[4];
    int32_t n = 0;
    U8_APPEND_UNSAFE(buf, n, static_cast<UChar32>(c));
    out.append(buf, static_cast<std::size_t>(n));
    return out;
}

std::u32string codePoints(std::string_view utf8)
{
    std::u32string out;
    const auto* p = reinterpret_cast<const uint8_t*>(utf8.data());
    const auto length = static_cast<int32_t>(utf8.size());
    for (int32_t i = 0; i < length;) {
        UChar32 c = 0;
        U8_NEXT(p, i, length, c);
        out.push_back(static_cast<char32_t>(c));
    }
    return out;
}

// `text` as a JSON line holding it, each character written by `pick(index, character)`.
template <class Pick> std::string lineWith(std::string_view text, Pick pick)
{
    std::string body;
    const std::u32string chars = codePoints(text);
    for (std::size_t i = 0; i < chars.size(); ++i) {
        body += pick(i, chars[i]);
    }
    return R"({"type":"user","message":{"content":")" + body + R"("}})";
}

std::string encode(std::string_view text, Form form)
{
    return lineWith(text, [form](std::size_t i, char32_t c) {
        const bool quotedOrControl = c < 0x20 || c == '"' || c == '\\';
        switch (form) {
        case Form::literal:
            return literal(c);
        case Form::escapeNonAscii:
            return c >= 0x80 ? escaped(c, false) : literal(c);
        case Form::escapeNonAsciiUpperHex:
            return c >= 0x80 ? escaped(c, true) : literal(c);
        case Form::escapeAll:
            return quotedOrControl ? literal(c) : escaped(c, false);
        case Form::alternate:
            return i % 2 == 0 || quotedOrControl ? literal(c) : escaped(c, i % 4 == 1);
        case Form::slashEscaped:
            return c == '/' ? std::string("\\/") : literal(c);
        }
        return literal(c);
    });
}

constexpr Form kForms[] = {Form::literal,
                           Form::escapeNonAscii,
                           Form::escapeNonAsciiUpperHex,
                           Form::escapeAll,
                           Form::alternate,
                           Form::slashEscaped};

struct Case
{
    const char* text;  // a message's text
    const char* query; // as typed; looked for lower-cased
    bool found;        // whether the lower-cased text holds it (checked against containsLowered)
};

// Cases that a filter over raw bytes could miss: case, escapes, characters that lower-case to
// ASCII, queries that run into an escape.
const Case kCases[] = {
    {"Deploy KUBERNETES now", "kubernetes", true},
    {"Deploy KUBERNETES now", "Kubernetes Now", true},
    {"\u212Aubernetes (Kelvin sign)", "kubernetes", true},
    {"X\u0130", "xi", true}, // İ lowers to i and a combining dot
    {"\u0130stanbul", "stanbul", true},
    {"Istanbul", "\u0131stanbul", false}, // a dotless i is no lower-case I
    {"STRA\u1E9EE", "stra\u00dfe", true}, // ẞ lowers to ß
    {"Caf\u00c9 CR\u00c8ME", "caf\u00e9 cr\u00e8me", true},
    {"\u039F\u0394\u03A5\u03A3\u03A3\u0395\u03A5\u03A3", "\u03c3\u03c3\u03b5\u03c5\u03c2", true}, // final sigma
    {"明天下午3点开评审会", "评审", true},
    {"明天下午3点开评审会", "3点开", true},
    {"明天下午3点开评审会", "评审会议", false},
    {"好的👍收到", "👍收", true},
    {"Deploy到生产环境", "deploy到生产", true},
    {"say \"hi\" there", "hi\" there", true},
    {"C:\\Users\\Me\\notes", "users\\me", true},
    {"a/b/c path", "b/c pa", true},
    {"line one\nline two", "one\nline", true},
    {"tab\there", "tab\th", true},
    {"literal \\u4e2d here", "\\u4e2d", true},
    {"\uFF21\uFF22\uFF23 fullwidth", "\uff41\uff42\uff43", true},
    {"bad quantity: {item}", "bad quantity", true},
    {"bad quantity: {item}", "bad quantities", false},
    {"x", "xy", false},
};

TEST(RawTextMatcherTest, NeverMissesWhatTheDecodedTextHolds)
{
    for (const Case& c : kCases) {
        const std::string query = text::toLower(c.query);
        SCOPED_TRACE(std::string(c.text) + " / " + query);
        ASSERT_EQ(text::containsLowered(c.text, query), c.found);
        const auto matcher = RawTextMatcher::forQuery(query);
        if (!matcher) {
            continue; // nothing to look for in raw bytes: the search decodes every file
        }
        for (const Form form : kForms) {
            const std::string line = encode(c.text, form);
            SCOPED_TRACE(line);
            const std::size_t at = matcher->find(line, 0, line.size());
            if (c.found) {
                EXPECT_NE(at, std::string::npos);
            } else if (form == Form::literal) {
                EXPECT_EQ(at, std::string::npos); // a filter, not a yes to everything
            }
        }
    }
}

TEST(RawTextMatcherTest, WhatIsLookedFor)
{
    struct Anchor
    {
        const char* query;
        std::u32string anchor; // empty: nothing
    };
    const Anchor anchors[] = {
        {"kubernetes", U"bernetes"},                    // k has two more forms to test for (K, the Kelvin sign)
        {"bad quantity", U"quantity"},                  // from the rarest-looking character on
        {"caf\u00e9 cr\u00e8me", U"\u00e9 cr\u00e8me"}, // é is rarer than c, even with É to test for
        {"\u03c3\u03c3\u03b5\u03c5\u03c2", U"\u03c3\u03c3\u03b5\u03c5\u03c2"}, // ς and σ both come from Σ
        {"i\u0307x", U"x"}, // the dot only comes out of İ along with the i
        {"\"\\/", U""},     // only escapes
        {"评审会", U"评审会"},
        {"Upper", U""}, // not lower-cased
    };
    for (const Anchor& a : anchors) {
        SCOPED_TRACE(a.query);
        const auto matcher = RawTextMatcher::forQuery(a.query);
        EXPECT_EQ(matcher ? matcher->anchor() : std::u32string(), a.anchor);
    }
}

// Random texts of awkward characters, each written in a random form, and lower-cased pieces of
// them as queries: what the decoded text holds is always found in the bytes.
TEST(RawTextMatcherTest, RandomTextsAndForms)
{
    const char* const pieces[] = {"a",      "K",      "k", "\u212A", "i",      "I",      "\u0130", "\u0307",
                                  "\u00df", "\u1E9E", "e", "\u00e9", "\u00c9", "\u03a3", "\u03c3", "中",
                                  "文",     "👍",      " ", "\"",     "\\",     "/",      "\n",     "u",
                                  "0",      "4",      "d", "\t",     "Q",      "z",      "。"};
    std::mt19937 rng(7);
    for (int round = 0; round < 4000; ++round) {
        std::string textValue;
        const int n = 1 + static_cast<int>(rng() % 12);
        for (int k = 0; k < n; ++k) {
            textValue += pieces[rng() % std::size(pieces)];
        }
        const std::u32string chars = codePoints(textValue);
        const std::size_t from = rng() % chars.size();
        const std::size_t count = 1 + rng() % (chars.size() - from);
        std::string piece;
        for (std::size_t k = from; k < from + count; ++k) {
            piece += literal(chars[k]) == "\\\"" ? std::string("\"") : "";
            if (chars[k] != '"') {
                char buf[4];
                int32_t len = 0;
                U8_APPEND_UNSAFE(buf, len, static_cast<UChar32>(chars[k]));
                piece.append(buf, static_cast<std::size_t>(len));
            }
        }
        const std::string query = text::toLower(piece);
        const auto matcher = RawTextMatcher::forQuery(query);
        if (!matcher || !text::containsLowered(textValue, query)) {
            continue;
        }
        const std::string line = lineWith(textValue, [&](std::size_t, char32_t c) {
            const bool quotedOrControl = c < 0x20 || c == '"' || c == '\\';
            return rng() % 2 == 0 || quotedOrControl ? literal(c) : escaped(c, rng() % 2 == 0);
        });
        SCOPED_TRACE(line + " / " + query);
        ASSERT_NE(matcher->find(line, 0, line.size()), std::string::npos);
        // In a window that starts late, only what begins inside counts.
        EXPECT_EQ(matcher->find(line, line.size(), line.size()), std::string::npos);
    }
}

} // namespace
} // namespace tavrix::conversations
