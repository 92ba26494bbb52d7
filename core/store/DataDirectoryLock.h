#pragma once

#include <filesystem>
#include <string>

#include "core/Result.h"

namespace tavrix {

// One writer per data directory: an exclusive flock on "<dir>/.lock", held for the lifetime of
// the object (the system drops it when the process ends, however it ends).
class DataDirectoryLock
{
  public:
    static constexpr const char* kBusyMessage = "塔维备忘正在运行，请在应用中操作。";

    // Never waits: fails with kBusyMessage when another process holds the lock.
    static Result<DataDirectoryLock> acquire(const std::filesystem::path& directory);

    DataDirectoryLock(DataDirectoryLock&& other) noexcept;
    DataDirectoryLock& operator=(DataDirectoryLock&& other) noexcept;
    DataDirectoryLock(const DataDirectoryLock&) = delete;
    DataDirectoryLock& operator=(const DataDirectoryLock&) = delete;
    ~DataDirectoryLock();

  private:
    explicit DataDirectoryLock(int fd)
        : m_fd(fd)
    {}
    int m_fd = -1;
};

} // namespace tavrix
