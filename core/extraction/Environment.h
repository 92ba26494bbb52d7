#pragma once

#include "core/extraction/AIExtractionService.h"

namespace tavrix::AIExtractionService {

// The environment's clock and calendar, or the system's.
inline Instant nowOf(const ExtractionEnvironment& env)
{
    return env.clock ? env.clock->now() : currentInstant();
}

inline Calendar calendarOf(const ExtractionEnvironment& env)
{
    return env.calendar ? env.calendar() : Calendar::current();
}

} // namespace tavrix::AIExtractionService
