#include "core/store/DataDirectoryLock.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <thread>
#include <unistd.h>

#include "core/UniqueFd.h"
#include "core/files/AtomicFile.h"
#include "core/store/ReminderStore.h"

namespace tavrix {

namespace {

using namespace std::chrono_literals;

std::filesystem::path lockPath(const std::filesystem::path& directory)
{
    return directory / ".lock";
}

bool alive(long pid)
{
    return pid > 0 && (::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM);
}

// The record in an open lock file; nothing while it is being written, empty, or not ours.
std::optional<DataDirectoryLock::HolderRecord> readRecord(int fd)
{
    char buf[64] = {};
    const ssize_t n = ::pread(fd, buf, sizeof buf - 1, 0);
    if (n <= 0) {
        return std::nullopt;
    }
    char kind[8] = {};
    long pid = 0;
    if (std::sscanf(buf, "%7s %ld\n", kind, &pid) != 2) {
        return std::nullopt;
    }
    DataDirectoryLock::HolderRecord r;
    if (std::strcmp(kind, "app") == 0) {
        r.holder = DataDirectoryLock::Holder::app;
    } else if (std::strcmp(kind, "cli") == 0) {
        r.holder = DataDirectoryLock::Holder::cli;
    } else {
        return std::nullopt;
    }
    r.pid = pid;
    return r;
}

void writeRecord(int fd, DataDirectoryLock::Holder holder)
{
    char buf[64];
    const int n = std::snprintf(buf,
                                sizeof buf,
                                "%s %ld\n",
                                holder == DataDirectoryLock::Holder::app ? "app" : "cli",
                                static_cast<long>(::getpid()));
    // The record only informs waiters; the flock is what excludes them, so a failed write is
    // not a failure to lock.
    if (::ftruncate(fd, 0) == 0) {
        [[maybe_unused]] const ssize_t written = ::pwrite(fd, buf, static_cast<std::size_t>(n), 0);
    }
}

} // namespace

Result<DataDirectoryLock>
DataDirectoryLock::acquire(const std::filesystem::path& directory, Holder holder, std::chrono::milliseconds patience)
{
    (void)files::createPrivateDirectory(directory);
    const auto path = lockPath(directory);
    UniqueFd fd(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (fd.get() < 0) {
        return fail(Error::io(std::string("cannot open the lock file: ") + std::strerror(errno)));
    }
    const auto deadline = std::chrono::steady_clock::now() + patience;
    auto pause = 2ms;
    int appSightings = 0;
    for (;;) {
        if (::flock(fd.get(), LOCK_EX | LOCK_NB) == 0) {
            writeRecord(fd.get(), holder);
            // Temporary files of the data files can only be left from a writer that was killed
            // before its rename: no one else writes them while we hold the lock.
            files::removeLeftoverTempFiles(
                directory, {ReminderStore::kDataFileNames.begin(), ReminderStore::kDataFileNames.end()});
            return DataDirectoryLock(fd.release());
        }
        if (errno != EWOULDBLOCK) {
            return fail(Error::io(std::string("cannot lock: ") + std::strerror(errno)));
        }
        // Someone alive holds the lock. Between its flock and its record the file may still
        // name the previous holder, so the app is believed only when seen twice in a row.
        const auto record = readRecord(fd.get());
        if (record && record->holder == Holder::app && alive(record->pid)) {
            if (++appSightings >= 2 || patience == 0ms) {
                return fail(Error::unavailable(kBusyMessage));
            }
        } else {
            appSightings = 0;
        }
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline) {
            if (patience == 0ms) {
                return fail(Error::unavailable(kBusyMessage));
            }
            return fail(Error::timedOut("another command holds the data directory"));
        }
        std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(pause, deadline - now));
        pause = std::min(pause * 2, std::chrono::milliseconds(50));
    }
}

std::optional<DataDirectoryLock::HolderRecord> DataDirectoryLock::currentHolder(const std::filesystem::path& directory)
{
    UniqueFd fd(::open(lockPath(directory).c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    if (fd.get() < 0) {
        return std::nullopt;
    }
    const auto record = readRecord(fd.get());
    if (!record || !alive(record->pid)) {
        return std::nullopt;
    }
    return record;
}

void DataDirectoryLock::release() noexcept
{
    if (m_fd >= 0) {
        // The record goes first, while the lock still excludes everyone else.
        [[maybe_unused]] const int truncated = ::ftruncate(m_fd, 0);
        ::close(m_fd); // releases the lock
        m_fd = -1;
    }
}

DataDirectoryLock::DataDirectoryLock(DataDirectoryLock&& other) noexcept
    : m_fd(other.m_fd)
{
    other.m_fd = -1;
}

DataDirectoryLock& DataDirectoryLock::operator=(DataDirectoryLock&& other) noexcept
{
    if (this != &other) {
        release();
        m_fd = other.m_fd;
        other.m_fd = -1;
    }
    return *this;
}

DataDirectoryLock::~DataDirectoryLock()
{
    release();
}

} // namespace tavrix
