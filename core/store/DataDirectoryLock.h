#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>

#include "core/Result.h"

namespace tavrix {

// One writer per data directory: an exclusive flock on "<dir>/.lock", held for the lifetime of
// the object (the system drops it when the process ends, however it ends). While it holds the
// lock, the holder keeps a record of who it is ("app 1234" or "cli 1234") in the lock file, so
// that a command-line run can wait for another one but gives way to the app at once.
class DataDirectoryLock
{
  public:
    static constexpr const char* kBusyMessage = "塔维备忘正在运行，请在应用中操作。";

    enum class Holder
    {
        app,
        cli,
    };

    struct HolderRecord
    {
        Holder holder = Holder::app;
        long pid = 0;
    };

    // Takes the lock for `holder`. While the app holds it, fails at once (unavailable, with
    // kBusyMessage). While a command-line run holds it, waits up to `patience` for it to finish,
    // then fails with a timeout. A record left by a process that has died is ignored.
    static Result<DataDirectoryLock> acquire(const std::filesystem::path& directory,
                                             Holder holder = Holder::app,
                                             std::chrono::milliseconds patience = std::chrono::milliseconds(0));

    // Who holds the lock now, when someone does and a live process has recorded itself.
    static std::optional<HolderRecord> currentHolder(const std::filesystem::path& directory);

    DataDirectoryLock(DataDirectoryLock&& other) noexcept;
    DataDirectoryLock& operator=(DataDirectoryLock&& other) noexcept;
    DataDirectoryLock(const DataDirectoryLock&) = delete;
    DataDirectoryLock& operator=(const DataDirectoryLock&) = delete;
    ~DataDirectoryLock();

  private:
    explicit DataDirectoryLock(int fd)
        : m_fd(fd)
    {}
    void release() noexcept;
    int m_fd = -1;
};

} // namespace tavrix
