#include "core/conversations/JsonSkim.h"

#include <array>
#include <cstdint>
#include <cstring>

#include <unicode/uchar.h>
#include <unicode/utf8.h>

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

__attribute__((target("avx512bw"))) BlockMasks classifyAVX512(const char* block)
{
    const __m512i v = _mm512_loadu_si512(block);
    const __m512i folded = _mm512_or_si512(v, _mm512_set1_epi8(0x20));
    BlockMasks m;
    m.quote = _mm512_cmpeq_epi8_mask(v, _mm512_set1_epi8('"'));
    m.backslash = _mm512_cmpeq_epi8_mask(v, _mm512_set1_epi8('\\'));
    m.open = _mm512_cmpeq_epi8_mask(folded, _mm512_set1_epi8('{'));
    m.close = _mm512_cmpeq_epi8_mask(folded, _mm512_set1_epi8('}'));
    m.comma = _mm512_cmpeq_epi8_mask(v, _mm512_set1_epi8(','));
    return m;
}

BlockMasks classify(const char* block)
{
    static const int level = __builtin_cpu_supports("avx512bw") ? 2 : __builtin_cpu_supports("avx2") ? 1 : 0;
    return level == 2 ? classifyAVX512(block) : level == 1 ? classifyAVX2(block) : classifySSE2(block);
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

namespace {

constexpr std::array<signed char, 256> kHexValues = [] {
    std::array<signed char, 256> t{};
    for (int c = 0; c < 256; ++c) {
        t[c] = static_cast<signed char>(c >= '0' && c <= '9'   ? c - '0'
                                        : c >= 'a' && c <= 'f' ? c - 'a' + 10
                                        : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                                               : -1);
    }
    return t;
}();

int hexValue(char c)
{
    return kHexValues[static_cast<unsigned char>(c)];
}

bool isWhiteSpace(UChar32 c)
{
    return u_hasBinaryProperty(c, UCHAR_WHITE_SPACE) != 0;
}

bool endsPlainValue(char c)
{
    return c == ',' || c == '}' || c == ']' || isSpace(c);
}

} // namespace

void JsonCheck::spaces()
{
    while (m_at < m_text.size() && isSpace(m_text[m_at])) {
        ++m_at;
    }
}

char JsonCheck::peek()
{
    spaces();
    return m_at < m_text.size() ? m_text[m_at] : '\0';
}

namespace {

// What a string's check needs of 64 bytes (bit i: byte i).
struct StringMasks
{
    std::uint64_t quote = 0, backslash = 0, control = 0, escapable = 0, u = 0;
};

#if defined(__x86_64__)
#define TAVRIX_EQ512(c) _mm512_cmpeq_epi8_mask(v, _mm512_set1_epi8(c))
__attribute__((target("avx512bw"))) StringMasks stringMasksAVX512(const char* p)
{
    const __m512i v = _mm512_loadu_si512(p);
    StringMasks m;
    m.quote = TAVRIX_EQ512('"');
    m.backslash = TAVRIX_EQ512('\\');
    m.control = _mm512_cmplt_epu8_mask(v, _mm512_set1_epi8(0x20));
    m.u = TAVRIX_EQ512('u');
    m.escapable = m.quote | m.backslash | m.u | TAVRIX_EQ512('/') | TAVRIX_EQ512('b') | TAVRIX_EQ512('f') |
                  TAVRIX_EQ512('n') | TAVRIX_EQ512('r') | TAVRIX_EQ512('t');
    return m;
}
#undef TAVRIX_EQ512

#define TAVRIX_EQ256(c) bitsOf(_mm256_cmpeq_epi8(v, _mm256_set1_epi8(c)))
__attribute__((target("avx2"))) StringMasks stringMasksAVX2(const char* p)
{
    StringMasks m;
    for (int half = 0; half < 2; ++half) {
        const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + std::ptrdiff_t{32} * half));
        const int shift = 32 * half;
        const std::uint64_t quote = TAVRIX_EQ256('"');
        const std::uint64_t backslash = TAVRIX_EQ256('\\');
        const std::uint64_t u = TAVRIX_EQ256('u');
        m.quote |= quote << shift;
        m.backslash |= backslash << shift;
        m.u |= u << shift;
        m.control |= bitsOf(_mm256_cmpeq_epi8(_mm256_min_epu8(v, _mm256_set1_epi8(0x1F)), v)) << shift;
        m.escapable |= (quote | backslash | u | TAVRIX_EQ256('/') | TAVRIX_EQ256('b') | TAVRIX_EQ256('f') |
                        TAVRIX_EQ256('n') | TAVRIX_EQ256('r') | TAVRIX_EQ256('t'))
                       << shift;
    }
    return m;
}
#undef TAVRIX_EQ256
#endif

StringMasks stringMasksScalar(const char* p)
{
    StringMasks m;
    for (int i = 0; i < 64; ++i) {
        const auto c = static_cast<unsigned char>(p[i]);
        const std::uint64_t bit = std::uint64_t{1} << i;
        m.quote |= c == '"' ? bit : 0;
        m.backslash |= c == '\\' ? bit : 0;
        m.control |= c < 0x20 ? bit : 0;
        m.u |= c == 'u' ? bit : 0;
        m.escapable |= std::strchr("\"\\/bfnrtu", c) && c != 0 ? bit : 0;
    }
    return m;
}

using StringMasksFn = StringMasks (*)(const char*);
StringMasksFn stringMasksFn()
{
#if defined(__x86_64__)
    if (__builtin_cpu_supports("avx512bw")) {
        return &stringMasksAVX512;
    }
    if (__builtin_cpu_supports("avx2")) {
        return &stringMasksAVX2;
    }
#endif
    return &stringMasksScalar;
}

// The escape at `pos` (a backslash) checked and decoded; its length, or 0 when it is not one the
// parser reads the same way.
std::size_t escapeAt(std::string_view s, std::size_t pos, UChar32& decoded)
{
    if (pos + 1 >= s.size()) {
        return 0;
    }
    switch (s[pos + 1]) {
    case '"':
    case '\\':
    case '/':
        decoded = static_cast<unsigned char>(s[pos + 1]);
        return 2;
    case 'b':
        decoded = 0x08;
        return 2;
    case 'f':
        decoded = 0x0C;
        return 2;
    case 'n':
        decoded = 0x0A;
        return 2;
    case 'r':
        decoded = 0x0D;
        return 2;
    case 't':
        decoded = 0x09;
        return 2;
    case 'u':
        break;
    default:
        return 0;
    }
    if (pos + 6 > s.size()) {
        return 0;
    }
    decoded = 0;
    for (std::size_t i = pos + 2; i < pos + 6; ++i) {
        const int h = hexValue(s[i]);
        if (h < 0) {
            return 0;
        }
        decoded = decoded * 16 + h;
    }
    // Surrogates: the parser's rules for their pairs decide.
    return decoded >= 0xD800 && decoded <= 0xDFFF ? 0 : 6;
}

} // namespace

bool JsonCheck::stepOverString(bool* hasText)
{
    const std::string_view s = m_text;
    std::size_t at = m_at + 1;
    // Up to the first character that is not white space, one at a time (it is mostly the first).
    bool text = hasText == nullptr;
    while (!text) {
        if (at >= s.size()) {
            return fail();
        }
        const auto c = static_cast<unsigned char>(s[at]);
        if (c == '"') {
            m_at = at + 1;
            *hasText = false;
            return true;
        }
        UChar32 decoded = 0;
        if (c == '\\') {
            const std::size_t n = escapeAt(s, at, decoded);
            if (n == 0) {
                return fail();
            }
            at += n;
        } else if (c < 0x20) {
            return fail();
        } else {
            auto k = static_cast<int32_t>(at);
            U8_NEXT(reinterpret_cast<const std::uint8_t*>(s.data()), k, static_cast<int32_t>(s.size()), decoded);
            at = static_cast<std::size_t>(k);
        }
        text = decoded < 0 || !isWhiteSpace(decoded);
    }
    if (hasText) {
        *hasText = true;
    }
    // The rest a block at a time, with no step per escape: the escaped characters (those after an
    // odd run of backslashes) must be ones that may be escaped; only \u escapes are read.
    static const StringMasksFn masksOf = stringMasksFn();
    // The loop above stops after a whole character or escape: no run of backslashes goes on here.
    std::uint64_t carry = 0; // the block before ended in an odd run of backslashes
    for (;; at += 64) {
        if (at >= s.size()) {
            return fail();
        }
        char tail[64];
        const char* block = s.data() + at;
        if (s.size() - at < 64) {
            std::memset(tail, 'x', sizeof tail);
            std::memcpy(tail, block, s.size() - at);
            block = tail;
        }
        const StringMasks m = masksOf(block);
        const std::uint64_t escaped = escapedBy(m.backslash, carry);
        const std::uint64_t closing = m.quote & ~escaped;
        const std::uint64_t before = closing ? (std::uint64_t{1} << __builtin_ctzll(closing)) - 1 : ~std::uint64_t{0};
        if ((m.control & before) || (escaped & ~m.escapable & before)) {
            return fail();
        }
        for (std::uint64_t u = escaped & m.u & before; u; u &= u - 1) {
            // Four hex digits, not a surrogate (the parser's rules for their pairs decide).
            const std::size_t hex = at + static_cast<std::size_t>(__builtin_ctzll(u)) + 1;
            if (hex + 4 > s.size()) {
                return fail();
            }
            const int h0 = hexValue(s[hex]);
            const int h1 = hexValue(s[hex + 1]);
            if ((h0 | h1 | hexValue(s[hex + 2]) | hexValue(s[hex + 3])) < 0 || (h0 == 0xD && h1 >= 8)) {
                return fail();
            }
        }
        if (closing) {
            const std::size_t end = at + static_cast<std::size_t>(__builtin_ctzll(closing));
            if (end >= s.size()) {
                return fail();
            }
            m_at = end + 1;
            return true;
        }
        if (block == tail) {
            return fail(); // never closed
        }
    }
}

bool JsonCheck::stepOverNumber()
{
    // Only the plain shapes whose value is never in doubt: at most 15 digits in all, no exponent.
    const std::string_view s = m_text;
    std::size_t at = m_at;
    if (at < s.size() && s[at] == '-') {
        ++at;
    }
    const std::size_t intStart = at;
    while (at < s.size() && s[at] >= '0' && s[at] <= '9') {
        ++at;
    }
    std::size_t digits = at - intStart;
    if (digits == 0 || (digits > 1 && s[intStart] == '0')) {
        return fail();
    }
    if (at < s.size() && s[at] == '.') {
        const std::size_t fracStart = ++at;
        while (at < s.size() && s[at] >= '0' && s[at] <= '9') {
            ++at;
        }
        if (at == fracStart) {
            return fail();
        }
        digits += at - fracStart;
    }
    if (digits > 15 || (at < s.size() && !endsPlainValue(s[at]))) {
        return fail(); // an exponent, or anything else
    }
    m_at = at;
    return true;
}

bool JsonCheck::stepOverLiteral()
{
    const std::string_view rest = m_text.substr(m_at);
    for (const std::string_view word :
         {std::string_view("true"), std::string_view("false"), std::string_view("null")}) {
        if (rest.starts_with(word)) {
            const std::size_t at = m_at + word.size();
            if (at < m_text.size() && !endsPlainValue(m_text[at])) {
                return fail();
            }
            m_at = at;
            return true;
        }
    }
    return fail();
}

bool JsonCheck::skip()
{
    if (m_failed) {
        return false;
    }
    const char c = peek();
    if (c == '"') {
        return stepOverString(nullptr);
    }
    if (c == '-' || (c >= '0' && c <= '9')) {
        return stepOverNumber();
    }
    if (c != '{' && c != '[') {
        return stepOverLiteral();
    }
    // Every member, checked, up to the matching bracket.
    const std::size_t depth = m_closers.size();
    if (!enter()) {
        return false;
    }
    while (m_closers.size() > depth) {
        std::string_view name;
        if (!(m_closers.back() == '}' ? key(name) : element())) {
            if (m_failed) {
                return false;
            }
            continue; // closed
        }
        const char v = peek();
        if (v == '{' || v == '[') {
            if (!enter()) {
                return false;
            }
        } else if (v == '"'                               ? !stepOverString(nullptr)
                   : (v == '-' || (v >= '0' && v <= '9')) ? !stepOverNumber()
                                                          : !stepOverLiteral()) {
            return false;
        }
    }
    return true;
}

bool JsonCheck::string(std::string_view& raw, bool& escaped)
{
    if (m_failed || peek() != '"') {
        return fail();
    }
    const std::size_t open = m_at;
    if (!stepOverString(nullptr)) {
        return false;
    }
    raw = m_text.substr(open + 1, m_at - open - 2);
    escaped = raw.find('\\') != std::string_view::npos;
    return true;
}

bool JsonCheck::stringHasText(bool& hasText)
{
    if (m_failed || peek() != '"') {
        return fail();
    }
    return stepOverString(&hasText);
}

bool JsonCheck::enter()
{
    if (m_failed) {
        return false;
    }
    const char c = peek();
    if ((c != '{' && c != '[') || m_closers.size() >= 64) {
        return fail();
    }
    ++m_at;
    m_closers.push_back(c == '{' ? '}' : ']');
    m_first = true;
    return true;
}

bool JsonCheck::nextMember(char close)
{
    if (m_failed || m_closers.empty() || m_closers.back() != close) {
        return fail();
    }
    const char c = peek();
    if (c == close && m_first) {
        ++m_at;
        m_closers.pop_back();
        m_first = false;
        return false;
    }
    if (c == close) {
        ++m_at;
        m_closers.pop_back();
        return false;
    }
    if (!m_first) {
        if (c != ',') {
            return fail();
        }
        ++m_at;
        if (peek() == close) {
            return fail(); // a comma before the closing bracket
        }
    }
    m_first = false;
    return peek() != '\0' ? true : fail();
}

bool JsonCheck::element()
{
    return nextMember(']');
}

bool JsonCheck::key(std::string_view& name)
{
    if (!nextMember('}')) {
        return false;
    }
    bool escaped = false;
    if (!string(name, escaped) || escaped) {
        return fail();
    }
    if (peek() != ':') {
        return fail();
    }
    ++m_at;
    return true;
}

bool JsonCheck::atEnd()
{
    if (m_failed || !m_closers.empty()) {
        return fail();
    }
    return peek() == '\0' ? true : fail();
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
    std::uint64_t previousBackslashes = 0; // of the block before (none before the first)
    std::uint64_t inStringCarry = 0;       // all ones while a string runs on into the next block
    long depth = 0;
    char tail[64];
    for (std::size_t at = first; at < s.size(); at += 64) {
        if (passed && at > first && (at - first) % kReportEvery == 0) {
            passed(at, out);
        }
        const BlockMasks m = classify(blockAt(s, at, tail));
        // A quote with no backslash just before it is real, one with exactly one is escaped; only
        // after two or more is the run counted (in the text itself), so no block waits for the
        // escape arithmetic of the one before.
        const std::uint64_t afterOne = m.backslash << 1 | previousBackslashes >> 63;
        const std::uint64_t afterTwo = m.backslash << 2 | previousBackslashes >> 62;
        previousBackslashes = m.backslash;
        std::uint64_t quotes = m.quote & ~afterOne;
        for (std::uint64_t unsure = m.quote & afterOne & afterTwo; unsure; unsure &= unsure - 1) {
            const int bit = __builtin_ctzll(unsure);
            std::size_t k = at + static_cast<std::size_t>(bit);
            const std::size_t quoteAt = k;
            while (k > open && s[k - 1] == '\\') {
                --k;
            }
            if ((quoteAt - k) % 2 == 0) {
                quotes |= std::uint64_t{1} << bit;
            }
        }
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
