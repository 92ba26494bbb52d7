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
    // Takes the state to write and returns the work that writes it.
    using Prepare = std::function<Work()>;
    using Done = std::function<void(const Result<void>&)>;

    virtual ~DataFileWriter() = default;

    // Writes a file's state some time later: `prepare` runs on the store's thread (soon, at the
    // latest in flush()) and takes the state then; the work it returns (which must touch nothing
    // but what it captured) runs wherever the writer runs it. A newer job of the same `key` that
    // arrives before an older one was prepared or started replaces it: only the newest state of a
    // file is written, and a file's states are never written out of order. `done` runs on the
    // store's thread with the outcome of a job that ran; a replaced job's `done` never runs.
    virtual void submit(std::string key, Prepare prepare, Done done) = 0;
    // Returns once every job handed in has run and its `done` has been called.
    virtual void flush() = 0;
};

} // namespace tavrix
