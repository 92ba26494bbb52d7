#pragma once

#include <optional>
#include <string_view>

#include <unicode/unistr.h>

#include <vector>

#include "core/parser/DateRules.h"
#include "core/time/Calendar.h"
#include "core/time/Instant.h"

// The date engine on UTF-16 text, shared by the extraction rules.
namespace tavrix::parser {

struct DateMatch
{
    Instant date;
    bool hasTime = false;
    bool namesDay = false;                     // a day or a count named it, not only a clock or a period
    std::optional<icu::UnicodeString> matched; // built from `spans`
    std::vector<Span> spans;                   // what the rules read, sorted, apart from each other
};

// `today`: the reference instant's fields in `calendar`, when the caller has them already.
std::optional<DateMatch> extractDate(const icu::UnicodeString& text,
                                     Instant referenceDate,
                                     int defaultHour,
                                     const Calendar& calendar,
                                     const DateComponents* today = nullptr);

std::optional<long long> parseChineseOrArabicInt(std::u16string_view s);

} // namespace tavrix::parser
