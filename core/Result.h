#pragma once

#include <string>
#include <utility>

#include <tl/expected.hpp>

namespace tavrix {

// A failure that a core API reports as a value. `message` is for developers (never shown to the
// user, never holds a secret); user-facing texts belong to the typed errors of each service.
struct Error
{
    enum class Kind
    {
        io,
        corrupt,
        unavailable,
        invalidArgument,
        timedOut,
    };

    Kind kind = Kind::io;
    std::string message;
    int osError = 0; // the errno of a failed system call, when there was one

    static Error io(std::string msg, int osError = 0)
    {
        return {Kind::io, std::move(msg), osError};
    }
    static Error corrupt(std::string msg)
    {
        return {Kind::corrupt, std::move(msg), 0};
    }
    static Error unavailable(std::string msg)
    {
        return {Kind::unavailable, std::move(msg), 0};
    }
    static Error invalidArgument(std::string msg)
    {
        return {Kind::invalidArgument, std::move(msg), 0};
    }
    static Error timedOut(std::string msg)
    {
        return {Kind::timedOut, std::move(msg), 0};
    }
};

template <class T> using Result = tl::expected<T, Error>;

inline tl::unexpected<Error> fail(Error e)
{
    return tl::make_unexpected(std::move(e));
}

} // namespace tavrix
