#pragma once

#include <filesystem>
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

// Best first; an empty query returns the (filtered) list unchanged.
Conversations search(std::string_view query, const Conversations& in, std::optional<AIChatSourceApp> filterApp);
// The same without copies: pointers into `in`.
std::vector<const LocalAIConversation*>
searchPointers(std::string_view query, const Conversations& in, std::optional<AIChatSourceApp> filterApp);

// Everything under `home` (.gemini/antigravity/brain, .claude/projects, .codex/sessions) and the
// custom paths ("~" expanded against `home`, relative paths against the working directory),
// newest first, each id once. Files are read on all cores; the result is the same as reading
// them one by one.
Conversations scanAllConversations(const std::vector<std::string>& customPaths, const Path& home);
Conversations scanAllConversations(const std::vector<std::string>& customPaths);
Path homeDirectory();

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

inline constexpr std::size_t kClaudeCodeLimit = 80;
inline constexpr std::size_t kCodexLimit = 60;
inline constexpr std::size_t kCustomPathLimit = 200;

} // namespace tavrix::AIConversationService
