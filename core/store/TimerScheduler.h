#pragma once

#include <chrono>
#include <cstdint>
#include <functional>

namespace tavrix {

// Runs a task once after a delay, on the thread that owns the scheduler (the main thread in the
// app). Tests drive a manual implementation.
class TimerScheduler
{
  public:
    using TaskId = uint64_t;

    virtual ~TimerScheduler() = default;
    virtual TaskId postAfter(std::chrono::nanoseconds delay, std::function<void()> task) = 0;
    // Cancelling a task that ran or was cancelled already does nothing.
    virtual void cancel(TaskId id) = 0;
};

} // namespace tavrix
