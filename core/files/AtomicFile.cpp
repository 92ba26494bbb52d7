/*
 * Reads whole files and replaces them so that a failed write leaves the old content in place. A
 * write follows symbolic links to the real target, fills a uniquely named temporary file beside
 * it, syncs that to disk and renames it over the target. preserveAside keeps an existing file
 * under a second name, by hard link where it can and otherwise by a copy made with the same reader
 * and writer. Temporary files left by an interrupted write are recognised by the prefix that
 * tempPrefix gives them.
 */
#include "core/files/AtomicFile.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/UniqueFd.h"
#include "core/text/Uuid.h"
#include "core/time/Iso8601.h"

namespace tavrix::files {

namespace {

// The code is passed in, because the caller must save errno before further calls can change it.
std::string errnoText(const char* what, int err)
{
    return std::string(what) + ": " + std::strerror(err);
}

bool writeAll(int fd, std::string_view bytes)
{
    const char* p = bytes.data();
    std::size_t left = bytes.size();
    while (left > 0) {
        // One call may take fewer bytes than asked, so the loop goes on from where it stopped. A
        // signal is no failure, and after a real one errno is left for the caller.
        const ssize_t n = ::write(fd, p, left);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        p += n;
        left -= static_cast<std::size_t>(n);
    }
    return true;
}

// Syncing the directory makes a new or renamed entry survive a power loss. It is best effort: the
// file is already in place, so a failure is not reported. An empty path, the parent of a bare file
// name, means the current directory.
void syncDirectory(const std::filesystem::path& dir)
{
    const UniqueFd d(::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (d.get() >= 0) {
        ::fsync(d.get());
    }
}

// Temporary files of a write to `path` are named after it: ".<name>.tmp-<uuid>".
std::string tempPrefix(const std::filesystem::path& path)
{
    return "." + path.filename().string() + ".tmp-";
}

} // namespace

tl::expected<std::string, ReadError> readWholeFile(const std::filesystem::path& path, std::size_t maxBytes)
{
    auto opened = openRegularFile(path, maxBytes);
    if (!opened) {
        return tl::make_unexpected(std::move(opened.error()));
    }
    const UniqueFd fd = std::move(opened->fd);
    std::string out;
    out.resize(opened->size);
    std::size_t got = 0;
    for (;;) {
        // A full buffer does not prove the end of the file; only a read that returns zero does.
        if (got == out.size()) {
            // The file may have grown since fstat; read on, within the limit.
            if (out.size() >= maxBytes) {
                // At the limit one more byte is tried, which tells a file of exactly maxBytes from
                // a longer one.
                char probe = 0;
                const ssize_t more = ::read(fd.get(), &probe, 1);
                if (more > 0) {
                    return tl::make_unexpected(ReadError{ReadError::Kind::tooLarge, "file too large"});
                }
                break;
            }
            // Doubles the buffer, to at least 4096 and at most maxBytes. A 100-byte file grows it
            // to 4096 to look for the end, and the next full buffer goes to 8192.
            out.resize(std::min(maxBytes, std::max<std::size_t>(out.size() * 2, 4096)));
        }
        const ssize_t n = ::read(fd.get(), out.data() + got, out.size() - got);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return tl::make_unexpected(ReadError{ReadError::Kind::unreadable, errnoText("read", errno)});
        }
        if (n == 0) {
            break;
        }
        got += static_cast<std::size_t>(n);
    }
    // Cuts off the unread tail, which is also what is left when the file shrank while being read.
    out.resize(got);
    return out;
}

Result<std::filesystem::path> resolveLinks(const std::filesystem::path& path)
{
    std::filesystem::path at = path;
    // The hop limit ends a cycle such as a -> b -> a.
    for (int hop = 0; hop < 40; ++hop) {
        struct stat st
        {};
        // A path that does not exist ends the walk as well and is returned, so a new file can be
        // written, even through a link whose target is missing.
        if (::lstat(at.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) {
            return at;
        }
        std::error_code ec;
        const std::filesystem::path target = std::filesystem::read_symlink(at, ec);
        if (ec) {
            return fail(Error::io("read link: " + ec.message(), ec.value()));
        }
        // A relative link counts from the directory that holds it: /data/a pointing to ../b gives
        // /data/../b.
        at = target.is_absolute() ? target : at.parent_path() / target;
    }
    return fail(Error::io("too many levels of symbolic links", ELOOP));
}

Result<void> writeFileAtomically(const std::filesystem::path& path, std::string_view bytes, WriteOptions options)
{
    return writeFileAtomically(
        path,
        [bytes](const std::function<bool(std::string_view)>& sink) -> Result<void> {
            if (!sink(bytes)) {
                // This only ends the producer: the overload below has recorded the failed write
                // itself and reports that instead.
                return fail(Error::io("write", errno));
            }
            return {};
        },
        options);
}

Result<void>
writeFileAtomically(const std::filesystem::path& path,
                    const std::function<Result<void>(const std::function<bool(std::string_view)>&)>& produce,
                    WriteOptions options)
{
    // A data file kept elsewhere through a symbolic link (a synced folder) is replaced where it
    // lives, so the link survives.
    const auto resolved = resolveLinks(path);
    if (!resolved) {
        return fail(resolved.error());
    }
    const std::filesystem::path& target = *resolved;
    const std::filesystem::path dir = target.parent_path();
    // The temporary file lies in the target's own directory, because rename cannot cross file
    // systems.
    const std::filesystem::path temp = dir / (tempPrefix(target) + Uuid::random().toString());

    // O_EXCL fails if the name exists, so the file that is filled, and unlinked on failure, is one
    // this call created.
    UniqueFd fd(::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, options.mode));
    if (fd.get() < 0) {
        const int err = errno;
        return fail(Error::io(errnoText("create temporary file", err), err));
    }
    const auto abandon = [&](const char* what) {
        // Saved first, since close and unlink may overwrite errno. release() then gives up
        // ownership, so that UniqueFd does not close the same descriptor again.
        const int err = errno;
        ::close(fd.release());
        ::unlink(temp.c_str());
        return fail(Error::io(errnoText(what, err), err));
    };

    struct stat existing
    {};
    // The mode given to open is reduced by the umask, so a forced mode is set again here.
    // Otherwise the replacement takes over the permissions of an existing regular file, without
    // failing the write if that does not work.
    if (options.forceMode) {
        if (::fchmod(fd.get(), options.mode) != 0) {
            return abandon("fchmod");
        }
    } else if (::stat(target.c_str(), &existing) == 0 && S_ISREG(existing.st_mode)) {
        ::fchmod(fd.get(), existing.st_mode & 07777);
    }
    // Kept apart from the producer's own result, so a producer that ignores a false from the sink
    // still cannot get a shortened file renamed into place.
    int writeError = 0;
    const auto produced = produce([&](std::string_view piece) {
        if (writeAll(fd.get(), piece)) {
            return true;
        }
        writeError = errno;
        return false;
    });
    if (writeError != 0) {
        // abandon reads errno, which the producer may have changed since the write failed.
        errno = writeError;
        return abandon("write");
    }
    if (!produced) {
        ::close(fd.release());
        ::unlink(temp.c_str());
        return fail(produced.error());
    }
    // Must come before the rename, or a crash could leave the target's name on a file whose data
    // never reached the disk.
    if (::fsync(fd.get()) != 0) {
        return abandon("fsync");
    }
    // close can report a write error that was held back, so it is checked while the old file is
    // still there.
    if (::close(fd.release()) != 0) {
        const int err = errno;
        ::unlink(temp.c_str());
        return fail(Error::io(errnoText("close", err), err));
    }
    // rename swaps the name in one step: a reader opening the target gets the old file or the new
    // one, never a mixture.
    if (::rename(temp.c_str(), target.c_str()) != 0) {
        const int err = errno;
        ::unlink(temp.c_str());
        return fail(Error::io(errnoText("rename", err), err));
    }
    syncDirectory(dir);
    return {};
}

Result<std::filesystem::path> preserveAside(const std::filesystem::path& path, Instant now)
{
    // 2025-03-05T06:30:00Z -> 20250305T063000Z
    std::string stamp;
    for (const char c : formatInternetDateTime(now)) {
        if (c != '-' && c != ':') {
            stamp.push_back(c);
        }
    }
    const std::string base = path.filename().string() + ".unreadable-" + stamp;
    std::optional<std::string> copied; // read once, only when hard links are not possible
    // Through a symbolic link the file itself is kept, not the link (which the write replaces
    // nothing of).
    const auto resolved = resolveLinks(path);
    const std::filesystem::path source = resolved ? *resolved : path;

    // Names run from the plain base through base-2 and base-3 up to base-100.
    for (int attempt = 1; attempt <= 100; ++attempt) {
        const std::filesystem::path aside =
            path.parent_path() / (attempt == 1 ? base : base + "-" + std::to_string(attempt));
        // link never replaces an existing name but fails with EEXIST, so an earlier preserved file
        // is not overwritten. The new name goes beside path as given, even when the file itself
        // lies elsewhere behind a link.
        if (::link(source.c_str(), aside.c_str()) == 0) {
            syncDirectory(path.parent_path());
            return aside;
        }
        const int err = errno;
        if (err == EEXIST) {
            continue;
        }
        if (err == ENOENT) {
            return fail(Error::io("nothing to preserve"));
        }
        // No hard links here (some file systems): copy the bytes instead.
        if (!copied) {
            // The copy is held in memory and limited to 4 GiB.
            auto bytes = readWholeFile(source, std::size_t{1} << 32);
            if (!bytes) {
                return fail(Error::io("cannot copy aside: " + bytes.error().message));
            }
            copied = std::move(*bytes);
        }
        struct stat probe
        {};
        // Unlike link, the write below would replace a file of that name, so the name is checked
        // first. lstat also notices a link whose target is missing.
        if (::lstat(aside.c_str(), &probe) == 0) {
            continue;
        }
        // The copy is readable and writable by its owner alone, whatever the original's mode was.
        if (auto written = writeFileAtomically(aside, *copied, {0600, true}); !written) {
            return fail(written.error());
        }
        return aside;
    }
    return fail(Error::io("no free name to preserve the file"));
}

Result<void> createPrivateDirectory(const std::filesystem::path& directory)
{
    std::error_code ec;
    // An existing directory is accepted as it is, and its permissions are not tightened.
    if (std::filesystem::is_directory(directory, ec)) {
        return {};
    }
    if (directory.has_parent_path()) {
        // Missing parents get default permissions; 0700 applies only to the last directory. A
        // failure here is not checked, because mkdir below then fails and reports it.
        std::filesystem::create_directories(directory.parent_path(), ec);
    }
    if (::mkdir(directory.c_str(), 0700) != 0 && errno != EEXIST) {
        const int err = errno;
        return fail(Error::io(errnoText("mkdir", err), err));
    }
    return {};
}

int removeLeftoverTempFiles(const std::filesystem::path& directory, const std::vector<std::string>& names)
{
    int removed = 0;
    std::error_code ec;
    // Sweeps this directory only, not the ones below it. A directory that cannot be opened gives
    // zero, and a later error ends the sweep with the count so far.
    for (std::filesystem::directory_iterator it(directory, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string file = it->path().filename().string();
        for (const auto& name : names) {
            // For the name "a.json" this matches ".a.json.tmp-" and whatever follows. The
            // temporary file of a write in progress matches too, so run this before any writer
            // starts in the directory.
            if (file.starts_with(tempPrefix(name)) && it->is_regular_file(ec) && ::unlink(it->path().c_str()) == 0) {
                ++removed;
            }
        }
    }
    return removed;
}

} // namespace tavrix::files
