#pragma once

#include "core/time/Instant.h"

namespace tavrix {

// The seam through which long-lived objects read the current time; tests set it.
class Clock
{
  public:
    virtual ~Clock() = default;
    virtual Instant now() const = 0;
};

class SystemClock final : public Clock
{
  public:
    Instant now() const override
    {
        return currentInstant();
    }
    static const SystemClock& shared()
    {
        static const SystemClock clock;
        return clock;
    }
};

} // namespace tavrix
