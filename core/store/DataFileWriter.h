#pragma once

#include <functional>
#include <string>

#include "core/Result.h"

namespace tavrix {

// Where the store's file writes run. Without one the store writes on its own thread before a save
// returns; the app hands them to a writer thread so that typing never waits for the disk.
class DataFileWriter
{
  public:
    using Work = std::function<Result<void>()>;
    using Done = std::function<void(const Result<void>&)>;

    virtual ~DataFileWriter() = default;

    // Runs `work` (which must touch nothing but what it captured) some time later. A newer job of
    // the same `key` that arrives before an older one started replaces it: only the newest state
    // of a file is written, and a file's states are never written out of order. `done` runs on
    // the store's thread with the outcome of a job that ran; a replaced job's `done` never runs.
    virtual void submit(std::string key, Work work, Done done) = 0;
    // Returns once every job handed in has run and its `done` has been called.
    virtual void flush() = 0;
};

} // namespace tavrix
