#pragma once

#include <string>
#include <string_view>

#include "core/time/Instant.h"

namespace tavrix {

class Calendar;

// Formats an instant with an ICU/LDML pattern in the Simplified Chinese (China) locale and the
// calendar's time zone: "M月d日" → 3月5日, "HH:mm" → 09:05, "EEEE" → 星期三, "ZZZZZ" → +08:00.
std::string formatZhCN(Instant t, std::string_view pattern, const Calendar& calendar);

} // namespace tavrix
