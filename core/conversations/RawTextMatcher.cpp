#include "core/conversations/RawTextMatcher.h"

#include <algorithm>
#include <array>
#include <unordered_map>
#include <unordered_set>

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include "core/text/Text.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace tavrix::conversations {

namespace {

// What lower-casing (the root locale's full mapping, as text::toLower) makes of other characters:
// for each character it yields, the characters it is yielded from; and the characters that only
// ever come second or later out of one character (the dot of "İ" → "i̇").
struct CaseSources
{
    std::unordered_map<char32_t, std::vector<char32_t>> from;
    std::unordered_set<char32_t> notFirst;
};

const CaseSources& caseSources()
{
    static const CaseSources table = [] {
        CaseSources t;
        const icu::Locale& root = icu::Locale::getRoot();
        for (UChar32 c = 0; c <= 0x10FFFF; ++c) {
            if (!u_hasBinaryProperty(c, UCHAR_CHANGES_WHEN_LOWERCASED)) {
                continue;
            }
            // Alone, and after a letter (a final sigma lowers to ς there, to σ elsewhere).
            for (const bool afterLetter : {false, true}) {
                icu::UnicodeString s;
                if (afterLetter) {
                    s.append(static_cast<UChar32>('a'));
                }
                s.append(c);
                s.toLower(root);
                int32_t k = afterLetter ? 1 : 0;
                for (int n = 0; k < s.length(); ++n) {
                    const UChar32 out = s.char32At(k);
                    k = s.moveIndex32(k, 1);
                    if (out != c) {
                        auto& list = t.from[static_cast<char32_t>(out)];
                        if (std::find(list.begin(), list.end(), static_cast<char32_t>(c)) == list.end()) {
                            list.push_back(static_cast<char32_t>(c));
                        }
                    }
                    if (n > 0) {
                        t.notFirst.insert(static_cast<char32_t>(out));
                    }
                }
            }
        }
        return t;
    }();
    return table;
}

// Whether a character of the query can be looked for as it is (and as what else).
std::optional<std::vector<char32_t>> acceptedForms(char32_t c)
{
    // Written with a short escape (\" \\ \/ \n ...), or made by joining parts or lines.
    if (c < 0x20 || c == '"' || c == '\\' || c == '/' || c == 0xFFFD) {
        return std::nullopt;
    }
    const CaseSources& cases = caseSources();
    if (cases.notFirst.contains(c)) {
        return std::nullopt;
    }
    // Lower-cased text holds no character that lower-casing changes.
    if (u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_CHANGES_WHEN_LOWERCASED)) {
        return std::nullopt;
    }
    std::vector<char32_t> forms{c};
    if (const auto it = cases.from.find(c); it != cases.from.end()) {
        forms.insert(forms.end(), it->second.begin(), it->second.end()); // "I" and "İ" for "i", "É" for "é"
    }
    return forms;
}

// How often a character might begin a candidate in chat logs, roughly: the first anchor
// character is the one tested at every byte.
double frequency(char32_t c)
{
    // English letters in text and code, a-z.
    static constexpr std::array<double, 26> kLetters{0.082, 0.015, 0.028, 0.043, 0.127, 0.022, 0.020, 0.061, 0.070,
                                                     0.002, 0.008, 0.040, 0.024, 0.067, 0.075, 0.019, 0.001, 0.060,
                                                     0.063, 0.091, 0.028, 0.010, 0.024, 0.002, 0.020, 0.001};
    if (c >= 'a' && c <= 'z') {
        return kLetters[c - 'a'] + 0.01; // and its escaped form's backslash
    }
    if (c == ' ') {
        return 0.2;
    }
    if (c < 0x80) {
        return 0.03;
    }
    return 0.005; // one character of thousands in use
}

bool isHex(unsigned char b)
{
    return (b >= '0' && b <= '9') || ((b | 0x20) >= 'a' && (b | 0x20) <= 'f');
}

unsigned hexValue(unsigned char b)
{
    return b <= '9' ? b - '0' : (b | 0x20) - 'a' + 10;
}

// Four hex digits at `p`.
std::optional<char32_t> hex4(const unsigned char* p)
{
    char32_t v = 0;
    for (int i = 0; i < 4; ++i) {
        if (!isHex(p[i])) {
            return std::nullopt;
        }
        v = v * 16 + hexValue(p[i]);
    }
    return v;
}

// The character at `at` as a JSON string holds it (a \uXXXX escape, a surrogate pair of them, or
// UTF-8) and its length; nothing for any other escape or ill-formed bytes.
std::optional<std::pair<char32_t, std::size_t>> decodeAt(std::string_view bytes, std::size_t at)
{
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const std::size_t size = bytes.size();
    if (p[at] == '\\') {
        if (at + 6 > size || p[at + 1] != 'u') {
            return std::nullopt;
        }
        const auto high = hex4(p + at + 2);
        if (!high) {
            return std::nullopt;
        }
        if (*high >= 0xD800 && *high <= 0xDBFF && at + 12 <= size && p[at + 6] == '\\' && p[at + 7] == 'u') {
            const auto low = hex4(p + at + 8);
            if (low && *low >= 0xDC00 && *low <= 0xDFFF) {
                return std::pair{0x10000 + ((*high - 0xD800) << 10) + (*low - 0xDC00), std::size_t{12}};
            }
        }
        return std::pair{*high, std::size_t{6}};
    }
    if (p[at] < 0x80) {
        return std::pair{static_cast<char32_t>(p[at]), std::size_t{1}};
    }
    const auto length = static_cast<int32_t>(std::min<std::size_t>(size - at, 4));
    int32_t i = 0;
    UChar32 c = 0;
    U8_NEXT(p + at, i, length, c);
    if (c < 0) {
        return std::nullopt;
    }
    return std::pair{static_cast<char32_t>(c), static_cast<std::size_t>(i)};
}

#if defined(__x86_64__) || defined(__i386__)
// The positions from `i` on that pass some test, a vector of positions at a time, each decoded
// to tell; `i` is left where the vectors stop (the rest is for the caller, one by one).
#define TAVRIX_SCAN_KERNEL(NAME, TARGET, VEC, WIDTH, SET1, LOADU, OR, CMPEQ, MOVEMASK)                                 \
    TARGET std::size_t NAME(const RawTextMatcher& matcher,                                                             \
                            const RawTextMatcher::Tests& t,                                                            \
                            std::string_view bytes,                                                                    \
                            std::size_t& i,                                                                            \
                            std::size_t to)                                                                            \
    {                                                                                                                  \
        const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());                                          \
        VEC values[RawTextMatcher::Tests::kMaxProbes]; /* NOLINT(modernize-avoid-c-arrays): vector types */            \
        for (std::size_t u = 0; u < t.probes; ++u) {                                                                   \
            values[u] = SET1(static_cast<char>(t.values[u]));                                                          \
        }                                                                                                              \
        const VEC caseBit = SET1(0x20);                                                                                \
        std::array<std::uint32_t, RawTextMatcher::Tests::kMaxProbes> hits{};                                           \
        while (i < to && i + (WIDTH) + t.span <= bytes.size() + 1) {                                                   \
            for (std::size_t u = 0; u < t.probes; ++u) {                                                               \
                VEC block = LOADU(reinterpret_cast<const VEC*>(p + i + t.offsets[u]));                                 \
                if (t.folded[u]) {                                                                                     \
                    block = OR(block, caseBit);                                                                        \
                }                                                                                                      \
                hits[u] = static_cast<std::uint32_t>(MOVEMASK(CMPEQ(block, values[u])));                               \
            }                                                                                                          \
            std::uint32_t mask = 0;                                                                                    \
            for (std::size_t k = 0; k < t.tests; ++k) {                                                                \
                std::uint32_t all = (WIDTH) == 32 ? ~std::uint32_t{0} : 0xFFFFu;                                       \
                for (std::uint32_t set = t.probeSets[k]; set != 0; set &= set - 1) {                                   \
                    all &= hits[static_cast<std::size_t>(__builtin_ctz(set))];                                         \
                }                                                                                                      \
                mask |= all;                                                                                           \
            }                                                                                                          \
            while (mask != 0) {                                                                                        \
                const std::size_t at = i + static_cast<std::size_t>(__builtin_ctz(mask));                              \
                mask &= mask - 1;                                                                                      \
                if (at >= to) {                                                                                        \
                    i = to;                                                                                            \
                    return std::string_view::npos;                                                                     \
                }                                                                                                      \
                if (matcher.matchesAt(bytes, at)) {                                                                    \
                    return at;                                                                                         \
                }                                                                                                      \
            }                                                                                                          \
            i += (WIDTH);                                                                                              \
        }                                                                                                              \
        return std::string_view::npos;                                                                                 \
    }

TAVRIX_SCAN_KERNEL(
    scanSSE2, , __m128i, 16, _mm_set1_epi8, _mm_loadu_si128, _mm_or_si128, _mm_cmpeq_epi8, _mm_movemask_epi8)
TAVRIX_SCAN_KERNEL(scanAVX2,
                   __attribute__((target("avx2"))),
                   __m256i,
                   32,
                   _mm256_set1_epi8,
                   _mm256_loadu_si256,
                   _mm256_or_si256,
                   _mm256_cmpeq_epi8,
                   _mm256_movemask_epi8)
#undef TAVRIX_SCAN_KERNEL
#endif

} // namespace

std::optional<RawTextMatcher> RawTextMatcher::forQuery(std::string_view lowered)
{
    if (lowered.empty() || !text::isValidUtf8(lowered) || text::toLower(lowered) != lowered) {
        return std::nullopt;
    }
    // The query's runs of characters that can be looked for, each with its forms.
    std::vector<std::vector<std::pair<char32_t, std::vector<char32_t>>>> runs(1);
    const auto* p = reinterpret_cast<const unsigned char*>(lowered.data());
    const auto length = static_cast<int32_t>(lowered.size());
    for (int32_t i = 0; i < length;) {
        UChar32 c = 0;
        U8_NEXT(p, i, length, c);
        if (auto forms = c < 0 ? std::nullopt : acceptedForms(static_cast<char32_t>(c))) {
            runs.back().emplace_back(static_cast<char32_t>(c), std::move(*forms));
        } else if (!runs.back().empty()) {
            runs.emplace_back();
        }
    }
    // The anchor: a run from some character to its end, the one with the fewest candidates to
    // decode at each byte (its first character is tested at every byte) and in the file (the
    // whole anchor, whose every false hit costs a decoded line).
    const std::vector<std::pair<char32_t, std::vector<char32_t>>>* bestRun = nullptr;
    std::size_t bestStart = 0;
    double bestCost = 0;
    for (const auto& run : runs) {
        for (std::size_t s = 0; s < run.size(); ++s) {
            double all = 1;
            for (std::size_t k = s; k < run.size(); ++k) {
                all *= frequency(run[k].first);
            }
            const double cost =
                frequency(run[s].first) + 0.01 * static_cast<double>(run[s].second.size() - 1) + 1000 * all;
            if (!bestRun || cost < bestCost) {
                bestRun = &run;
                bestStart = s;
                bestCost = cost;
            }
        }
    }
    if (!bestRun || bestRun->empty()) {
        return std::nullopt;
    }
    RawTextMatcher m;
    for (std::size_t s = bestStart; s < bestRun->size(); ++s) {
        m.m_chars.push_back(Char{(*bestRun)[s].second});
    }
    // The forms the first character can begin with: literal ASCII (either case), any \u escape
    // (told apart by decoding), the UTF-8 of a character beyond ASCII (its first and last byte),
    // or the escape of one (its first and last hex digit).
    Tests& tests = m.m_tests;
    struct P
    {
        std::uint8_t offset;
        std::uint8_t value;
        bool folded;
    };
    bool fits = true;
    const auto add = [&](std::initializer_list<P> probes) {
        std::uint32_t set = 0;
        for (const P& probe : probes) {
            std::size_t u = 0;
            while (u < tests.probes && !(tests.offsets[u] == probe.offset && tests.values[u] == probe.value &&
                                         tests.folded[u] == probe.folded)) {
                ++u;
            }
            if (u == tests.probes) {
                if (u == Tests::kMaxProbes) {
                    fits = false;
                    return;
                }
                tests.offsets[u] = probe.offset;
                tests.values[u] = probe.value;
                tests.folded[u] = probe.folded;
                ++tests.probes;
                tests.span = std::max<std::size_t>(tests.span, probe.offset + std::size_t{1});
            }
            set |= std::uint32_t{1} << u;
        }
        if (std::find(tests.probeSets.begin(),
                      tests.probeSets.begin() + static_cast<std::ptrdiff_t>(tests.tests),
                      set) != tests.probeSets.begin() + static_cast<std::ptrdiff_t>(tests.tests)) {
            return;
        }
        if (tests.tests == Tests::kMaxTests) {
            fits = false;
            return;
        }
        tests.probeSets[tests.tests++] = set;
    };
    const auto hexDigit = [](unsigned v) { return static_cast<std::uint8_t>("0123456789abcdef"[v & 0xF]); };
    for (const char32_t c : m.m_chars.front().accepted) {
        if (c < 0x80) {
            const bool letter = (c | 0x20) >= 'a' && (c | 0x20) <= 'z';
            add({P{0, static_cast<std::uint8_t>(letter ? (c | 0x20) : c), letter}});
            add({P{0, '\\', false}, P{1, 'u', false}, P{2, '0', false}, P{3, '0', false}});
            continue;
        }
        std::array<std::uint8_t, 4> utf8{};
        std::uint8_t* out = utf8.data();
        int32_t n = 0;
        U8_APPEND_UNSAFE(out, n, static_cast<UChar32>(c));
        const auto lastByte = static_cast<std::size_t>(n - 1);
        add({P{0, utf8[0], false}, P{static_cast<std::uint8_t>(lastByte), utf8[lastByte], false}});
        if (c <= 0xFFFF) {
            add({P{0, '\\', false}, P{1, 'u', false}, P{2, hexDigit(c >> 12), true}, P{5, hexDigit(c), true}});
        } else {
            const char32_t high = 0xD800 + ((c - 0x10000) >> 10);
            const char32_t low = 0xDC00 + ((c - 0x10000) & 0x3FF);
            add({P{0, '\\', false}, P{1, 'u', false}, P{5, hexDigit(high), true}, P{11, hexDigit(low), true}});
        }
    }
    if (!fits) {
        // More forms than the tests hold: one test without probes, which every position passes
        // (each decoded to tell).
        tests = Tests{};
        tests.tests = 1;
    }
    return m;
}

std::u32string RawTextMatcher::anchor() const
{
    std::u32string out;
    for (const Char& c : m_chars) {
        out.push_back(c.accepted.front());
    }
    return out;
}

bool RawTextMatcher::accepts(std::size_t index, char32_t c) const
{
    const auto& accepted = m_chars[index].accepted;
    return std::find(accepted.begin(), accepted.end(), c) != accepted.end();
}

bool RawTextMatcher::matchesAt(std::string_view bytes, std::size_t at) const
{
    for (std::size_t k = 0; k < m_chars.size(); ++k) {
        if (at >= bytes.size()) {
            return false;
        }
        const auto decoded = decodeAt(bytes, at);
        if (!decoded || !accepts(k, decoded->first)) {
            return false;
        }
        at += decoded->second;
    }
    return true;
}

bool RawTextMatcher::Tests::passAt(const unsigned char* p) const
{
    for (std::size_t t = 0; t < tests; ++t) {
        bool all = true;
        for (std::size_t u = 0; u < probes && all; ++u) {
            if (probeSets[t] & (std::uint32_t{1} << u)) {
                const unsigned char b = p[offsets[u]];
                all = (folded[u] ? (b | 0x20) : b) == values[u];
            }
        }
        if (all) {
            return true;
        }
    }
    return false;
}

std::size_t RawTextMatcher::find(std::string_view bytes, std::size_t from, std::size_t to) const
{
    to = std::min(to, bytes.size());
    std::size_t i = from;
#if defined(__x86_64__) || defined(__i386__)
    static const bool avx2 = __builtin_cpu_supports("avx2");
    const std::size_t found = avx2 ? scanAVX2(*this, m_tests, bytes, i, to) : scanSSE2(*this, m_tests, bytes, i, to);
    if (found != std::string_view::npos) {
        return found;
    }
#endif
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    for (; i < to; ++i) {
        if ((i + m_tests.span > bytes.size() || m_tests.passAt(p + i)) && matchesAt(bytes, i)) {
            return i;
        }
    }
    return std::string_view::npos;
}

} // namespace tavrix::conversations
