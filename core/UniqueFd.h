/*
 * Gives one object at a time the duty to close a descriptor: a move hands it over and leaves -1
 * behind, and the destructor closes what is still held.
 */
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
    UniqueFd(UniqueFd&& other) noexcept
        : m_fd(other.release())
    {}
    UniqueFd& operator=(UniqueFd&& other) noexcept
    {
        if (this != &other) {
            reset(other.release());
        }
        return *this;
    }
    ~UniqueFd()
    {
        reset(-1);
    }
    int get() const
    {
        return m_fd;
    }
    // Gives up the descriptor without closing it, so the caller must close it.
    int release()
    {
        const int fd = m_fd;
        m_fd = -1;
        return fd;
    }

  private:
    void reset(int fd)
    {
        if (m_fd >= 0) {
            ::close(m_fd);
        }
        m_fd = fd;
    }

    int m_fd;
};

} // namespace tavrix
