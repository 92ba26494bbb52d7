#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/conversations/LocalAIConversation.h"

namespace tavrix::AIConversationService {

// What a scan found in each of its sources (an assistant's folder, a custom path), with the state
// of every file under it at the time: a later scan with the same memo reads a source again only
// when something under it changed (a file added, removed, renamed, of another size or
// modification time); otherwise it keeps what was found. Thread-safe: the sources of one scan
// are read side by side.
class ScanMemo
{
  public:
    // The conversations of the source at `root` (a folder or a file): kept when nothing under it
    // changed since `read` last gave them, given by `read` otherwise.
    std::vector<AIConversationSummary> reuseOrRead(const std::filesystem::path& root,
                                                   const std::function<std::vector<AIConversationSummary>()>& read);
    // How many sources were read (not kept) so far.
    std::size_t sourcesRead() const;

    // A source with more entries than this is always read again (its state is not kept).
    static constexpr std::size_t kMaxEntries = 100000;

    struct Entry
    {
        std::string path;       // relative to the source's root
        int type = 0;           // regular file, folder, other
        std::uint64_t size = 0; // regular files (a symbolic link: its target's)
        std::int64_t mtimeNs = 0;

        friend bool operator==(const Entry&, const Entry&) = default;
    };

  private:
    struct Source
    {
        std::vector<Entry> state;
        std::vector<AIConversationSummary> found;
    };

    mutable std::mutex m_mutex;
    std::map<std::filesystem::path, Source> m_sources;
    std::size_t m_read = 0;
};

// Every entry under `root` (hidden ones too; symbolic links are not followed), sorted by path;
// nothing when there are more than `maxEntries` or a folder cannot be listed. A missing root gives
// an empty state.
std::optional<std::vector<ScanMemo::Entry>> sourceState(const std::filesystem::path& root,
                                                        std::size_t maxEntries = ScanMemo::kMaxEntries);

} // namespace tavrix::AIConversationService
