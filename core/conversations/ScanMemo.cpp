#include "core/conversations/ScanMemo.h"

#include <sys/stat.h>

#include <algorithm>

namespace tavrix::AIConversationService {

namespace {

namespace fs = std::filesystem;

enum EntryType
{
    kMissing = 0,
    kFile = 1,
    kFolder = 2,
    kOther = 3,
};

// The state of one path, following a symbolic link only to tell what it points at (the readers
// read a link to a regular file, and never walk into a linked folder).
ScanMemo::Entry entryOf(const fs::path& path, std::string relative)
{
    ScanMemo::Entry e;
    e.path = std::move(relative);
    struct stat st
    {};
    if (::lstat(path.c_str(), &st) != 0) {
        return e;
    }
    if (S_ISLNK(st.st_mode) && ::stat(path.c_str(), &st) != 0) {
        e.type = kOther; // a dangling link
        return e;
    }
    e.type = S_ISREG(st.st_mode) ? kFile : S_ISDIR(st.st_mode) ? kFolder : kOther;
    if (e.type != kFolder) {
        e.size = std::uint64_t(st.st_size);
        e.mtimeNs = std::int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    }
    return e;
}

} // namespace

std::optional<std::vector<ScanMemo::Entry>> sourceState(const fs::path& root, std::size_t maxEntries)
{
    std::vector<ScanMemo::Entry> state;
    state.push_back(entryOf(root, {}));
    if (state.front().type != kFolder) {
        return state;
    }
    std::error_code ec;
    fs::recursive_directory_iterator it(root, fs::directory_options::skip_permission_denied, ec);
    if (ec) {
        return std::nullopt;
    }
    for (const fs::recursive_directory_iterator end; it != end; it.increment(ec)) {
        if (ec || state.size() > maxEntries) {
            return std::nullopt; // unknown: the source is read again
        }
        state.push_back(entryOf(it->path(), it->path().lexically_relative(root).string()));
    }
    if (ec || state.size() > maxEntries) {
        return std::nullopt;
    }
    std::sort(state.begin(), state.end(), [](const auto& a, const auto& b) { return a.path < b.path; });
    return state;
}

std::vector<AIConversationSummary>
ScanMemo::reuseOrRead(const fs::path& root, const std::function<std::vector<AIConversationSummary>()>& read)
{
    // The state before the read: a file that changes while it is read differs next time.
    auto state = sourceState(root);
    if (state) {
        std::lock_guard lock(m_mutex);
        if (const auto it = m_sources.find(root); it != m_sources.end() && it->second.state == *state) {
            return it->second.found;
        }
    }
    std::vector<AIConversationSummary> found = read();
    std::lock_guard lock(m_mutex);
    ++m_read;
    if (state) {
        m_sources[root] = Source{std::move(*state), found};
    } else {
        m_sources.erase(root);
    }
    return found;
}

std::size_t ScanMemo::sourcesRead() const
{
    std::lock_guard lock(m_mutex);
    return m_read;
}

} // namespace tavrix::AIConversationService
