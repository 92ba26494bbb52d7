#pragma once

#include <unistd.h>

namespace tavrix {

// A file descriptor closed when it goes out of scope.
class UniqueFd
{
  public:
    explicit UniqueFd(int fd)
        : m_fd(fd)
    {}
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;
    ~UniqueFd()
    {
        if (m_fd >= 0) {
            ::close(m_fd);
        }
    }
    int get() const
    {
        return m_fd;
    }
    int release()
    {
        const int fd = m_fd;
        m_fd = -1;
        return fd;
    }

  private:
    int m_fd;
};

} // namespace tavrix
