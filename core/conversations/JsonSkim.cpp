#include "core/conversations/JsonSkim.h"

#include <cstdint>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace tavrix::conversations {

namespace {

bool isSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// Bit i of each mask is byte i of a 64-byte block.
struct BlockMasks
{
    std::uint64_t quote = 0, backslash = 0, open = 0, close = 0, comma = 0;
};

#if defined(__x86_64__)
BlockMasks classifySSE2(const char* block)
{
    BlockMasks m;
    for (int part = 0; part < 4; ++part) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block + std::ptrdiff_t{16} * part));
        const auto mask = [&](__m128i x) {
            return static_cast<std::uint64_t>(static_cast<std::uint32_t>(_mm_movemask_epi8(x)));
        };
        // '[' and ']' are '{' and '}' without the 0x20 bit.
        const __m128i folded = _mm_or_si128(v, _mm_set1_epi8(0x20));
        const int shift = 16 * part;
        m.quote |= mask(_mm_cmpeq_epi8(v, _mm_set1_epi8('"'))) << shift;
        m.backslash |= mask(_mm_cmpeq_epi8(v, _mm_set1_epi8('\\'))) << shift;
        m.open |= mask(_mm_cmpeq_epi8(folded, _mm_set1_epi8('{'))) << shift;
        m.close |= mask(_mm_cmpeq_epi8(folded, _mm_set1_epi8('}'))) << shift;
        m.comma |= mask(_mm_cmpeq_epi8(v, _mm_set1_epi8(','))) << shift;
    }
    return m;
}

__attribute__((target("avx2"))) std::uint64_t bitsOf(__m256i x)
{
    return static_cast<std::uint64_t>(static_cast<std::uint32_t>(_mm256_movemask_epi8(x)));
}

__attribute__((target("avx2"))) BlockMasks classifyAVX2(const char* block)
{
    BlockMasks m;
    for (int part = 0; part < 2; ++part) {
        const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(block + std::ptrdiff_t{32} * part));
        const __m256i folded = _mm256_or_si256(v, _mm256_set1_epi8(0x20));
        const int shift = 32 * part;
        m.quote |= bitsOf(_mm256_cmpeq_epi8(v, _mm256_set1_epi8('"'))) << shift;
        m.backslash |= bitsOf(_mm256_cmpeq_epi8(v, _mm256_set1_epi8('\\'))) << shift;
        m.open |= bitsOf(_mm256_cmpeq_epi8(folded, _mm256_set1_epi8('{'))) << shift;
        m.close |= bitsOf(_mm256_cmpeq_epi8(folded, _mm256_set1_epi8('}'))) << shift;
        m.comma |= bitsOf(_mm256_cmpeq_epi8(v, _mm256_set1_epi8(','))) << shift;
    }
    return m;
}

BlockMasks classify(const char* block)
{
    static const bool avx2 = __builtin_cpu_supports("avx2");
    return avx2 ? classifyAVX2(block) : classifySSE2(block);
}
#else
BlockMasks classify(const char* block)
{
    BlockMasks m;
    for (int i = 0; i < 64; ++i) {
        const std::uint64_t bit = std::uint64_t{1} << i;
        const char c = block[i];
        m.quote |= c == '"' ? bit : 0;
        m.backslash |= c == '\\' ? bit : 0;
        m.open |= (c == '{' || c == '[') ? bit : 0;
        m.close |= (c == '}' || c == ']') ? bit : 0;
        m.comma |= c == ',' ? bit : 0;
    }
    return m;
}
#endif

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

// The 64 bytes at `at` (less at the end: the rest reads as spaces, which no mask marks).
const char* blockAt(std::string_view s, std::size_t at, char (&tail)[64])
{
    if (s.size() - at >= 64) {
        return s.data() + at;
    }
    std::memset(tail, ' ', sizeof tail);
    std::memcpy(tail, s.data() + at, s.size() - at);
    return tail;
}

// Whether the quote at `pos` of a string's text `s` ends it: no backslash escapes it (an odd run
// of them before it). Each run is counted once, by the quote it stands before.
bool endsString(std::string_view s, std::size_t pos)
{
    std::size_t k = pos;
    while (k > 0 && s[k - 1] == '\\') {
        --k;
    }
    return (pos - k) % 2 == 0;
}

// The first quote of `quotes` (bit i: the byte at `at` + i) that ends the string, or npos.
std::size_t firstEnding(std::string_view s, std::size_t at, std::uint64_t quotes)
{
    while (quotes) {
        const std::size_t pos = at + static_cast<std::size_t>(__builtin_ctzll(quotes));
        if (endsString(s, pos)) {
            return pos;
        }
        quotes &= quotes - 1;
    }
    return std::string_view::npos;
}

// The string's end from `at` on, a byte at a time (the last bytes, or no vector instructions).
std::size_t closingQuoteFrom(std::string_view s, std::size_t at)
{
    while (at < s.size()) {
        const void* q = std::memchr(s.data() + at, '"', s.size() - at);
        if (!q) {
            return std::string_view::npos;
        }
        const auto pos = static_cast<std::size_t>(static_cast<const char*>(q) - s.data());
        if (endsString(s, pos)) {
            return pos;
        }
        at = pos + 1;
    }
    return std::string_view::npos;
}

// The long strings (tool output, file contents) are most of a skim, and quotes escaped by one
// backslash are common in them (code): a quote with no backslash just before ends the string, one
// with exactly one does not, and only a quote after two or more has its run counted. No block
// waits for another's arithmetic, only for the backslashes the previous one ended with.
std::size_t firstEndingInBlock(std::string_view s,
                               std::size_t at,
                               std::uint64_t quotes,
                               std::uint64_t backslashes,
                               std::uint64_t previousBackslashes)
{
    const std::uint64_t afterOne = backslashes << 1 | previousBackslashes >> 63;
    const std::uint64_t afterTwo = backslashes << 2 | previousBackslashes >> 62;
    if (quotes & afterOne & afterTwo) {
        return firstEnding(s, at, quotes);
    }
    const std::uint64_t ending = quotes & ~afterOne;
    return ending ? at + static_cast<std::size_t>(__builtin_ctzll(ending)) : std::string_view::npos;
}

#if defined(__x86_64__)
__attribute__((target("avx512bw"))) std::size_t closingQuoteAVX512(std::string_view s)
{
    const __m512i q = _mm512_set1_epi8('"');
    const __m512i b = _mm512_set1_epi8('\\');
    std::uint64_t previous = 0; // the opening quote is no backslash
    std::size_t at = 0;
    for (; at + 64 <= s.size(); at += 64) {
        const __m512i v = _mm512_loadu_si512(s.data() + at);
        const std::uint64_t quotes = _mm512_cmpeq_epi8_mask(v, q);
        const std::uint64_t backslashes = _mm512_cmpeq_epi8_mask(v, b);
        if (quotes) {
            if (const std::size_t end = firstEndingInBlock(s, at, quotes, backslashes, previous);
                end != std::string_view::npos) {
                return end;
            }
        }
        previous = backslashes;
    }
    return closingQuoteFrom(s, at);
}

__attribute__((target("avx2"))) std::size_t closingQuoteAVX2(std::string_view s)
{
    const __m256i q = _mm256_set1_epi8('"');
    const __m256i b = _mm256_set1_epi8('\\');
    std::uint64_t previous = 0;
    std::size_t at = 0;
    for (; at + 64 <= s.size(); at += 64) {
        const __m256i lo = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s.data() + at));
        const __m256i hi = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s.data() + at + 32));
        const std::uint64_t quotes = bitsOf(_mm256_cmpeq_epi8(lo, q)) | bitsOf(_mm256_cmpeq_epi8(hi, q)) << 32;
        const std::uint64_t backslashes = bitsOf(_mm256_cmpeq_epi8(lo, b)) | bitsOf(_mm256_cmpeq_epi8(hi, b)) << 32;
        if (quotes) {
            if (const std::size_t end = firstEndingInBlock(s, at, quotes, backslashes, previous);
                end != std::string_view::npos) {
                return end;
            }
        }
        previous = backslashes;
    }
    return closingQuoteFrom(s, at);
}
#endif

// Offset of the quote that ends a string whose text is the start of `s` (the opening quote just
// before it), or npos.
std::size_t closingQuote(std::string_view s)
{
#if defined(__x86_64__)
    static const int level = __builtin_cpu_supports("avx512bw") ? 2 : __builtin_cpu_supports("avx2") ? 1 : 0;
    if (level == 2) {
        return closingQuoteAVX512(s);
    }
    if (level == 1) {
        return closingQuoteAVX2(s);
    }
#endif
    return closingQuoteFrom(s, 0);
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
    const std::size_t from = m_at + 1;
    const std::size_t end = closingQuote(m_text.substr(from));
    if (end == std::string_view::npos) {
        return fail();
    }
    m_at = from + end + 1;
    return true;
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

bool JsonSkim::nextMember(char close)
{
    if (m_failed) {
        return false;
    }
    const char c = peek();
    if (c == close) {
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

bool JsonSkim::element()
{
    return nextMember(']');
}

bool JsonSkim::key(std::string_view& name)
{
    if (!nextMember('}') || !string(name)) {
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

std::optional<ByteRanges> splitTopLevelArray(std::string_view s,
                                             const std::function<void(std::size_t, const ByteRanges&)>& passed)
{
    constexpr std::size_t kReportEvery = std::size_t{1} << 20;
    std::size_t open = 0;
    while (open < s.size() && isSpace(s[open])) {
        ++open;
    }
    if (open == s.size() || s[open] != '[') {
        return std::nullopt;
    }
    ByteRanges out;
    std::size_t begin = open + 1; // of the element being read
    const auto addElement = [&](std::size_t end) {
        std::size_t b = begin;
        while (b < end && isSpace(s[b])) {
            ++b;
        }
        while (end > b && isSpace(s[end - 1])) {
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
    char tail[64];
    for (std::size_t at = first; at < s.size(); at += 64) {
        if (passed && at > first && (at - first) % kReportEvery == 0) {
            passed(at, out);
        }
        const BlockMasks m = classify(blockAt(s, at, tail));
        const std::uint64_t quotes = m.quote & ~escapedBy(m.backslash, escapeCarry);
        const std::uint64_t inString = prefixXor(quotes) ^ inStringCarry;
        inStringCarry = static_cast<std::uint64_t>(static_cast<std::int64_t>(inString) >> 63);
        std::uint64_t opens = m.open & ~inString;
        std::uint64_t closes = m.close & ~inString;
        std::uint64_t commas = m.comma & ~inString;
        if (at == first) {
            const unsigned skip = static_cast<unsigned>(open - at) + 1; // up to the opening bracket
            const std::uint64_t keep = skip >= 64 ? 0 : ~std::uint64_t{0} << skip;
            opens &= keep;
            closes &= keep;
            commas &= keep;
        }
        const auto dropThrough = [&](int bit) {
            const std::uint64_t through = bit == 63 ? ~std::uint64_t{0} : (std::uint64_t{2} << bit) - 1;
            opens &= ~through;
            closes &= ~through;
            commas &= ~through;
        };
        while (true) {
            if (depth > 0) {
                // Inside an element only the depth matters: brackets counted without looking at
                // the bytes, up to the one that closes the element.
                std::uint64_t both = opens | closes;
                int closing = -1;
                while (both) {
                    const int bit = __builtin_ctzll(both);
                    both &= both - 1;
                    depth += static_cast<long>((opens >> bit) & 1) * 2 - 1;
                    if (depth == 0) {
                        closing = bit;
                        break;
                    }
                }
                if (closing < 0) {
                    break; // the element goes on into the next block
                }
                dropThrough(closing);
                continue;
            }
            const std::uint64_t candidates = opens | closes | commas;
            if (!candidates) {
                break;
            }
            const int bit = __builtin_ctzll(candidates);
            dropThrough(bit);
            const std::size_t pos = at + static_cast<std::size_t>(bit);
            const char c = s[pos];
            if (c == '{' || c == '[') {
                depth = 1;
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
                    if (!isSpace(s[rest])) {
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
