#include "core/files/RegularFile.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>

namespace tavrix::files {

namespace {

ReadError failure(ReadError::Kind kind, const char* what, int err)
{
    return {kind, std::string(what) + ": " + std::strerror(err)};
}

} // namespace

tl::expected<OpenedFile, ReadError> openRegularFile(const std::filesystem::path& path, std::size_t maxBytes)
{
    // Only regular files are opened at all: opening a FIFO, even without blocking, would wake a
    // writer waiting on it. When the path cannot be examined, the open below says why.
    struct stat before
    {};
    if (::stat(path.c_str(), &before) == 0 && !S_ISREG(before.st_mode)) {
        return tl::make_unexpected(ReadError{ReadError::Kind::unreadable, "not a regular file"});
    }
    // O_NONBLOCK so that a FIFO swapped in meanwhile cannot block the open; it is refused below.
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    if (fd.get() < 0) {
        const int err = errno;
        const auto kind = (err == ENOENT || err == ENOTDIR) ? ReadError::Kind::missing
                          : (err == EACCES || err == EPERM) ? ReadError::Kind::denied
                                                            : ReadError::Kind::unreadable;
        return tl::make_unexpected(failure(kind, "open", err));
    }
    struct stat st
    {};
    if (::fstat(fd.get(), &st) != 0) {
        return tl::make_unexpected(failure(ReadError::Kind::unreadable, "fstat", errno));
    }
    if (!S_ISREG(st.st_mode)) {
        return tl::make_unexpected(ReadError{ReadError::Kind::unreadable, "not a regular file"});
    }
    if (static_cast<unsigned long long>(st.st_size) > maxBytes) {
        return tl::make_unexpected(ReadError{ReadError::Kind::tooLarge, "file too large"});
    }
    return OpenedFile{std::move(fd), static_cast<std::size_t>(st.st_size)};
}

} // namespace tavrix::files
