#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Where a lower-cased query may lie in a conversation file's bytes as they are on disk, without
// decoding them: a filter that never misses. A message text that holds the query once lower-cased
// (text::containsLowered) holds, within one JSON string of its file, a run of the query's
// characters (its anchor), each written in any of the forms a file can hold it in: as the UTF-8
// of the character or of one that lower-cases to it ("K", "K" and the Kelvin sign for "k", "É"
// for "é"), or as a \uXXXX escape of one (a surrogate pair beyond the BMP), in any mixture. The
// anchor is a run of the query without characters that a file writes with other escapes or that
// a message's text is joined with (quotes, backslashes, slashes, line feeds and other control
// characters), or that only come out of lower-casing along with another (the dot of "i̇").
namespace tavrix::conversations {

class RawTextMatcher
{
  public:
    // Nothing when the query has no such run (or is not lower-cased UTF-8): every file must
    // then be decoded.
    static std::optional<RawTextMatcher> forQuery(std::string_view lowered);

    // The first position in [from, to) where the anchor may begin; bytes up to the end of
    // `bytes` are read to judge one. npos when there is none.
    std::size_t find(std::string_view bytes, std::size_t from, std::size_t to) const;
    // Whether the anchor, in some form, begins at `at`.
    bool matchesAt(std::string_view bytes, std::size_t at) const;

    // The most bytes one occurrence of the anchor takes (every character escaped).
    std::size_t reach() const
    {
        return m_chars.size() * 12;
    }
    // The characters looked for, lower-cased, for tests.
    std::u32string anchor() const;

  private:
    // The code points a text character may have in the file for one anchor character.
    struct Char
    {
        std::vector<char32_t> accepted; // the character itself first
    };

  public:
    // The forms the first anchor character may begin with, as tests at each position: a byte
    // (or'ed with 0x20 when folded) at an offset from it (a probe), each test a set of probes.
    struct Tests
    {
        static constexpr std::size_t kMaxProbes = 16;
        static constexpr std::size_t kMaxTests = 12;
        std::size_t probes = 0;
        std::array<std::uint8_t, kMaxProbes> offsets{};
        std::array<std::uint8_t, kMaxProbes> values{};
        std::array<bool, kMaxProbes> folded{};
        std::size_t tests = 0;
        std::array<std::uint32_t, kMaxTests> probeSets{};
        std::size_t span = 1; // the bytes a test reads from its position

        bool passAt(const unsigned char* p) const;
    };

  private:
    bool accepts(std::size_t index, char32_t c) const;

    std::vector<Char> m_chars;
    Tests m_tests;
};

} // namespace tavrix::conversations
