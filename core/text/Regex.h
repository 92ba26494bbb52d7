#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <unicode/regex.h>
#include <unicode/unistr.h>

#include "core/Result.h"

namespace tavrix::text {

// One match: UTF-16 ranges into the searched text, as the ICU engine reports them.
// A group that did not take part in the match has start -1.
struct RegexMatch
{
    struct Range
    {
        int32_t start = -1;
        int32_t length = 0;

        bool matched() const
        {
            return start >= 0;
        }
        int32_t end() const
        {
            return start + length;
        }
    };

    std::vector<Range> groups; // groups[0] is the whole match

    const Range& range(std::size_t group = 0) const
    {
        return groups.at(group);
    }
    bool matched(std::size_t group) const
    {
        return group < groups.size() && groups[group].matched();
    }
    // The text of a group, empty when the group did not take part.
    icu::UnicodeString group(const icu::UnicodeString& text, std::size_t group) const;
    std::string groupUtf8(const icu::UnicodeString& text, std::size_t group) const;
};

// A compiled ICU regular expression. The pattern is compiled once and can be shared between
// threads; each search makes its own matcher.
class Regex
{
  public:
    enum Option : uint32_t
    {
        none = 0,
        caseInsensitive = UREGEX_CASE_INSENSITIVE,
        multiline = UREGEX_MULTILINE,
        dotAll = UREGEX_DOTALL,
    };

    static Result<Regex> compile(std::string_view pattern, uint32_t options = none);
    // For patterns fixed in the source: a compile error is a programming error and aborts.
    static Regex fixed(std::string_view pattern, uint32_t options = none);

    std::optional<RegexMatch> firstMatch(const icu::UnicodeString& text, int32_t from = 0) const;
    std::optional<RegexMatch> firstMatch(std::string_view utf8) const;
    std::vector<RegexMatch> allMatches(const icu::UnicodeString& text) const;
    bool matches(const icu::UnicodeString& text) const;
    bool contains(std::string_view utf8) const;

    // Every match replaced by `replacement` ($1 refers to a group, \$ is a literal dollar).
    icu::UnicodeString replaceAll(const icu::UnicodeString& text, const icu::UnicodeString& replacement) const;
    std::string replaceAll(std::string_view utf8, std::string_view replacement) const;

    int32_t groupCount() const;

  private:
    explicit Regex(std::shared_ptr<const icu::RegexPattern> pattern);
    // A matcher reset to `text`, reused per thread: creating one costs more than most searches.
    // Valid until the next call on this thread for the same pattern.
    icu::RegexMatcher* matcher(const icu::UnicodeString& text) const;

    std::shared_ptr<const icu::RegexPattern> m_pattern;
    uint64_t m_id = 0;
};

} // namespace tavrix::text
