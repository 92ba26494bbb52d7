#include "core/store/DataDirectoryLock.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace tavrix {

Result<DataDirectoryLock> DataDirectoryLock::acquire(const std::filesystem::path& directory)
{
    std::error_code ec;
    std::filesystem::create_directories(directory, ec);
    const auto path = directory / ".lock";
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        return fail(Error::io(std::string("cannot open the lock file: ") + std::strerror(errno)));
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int err = errno;
        ::close(fd);
        if (err == EWOULDBLOCK) {
            return fail(Error::unavailable(kBusyMessage));
        }
        return fail(Error::io(std::string("cannot lock: ") + std::strerror(err)));
    }
    return DataDirectoryLock(fd);
}

DataDirectoryLock::DataDirectoryLock(DataDirectoryLock&& other) noexcept
    : m_fd(other.m_fd)
{
    other.m_fd = -1;
}

DataDirectoryLock& DataDirectoryLock::operator=(DataDirectoryLock&& other) noexcept
{
    if (this != &other) {
        if (m_fd >= 0) {
            ::close(m_fd);
        }
        m_fd = other.m_fd;
        other.m_fd = -1;
    }
    return *this;
}

DataDirectoryLock::~DataDirectoryLock()
{
    if (m_fd >= 0) {
        ::close(m_fd); // releases the lock
    }
}

} // namespace tavrix
