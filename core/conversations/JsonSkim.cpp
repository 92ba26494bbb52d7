#include "core/conversations/JsonSkim.h"

#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace tavrix::conversations {

namespace {

bool isSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

} // namespace

void JsonSkim::spaces()
{
    while (m_at < m_text.size() && isSpace(m_text[m_at])) {
        ++m_at;
    }
}

char JsonSkim::peek()
{
    spaces();
    return m_at < m_text.size() ? m_text[m_at] : '\0';
}

bool JsonSkim::stepOverString()
{
    // The closing quote is the first one after an even number of backslashes.
    std::size_t from = m_at + 1;
    while (true) {
        const void* q = std::memchr(m_text.data() + from, '"', m_text.size() - from);
        if (!q) {
            return fail();
        }
        const auto at = static_cast<std::size_t>(static_cast<const char*>(q) - m_text.data());
        std::size_t backslashes = 0;
        while (at - backslashes > from && m_text[at - backslashes - 1] == '\\') {
            ++backslashes;
        }
        if (backslashes % 2 == 0) {
            m_at = at + 1;
            return true;
        }
        from = at + 1;
    }
}

bool JsonSkim::stepOverContainer(int depth)
{
    while (m_at < m_text.size()) {
        const char c = m_text[m_at];
        if (c == '"') {
            if (!stepOverString()) {
                return false;
            }
            continue;
        }
        ++m_at;
        if (c == '{' || c == '[') {
            ++depth;
        } else if (c == '}' || c == ']') {
            if (--depth == 0) {
                return true;
            }
        }
    }
    return fail();
}

bool JsonSkim::skip()
{
    if (m_failed) {
        return false;
    }
    const char c = peek();
    if (c == '"') {
        return stepOverString();
    }
    if (c == '{' || c == '[') {
        return stepOverContainer(0);
    }
    // A number or a literal: up to the next delimiter.
    const std::size_t start = m_at;
    while (m_at < m_text.size()) {
        const char d = m_text[m_at];
        if (d == ',' || d == '}' || d == ']' || isSpace(d)) {
            break;
        }
        ++m_at;
    }
    return m_at > start ? true : fail();
}

bool JsonSkim::string(std::string_view& value)
{
    if (m_failed || peek() != '"') {
        return fail();
    }
    const std::size_t open = m_at;
    if (!stepOverString()) {
        return false;
    }
    value = m_text.substr(open + 1, m_at - open - 2);
    return value.find('\\') == std::string_view::npos ? true : fail();
}

bool JsonSkim::enter()
{
    if (m_failed) {
        return false;
    }
    const char c = peek();
    if (c != '{' && c != '[') {
        return fail();
    }
    ++m_at;
    m_first = true;
    return true;
}

bool JsonSkim::element()
{
    if (m_failed) {
        return false;
    }
    const char c = peek();
    if (c == ']') {
        ++m_at;
        m_first = false;
        return false;
    }
    if (!m_first) {
        if (c != ',') {
            return fail();
        }
        ++m_at;
    }
    m_first = false;
    return peek() != '\0' ? true : fail();
}

bool JsonSkim::key(std::string_view& name)
{
    if (m_failed) {
        return false;
    }
    const char c = peek();
    if (c == '}') {
        ++m_at;
        m_first = false;
        return false;
    }
    if (!m_first) {
        if (c != ',') {
            return fail();
        }
        ++m_at;
    }
    m_first = false;
    if (!string(name)) {
        return false;
    }
    if (peek() != ':') {
        return fail();
    }
    ++m_at;
    return true;
}

bool JsonSkim::leave()
{
    m_first = false;
    return !m_failed && stepOverContainer(1);
}

namespace {

// Bit i of each mask is byte i of a 64-byte block.
struct BlockMasks
{
    std::uint64_t quote = 0, backslash = 0, bracket = 0, comma = 0;
};

BlockMasks classify(const char* block)
{
    BlockMasks m;
#if defined(__SSE2__)
    for (int part = 0; part < 4; ++part) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block + 16 * part));
        const auto mask = [&](char c) {
            return static_cast<std::uint64_t>(static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_set1_epi8(c)))));
        };
        const int shift = 16 * part;
        m.quote |= mask('"') << shift;
        m.backslash |= mask('\\') << shift;
        m.bracket |= (mask('{') | mask('}') | mask('[') | mask(']')) << shift;
        m.comma |= mask(',') << shift;
    }
#else
    for (int i = 0; i < 64; ++i) {
        const std::uint64_t bit = std::uint64_t{1} << i;
        const char c = block[i];
        m.quote |= c == '"' ? bit : 0;
        m.backslash |= c == '\\' ? bit : 0;
        m.bracket |= (c == '{' || c == '}' || c == '[' || c == ']') ? bit : 0;
        m.comma |= c == ',' ? bit : 0;
    }
#endif
    return m;
}

std::uint64_t prefixXor(std::uint64_t x)
{
    x ^= x << 1;
    x ^= x << 2;
    x ^= x << 4;
    x ^= x << 8;
    x ^= x << 16;
    x ^= x << 32;
    return x;
}

// The characters escaped by a backslash: the one after each backslash run of odd length
// (`carry`: the previous block ended in such a run).
std::uint64_t escapedBy(std::uint64_t backslash, std::uint64_t& carry)
{
    backslash &= ~carry;
    const std::uint64_t followsEscape = backslash << 1 | carry;
    constexpr std::uint64_t kEvenBits = 0x5555555555555555ULL;
    const std::uint64_t oddStarts = backslash & ~kEvenBits & ~followsEscape;
    std::uint64_t evenStarts = 0;
    carry = __builtin_add_overflow(oddStarts, backslash, &evenStarts) ? 1 : 0;
    const std::uint64_t invert = evenStarts << 1;
    return (kEvenBits ^ invert) & followsEscape;
}

bool isSpaceChar(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

} // namespace

std::optional<std::vector<std::pair<std::size_t, std::size_t>>> splitTopLevelArray(std::string_view s)
{
    std::size_t open = 0;
    while (open < s.size() && isSpaceChar(s[open])) {
        ++open;
    }
    if (open == s.size() || s[open] != '[') {
        return std::nullopt;
    }
    std::vector<std::pair<std::size_t, std::size_t>> out;
    std::size_t begin = open + 1; // of the element being read
    const auto addElement = [&](std::size_t end) {
        std::size_t b = begin;
        while (b < end && isSpaceChar(s[b])) {
            ++b;
        }
        while (end > b && isSpaceChar(s[end - 1])) {
            --end;
        }
        if (end == b) {
            return false;
        }
        out.emplace_back(b, end - b);
        return true;
    };
    // Blocks from the one holding the opening bracket; bits before it are dropped.
    const std::size_t first = open / 64 * 64;
    std::uint64_t escapeCarry = 0;
    std::uint64_t inStringCarry = 0; // all ones while a string runs on into the next block
    long depth = 0;
    char last[64];
    for (std::size_t at = first; at < s.size(); at += 64) {
        const char* block = s.data() + at;
        if (s.size() - at < 64) {
            std::memset(last, ' ', sizeof last);
            std::memcpy(last, block, s.size() - at);
            block = last;
        }
        BlockMasks m = classify(block);
        const std::uint64_t quotes = m.quote & ~escapedBy(m.backslash, escapeCarry);
        const std::uint64_t inString = prefixXor(quotes) ^ inStringCarry;
        inStringCarry = static_cast<std::uint64_t>(static_cast<std::int64_t>(inString) >> 63);
        std::uint64_t brackets = m.bracket & ~inString;
        std::uint64_t commas = m.comma & ~inString;
        if (at == first) {
            const unsigned skip = static_cast<unsigned>(open - at) + 1; // up to the opening bracket
            const std::uint64_t keep = skip >= 64 ? 0 : ~std::uint64_t{0} << skip;
            brackets &= keep;
            commas &= keep;
        }
        while (true) {
            // Commas inside nested values do not matter: only brackets are looked at then.
            const std::uint64_t candidates = depth > 0 ? brackets : (brackets | commas);
            if (!candidates) {
                break;
            }
            const int bit = __builtin_ctzll(candidates);
            const std::uint64_t through = bit == 63 ? ~std::uint64_t{0} : (std::uint64_t{2} << bit) - 1;
            brackets &= ~through;
            commas &= ~through;
            const std::size_t pos = at + static_cast<std::size_t>(bit);
            const char c = s[pos];
            if (c == '{' || c == '[') {
                ++depth;
            } else if ((c == '}' || c == ']') && depth > 0) {
                --depth;
            } else if (c == ',') {
                if (!addElement(pos)) {
                    return std::nullopt;
                }
                begin = pos + 1;
            } else if (c == '}') {
                return std::nullopt; // a brace closing the array
            } else {
                // The array's closing bracket: an empty last element only in "[]".
                if (!addElement(pos) && !out.empty()) {
                    return std::nullopt;
                }
                for (std::size_t rest = pos + 1; rest < s.size(); ++rest) {
                    if (!isSpaceChar(s[rest])) {
                        return std::nullopt;
                    }
                }
                return out;
            }
        }
    }
    return std::nullopt; // no closing bracket (or a string that never ends)
}

} // namespace tavrix::conversations
