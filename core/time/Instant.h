#pragma once

#include <chrono>

namespace tavrix {

// An absolute point in time, in microseconds since the Unix epoch. Microseconds (rather than
// the system clock's nanoseconds) keep every date a calendar can name representable: a
// nanosecond count overflows in the year 2262.
using Instant = std::chrono::sys_time<std::chrono::microseconds>;

inline Instant currentInstant()
{
    return std::chrono::floor<std::chrono::microseconds>(std::chrono::system_clock::now());
}

// Whole seconds, rounding towards the past.
inline std::chrono::sys_seconds floorToSeconds(Instant t)
{
    return std::chrono::floor<std::chrono::seconds>(t);
}

inline Instant fromUnixSeconds(long long seconds)
{
    return Instant(std::chrono::seconds(seconds));
}

} // namespace tavrix
