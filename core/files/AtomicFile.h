#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

#include "core/Result.h"
#include "core/files/RegularFile.h"
#include "core/time/Instant.h"

namespace tavrix::files {

// Reads a regular file whole. Never opens FIFOs or devices for reading; never reads more than
// `maxBytes`.
tl::expected<std::string, ReadError> readWholeFile(const std::filesystem::path& path, std::size_t maxBytes);

struct WriteOptions
{
    // Mode of a newly created file (the umask applies). An existing file keeps its mode unless
    // `forceMode` is set.
    mode_t mode = 0666;
    bool forceMode = false;
};

// Durable atomic replacement: a temporary file in the same directory is written, flushed to
// disk, renamed over the target, and the directory entry is flushed. A reader sees the old or
// the new content, never a mix; the temporary file never lingers after a failure (a process
// killed meanwhile leaves it: see removeLeftoverTempFiles). A symbolic link at `path` is
// followed and the file it leads to is replaced, so the link stays. Failures carry the errno.
Result<void> writeFileAtomically(const std::filesystem::path& path, std::string_view bytes, WriteOptions options = {});

// The same with the bytes made while they are written: `produce` hands them to its sink piece by
// piece (the sink returns false when a write failed); an error it returns abandons the write.
Result<void>
writeFileAtomically(const std::filesystem::path& path,
                    const std::function<Result<void>(const std::function<bool(std::string_view)>&)>& produce,
                    WriteOptions options = {});

// The file a chain of symbolic links at `path` ends at (`path` itself when it is no link).
Result<std::filesystem::path> resolveLinks(const std::filesystem::path& path);

// Creates `directory` with mode 0700 (its missing parents with the default mode); an existing
// directory is left as it is.
Result<void> createPrivateDirectory(const std::filesystem::path& directory);

// Removes the temporary files that writes to `directory`/`names` left when their process was
// killed. Only for the one writer of those files; returns how many went.
int removeLeftoverTempFiles(const std::filesystem::path& directory, const std::vector<std::string>& names);

// Keeps the current content of `path` under "<name>.unreadable-<yyyyMMddTHHmmssZ>" (a further
// "-2", "-3", ... when that name is taken) without reading it when the file system allows a hard
// link. Returns the name used.
Result<std::filesystem::path> preserveAside(const std::filesystem::path& path, Instant now);

} // namespace tavrix::files
