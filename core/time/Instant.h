#pragma once

#include <chrono>

namespace tavrix {

// An absolute point in time.
using Instant = std::chrono::system_clock::time_point;

// Whole seconds and milliseconds since the Unix epoch, rounding towards the past.
inline std::chrono::sys_seconds floorToSeconds(Instant t)
{
    return std::chrono::floor<std::chrono::seconds>(t);
}

inline Instant fromUnixSeconds(long long seconds)
{
    return Instant(std::chrono::seconds(seconds));
}

} // namespace tavrix
