#include "platform/FileCredentialStore.h"

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

#include "core/files/AtomicFile.h"

namespace tavrix {

FileCredentialStore::FileCredentialStore(std::filesystem::path path)
    : m_path(std::move(path))
{}

Result<std::optional<std::string>> FileCredentialStore::readApiKey()
{
    auto bytes = files::readWholeFile(m_path, 1 << 20);
    if (!bytes) {
        if (bytes.error().kind == files::ReadError::Kind::missing) {
            return std::optional<std::string>();
        }
        return fail(Error::io("credentials file unreadable"));
    }
    // A file someone widened is tightened again: the key must stay private.
    struct stat st
    {};
    if (::stat(m_path.c_str(), &st) == 0 && (st.st_mode & 077) != 0) {
        ::chmod(m_path.c_str(), 0600);
    }
    if (bytes->empty()) {
        return std::optional<std::string>();
    }
    return std::optional<std::string>(std::move(*bytes));
}

Result<void> FileCredentialStore::writeApiKey(const std::string& key)
{
    std::error_code ec;
    std::filesystem::create_directories(m_path.parent_path(), ec);
    if (auto r = files::writeFileAtomically(m_path, key, {0600, true}); !r) {
        return fail(Error::io("credentials file not written"));
    }
    return {};
}

Result<void> FileCredentialStore::removeApiKey()
{
    if (::unlink(m_path.c_str()) != 0 && errno != ENOENT) {
        return fail(Error::io("credentials file not removed"));
    }
    return {};
}

} // namespace tavrix
