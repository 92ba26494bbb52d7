/*
 * Wraps ICU regular expressions: a pattern is compiled once, and every search borrows a matcher
 * from a cache kept per thread. The matcher refers to the searched text and holds the state of the
 * search, so each method fetches it, uses it and copies the ranges out before returning. Engine
 * errors during a search, the step limit included, surface as no match or unchanged text.
 */
#include "core/text/Regex.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <unordered_map>

#include "core/text/Text.h"

namespace tavrix::text {

// Ranges carry no text of their own, so `text` must be the string that was searched.
icu::UnicodeString RegexMatch::group(const icu::UnicodeString& text, std::size_t g) const
{
    if (!matched(g)) {
        return {};
    }
    return icu::UnicodeString(text, groups[g].start, groups[g].length);
}

std::string RegexMatch::groupUtf8(const icu::UnicodeString& text, std::size_t g) const
{
    return toUtf8(group(text, g));
}

// A bad pattern comes back as an error with ICU's error name and the offset it reports.
Result<Regex> Regex::compile(std::string_view pattern, uint32_t options)
{
    UErrorCode status = U_ZERO_ERROR;
    UParseError parseError{};
    std::shared_ptr<const icu::RegexPattern> compiled(
        icu::RegexPattern::compile(toUnicode(pattern), options, parseError, status));
    if (U_FAILURE(status) || !compiled) {
        return fail(Error::invalidArgument(std::string("regex does not compile: ") + u_errorName(status) +
                                           " at offset " + std::to_string(parseError.offset)));
    }
    return Regex(std::move(compiled));
}

Regex Regex::fixed(std::string_view pattern, uint32_t options)
{
    auto r = compile(pattern, options);
    if (!r) {
        std::fprintf(stderr, "tavrix: built-in pattern fails: %s\n", r.error().message.c_str());
        std::abort();
    }
    return std::move(*r);
}

namespace {
// Relaxed order is enough, as the ids only have to be distinct. Copies of a Regex share the id and
// so the cached matcher.
std::atomic<uint64_t> g_nextRegexId{1};
// By the rate given in matcher(), this allows about 20 million engine steps.
constexpr int32_t kTimeLimitUnits = 2000;
} // namespace

Regex::Regex(std::shared_ptr<const icu::RegexPattern> pattern)
    : m_pattern(std::move(pattern))
    , m_id(g_nextRegexId.fetch_add(1, std::memory_order_relaxed))
{}

icu::RegexMatcher* Regex::matcher(const icu::UnicodeString& text) const
{
    // Keyed by a per-pattern id, never by address: a pattern compiled later at the same address
    // must not inherit another pattern's matcher.
    thread_local std::unordered_map<uint64_t, std::unique_ptr<icu::RegexMatcher>> cache;
    auto it = cache.find(m_id);
    if (it == cache.end()) {
        // Clearing destroys the matchers of every pattern on this thread, so a pointer from an
        // earlier call must not be kept.
        if (cache.size() >= 512) {
            cache.clear(); // patterns compiled at run time come and go; keep the cache bounded
        }
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::RegexMatcher> m(m_pattern->matcher(status));
        if (U_FAILURE(status) || !m) {
            return nullptr;
        }
        // Outside text is searched with patterns like (\d+)\s*天后; on a pathological line
        // (200 000 digits) backtracking would take quadratic time. Past this many engine steps
        // (about 10 000 per unit) a search gives up and counts as no match.
        m->setTimeLimit(kTimeLimitUnits, status);
        it = cache.emplace(m_id, std::move(m)).first;
    }
    // Drops the previous search's position and limits. The matcher keeps a reference to `text`,
    // which has to live until the search is done.
    it->second->reset(text);
    return it->second.get();
}

namespace {

// Valid only right after a successful find. A group that took no part reports start -1 and keeps
// the default range; one from 3 to 7 is stored as start 3, length 4.
RegexMatch collect(const icu::RegexMatcher& m)
{
    RegexMatch match;
    const int32_t n = m.groupCount();
    match.groups.resize(static_cast<std::size_t>(n) + 1);
    for (int32_t g = 0; g <= n; ++g) {
        UErrorCode status = U_ZERO_ERROR;
        const int32_t s = m.start(g, status);
        const int32_t e = m.end(g, status);
        if (U_SUCCESS(status) && s >= 0) {
            match.groups[static_cast<std::size_t>(g)] = {s, e - s};
        }
    }
    return match;
}

} // namespace

std::optional<RegexMatch> Regex::firstMatch(const icu::UnicodeString& text, int32_t from) const
{
    auto* m = matcher(text);
    // `from` may equal the length, where an empty match is still possible.
    if (!m || from < 0 || from > text.length()) {
        return std::nullopt;
    }
    UErrorCode status = U_ZERO_ERROR;
    if (!m->find(from, status) || U_FAILURE(status)) {
        return std::nullopt;
    }
    return collect(*m);
}

std::optional<RegexMatch> Regex::firstMatch(std::string_view utf8) const
{
    // The converted text lives until this call returns. The ranges count UTF-16 units of that
    // text, not bytes of `utf8`.
    return firstMatch(toUnicode(utf8));
}

std::vector<RegexMatch> Regex::allMatches(const icu::UnicodeString& text) const
{
    std::vector<RegexMatch> out;
    auto* m = matcher(text);
    if (!m) {
        return out;
    }
    UErrorCode status = U_ZERO_ERROR;
    // Each find goes on from the previous match. If one fails with an error, the matches gathered
    // so far are returned.
    while (m->find(status) && U_SUCCESS(status)) {
        out.push_back(collect(*m));
    }
    return out;
}

// The whole text has to match, unlike contains(), which accepts a match anywhere.
bool Regex::matches(const icu::UnicodeString& text) const
{
    auto* m = matcher(text);
    UErrorCode status = U_ZERO_ERROR;
    return m && m->matches(status) && U_SUCCESS(status);
}

bool Regex::contains(std::string_view utf8) const
{
    return firstMatch(utf8).has_value();
}

icu::UnicodeString Regex::replaceAll(const icu::UnicodeString& text, const icu::UnicodeString& replacement) const
{
    auto* m = matcher(text);
    if (!m) {
        return text;
    }
    UErrorCode status = U_ZERO_ERROR;
    icu::UnicodeString out = m->replaceAll(replacement, status);
    // On an error, such as a reference to a group that does not exist, the text comes back
    // unchanged, just as when nothing matched.
    return U_SUCCESS(status) ? out : text;
}

std::string Regex::replaceAll(std::string_view utf8, std::string_view replacement) const
{
    return toUtf8(replaceAll(toUnicode(utf8), toUnicode(replacement)));
}

// Counts the capturing groups without group 0; 0 can also mean that no matcher could be made.
int32_t Regex::groupCount() const
{
    // Needs a name, because the matcher still refers to it on the next line.
    const icu::UnicodeString empty;
    auto* m = matcher(empty);
    return m ? m->groupCount() : 0;
}

} // namespace tavrix::text
