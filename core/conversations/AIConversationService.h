#pragma once

#include <atomic>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/conversations/LocalAIConversation.h"

// Conversations that local AI assistants and chat exports leave on disk: finding, reading,
// searching and re-reading them. Readers never fail: what cannot be read only means fewer
// conversations. Directory walks skip hidden entries, never follow symbolic links and read
// regular files only.
namespace tavrix::AIConversationService {

using Path = std::filesystem::path;
using Conversations = std::vector<LocalAIConversation>;
using Summaries = std::vector<AIConversationSummary>;

// Best first; an empty query returns the (filtered) list unchanged. Messages are read from the
// files of the conversations that no title, id or preview matches (loadConversation).
Summaries search(std::string_view query, const Summaries& in, std::optional<AIChatSourceApp> filterApp);

// The search in two steps, for a list that shows the matches as they are found.
struct SearchStart
{
    std::string query;                      // trimmed, lower-cased; empty: the filtered list
    std::vector<std::size_t> ranked;        // indices into the list: title, id and preview matches, best first
    std::vector<std::size_t> messageSearch; // the others left to look for in their messages, newest first
};
// `ruledOut`: conversations known not to match (a query this one extends ruled them out); null
// or as long as `in`.
SearchStart startSearch(std::string_view query,
                        const Summaries& in,
                        std::optional<AIChatSourceApp> filterApp,
                        const std::vector<bool>* ruledOut = nullptr);
// Whether `query` extends `previous` (both as startSearch gives them), so that nothing the
// previous one ruled out can match it.
bool refines(std::string_view query, std::string_view previous);
// Looks for `query` in the messages of `candidates` (indices into `in`, newest first), a batch at a
// time in order, and hands each batch's candidates whose messages hold it to `found`, with the
// number of candidates looked at so far. The files' bytes are searched as they lie on disk, split
// over all cores by size, and only what may hold the query is decoded (a log's line, an export's
// conversation); the answer is that of the decoded messages. Stops early when `cancelled` is set.
void searchMessages(const std::string& query,
                    const Summaries& in,
                    const std::vector<std::size_t>& candidates,
                    const std::function<void(std::vector<std::size_t> matches, std::size_t done)>& found,
                    const std::atomic<bool>* cancelled = nullptr);

// Everything under `home` (.gemini/antigravity/brain, .claude/projects, .codex/sessions) and the
// custom paths ("~" expanded against `home`, relative paths against the working directory),
// newest first, each id once, without their messages. Files are read on all cores; the result
// is the same as reading them one by one.
Summaries scanAllConversations(const std::vector<std::string>& customPaths, const Path& home);
// The same, keeping what `memo` holds of each source whose files did not change since (a later
// scan reads only the sources that changed; no memo: every source is read).
class ScanMemo;
Summaries scanAllConversations(const std::vector<std::string>& customPaths, const Path& home, ScanMemo* memo);
Summaries scanAllConversations(const std::vector<std::string>& customPaths);
Path homeDirectory();

// Gives back what the readers keep from file to file (each thread's read buffer and parser) and
// the allocator's free memory: for after reading many conversations' messages (a scan does it
// when it ends).
void releaseReaderMemory();

// A listed conversation with its messages, read from the bytes the scan found them in; read
// afresh (reloadConversation) when its file changed since. Nothing when the file is gone.
std::optional<LocalAIConversation> loadConversation(const AIConversationSummary& summary);

std::optional<LocalAIConversation>
reloadConversation(const std::string& filePath, const std::string& id, const std::string& appName);

// The readers, each usable on its own.
Conversations scanAntigravityDirectory(const Path& brain);
std::optional<LocalAIConversation> parseAntigravityConversation(const Path& dir, const Path& transcript);
std::string
deriveAntigravityTitle(const Path& dir, const std::vector<AIChatMessage>& messages, const std::string& fallbackId);
Conversations scanClaudeCodeDirectory(const Path& folder);
std::optional<LocalAIConversation> parseClaudeCodeFile(const Path& path);
Conversations scanCodexDirectory(const Path& folder);
std::optional<LocalAIConversation> parseCodexFile(const Path& path);
Conversations scanCustomPath(const Path& path);
Conversations parseSingleCustomFile(const Path& file);
Conversations parseChatGPTExportJSON(const Path& path);
std::optional<LocalAIConversation> parseMarkdownOrTextChat(const Path& path);

// The same readers without the messages: what the list shows of each conversation (equal to the
// full reader's result without its messages).
Summaries summarizeAntigravityDirectory(const Path& brain);
Summaries summarizeClaudeCodeDirectory(const Path& folder);
std::optional<AIConversationSummary> summarizeClaudeCodeFile(const Path& path);
Summaries summarizeCodexDirectory(const Path& folder);
std::optional<AIConversationSummary> summarizeCodexFile(const Path& path);
Summaries summarizeCustomPath(const Path& path);
Summaries summarizeChatGPTExportJSON(const Path& path);
// The texts of the messages one line of a log gives (none or one), as its reader reads them
// (searches decode only the lines that may hold what they look for).
std::vector<std::string> claudeCodeLineMessages(std::string_view line);
std::vector<std::string> codexLineMessages(std::string_view line);
// One conversation of an export, read from its element's bytes alone.
std::optional<LocalAIConversation> readExportConversation(const AIConversationSummary& summary);

inline constexpr std::size_t kClaudeCodeLimit = 80;
inline constexpr std::size_t kCodexLimit = 60;
inline constexpr std::size_t kCustomPathLimit = 200;

} // namespace tavrix::AIConversationService
