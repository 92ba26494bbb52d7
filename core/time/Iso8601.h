#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/time/Instant.h"

namespace tavrix {

class Calendar;

// The ISO 8601 internet date-time form of the stored files: UTC, whole seconds, trailing "Z"
// (2025-03-05T06:30:00Z). Sub-second parts are truncated towards the past.
std::string formatInternetDateTime(Instant t);
// The same form with the numeric offset of the calendar's zone (2025-03-08T14:00:00+08:00).
std::string formatInternetDateTime(Instant t, const Calendar& calendar);

struct InternetDateTimeOptions
{
    bool fractionalSeconds = false; // require ".fff" after the seconds
};

// The instants whose UTC form parseInternetDateTime reads back: the years 0000 to 32767, from
// kEarliestInternetDateTime up to (not including) kEndOfInternetDateTimes. Outside, the written
// form has a minus sign or a year the reader refuses.
inline constexpr Instant kEarliestInternetDateTime{std::chrono::sys_days{std::chrono::year{0} / 1 / 1}};
inline constexpr Instant kEndOfInternetDateTimes{std::chrono::sys_days{std::chrono::year{32767} / 12 / 31} +
                                                 std::chrono::days{1}};

// Reads yyyy-MM-ddTHH:mm:ss followed by "Z" or a ±HH:MM offset. Anything else, including an
// impossible date such as 02-30, yields nothing.
std::optional<Instant> parseInternetDateTime(std::string_view s, InternetDateTimeOptions options = {});

} // namespace tavrix
