#pragma once

#include <cstddef>
#include <filesystem>
#include <string>

#include <tl/expected.hpp>

#include "core/UniqueFd.h"

namespace tavrix::files {

struct ReadError
{
    enum class Kind
    {
        missing,    // nothing at the path
        denied,     // exists, but this user may not read it (its mode or owner)
        unreadable, // exists, but could not be read (not a regular file, I/O error)
        tooLarge,   // larger than the caller's limit
    };
    Kind kind;
    std::string message;
};

// A regular file open for reading, and its size when it was opened.
struct OpenedFile
{
    UniqueFd fd;
    std::size_t size = 0;
};

// Opens `path` for reading when it is a regular file of at most `maxBytes`. FIFOs, devices and
// sockets are never opened for reading (a FIFO's writer would wake), and the descriptor is checked
// again after the open, against a swap meanwhile.
tl::expected<OpenedFile, ReadError> openRegularFile(const std::filesystem::path& path, std::size_t maxBytes);

} // namespace tavrix::files
