/*
 * Keeps each secret as the whole content of one file, and reports an absent secret as an empty
 * value, not as an error. The API key and the named secrets share three helpers that read, write
 * and remove a file. A named secret first has its name turned into a path; a name that yields none
 * ends in an invalid-argument error before any file is touched.
 */
#include "platform/FileCredentialStore.h"

#include <algorithm>
#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

#include "core/files/AtomicFile.h"

namespace tavrix {

FileCredentialStore::FileCredentialStore(std::filesystem::path path)
    : m_path(std::move(path))
{}

namespace {

Result<std::optional<std::string>> readPrivateFile(const std::filesystem::path& path)
{
    auto bytes = files::readWholeFile(path, 1 << 20);
    if (!bytes) {
        // No file means no secret stored yet: a success without a value, unlike a file that cannot
        // be read.
        if (bytes.error().kind == files::ReadError::Kind::missing) {
            return std::optional<std::string>();
        }
        return fail(Error::io("credentials file unreadable"));
    }
    // A file someone widened is tightened again: the key must stay private.
    struct stat st
    {};
    // The mask picks the bits of group and others: 0644 & 077 is 044, so the mode becomes 0600,
    // while 0600 gives 0 and is left alone. The secret already read is returned whether or not
    // this succeeds.
    if (::stat(path.c_str(), &st) == 0 && (st.st_mode & 077) != 0) {
        ::chmod(path.c_str(), 0600);
    }
    if (bytes->empty()) {
        return std::optional<std::string>();
    }
    return std::optional<std::string>(std::move(*bytes));
}

Result<void> writePrivateFile(const std::filesystem::path& path, const std::string& secret)
{
    std::error_code ec;
    // The error is not looked at here: if the folder is still missing, the write below fails and
    // reports it.
    std::filesystem::create_directories(path.parent_path(), ec);
    if (auto r = files::writeFileAtomically(path, secret, {0600, true}); !r) {
        return fail(Error::io("credentials file not written"));
    }
    return {};
}

Result<void> removePrivateFile(const std::filesystem::path& path)
{
    // A file already gone counts as removed, so removing twice succeeds.
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) {
        return fail(Error::io("credentials file not removed"));
    }
    return {};
}

} // namespace

Result<std::optional<std::string>> FileCredentialStore::readApiKey()
{
    return readPrivateFile(m_path);
}

Result<void> FileCredentialStore::writeApiKey(const std::string& key)
{
    return writePrivateFile(m_path, key);
}

Result<void> FileCredentialStore::removeApiKey()
{
    return removePrivateFile(m_path);
}

std::optional<std::filesystem::path> FileCredentialStore::secretPath(std::string_view name) const
{
    // With no "/" or "." allowed, a name cannot lead out of the folder. For a file "key", "mail-2"
    // gives "key-mail-2"; "Mail" and "../x" are refused.
    if (name.empty() || !std::all_of(name.begin(), name.end(), [](char c) {
            return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-';
        })) {
        return std::nullopt;
    }
    return m_path.parent_path() / (m_path.filename().string() + "-" + std::string(name));
}

Result<std::optional<std::string>> FileCredentialStore::readSecret(std::string_view name)
{
    const auto path = secretPath(name);
    return path ? readPrivateFile(*path) : fail(Error::invalidArgument("secret name"));
}

Result<void> FileCredentialStore::writeSecret(std::string_view name, const std::string& secret)
{
    const auto path = secretPath(name);
    return path ? writePrivateFile(*path, secret) : fail(Error::invalidArgument("secret name"));
}

Result<void> FileCredentialStore::removeSecret(std::string_view name)
{
    const auto path = secretPath(name);
    return path ? removePrivateFile(*path) : fail(Error::invalidArgument("secret name"));
}

} // namespace tavrix
