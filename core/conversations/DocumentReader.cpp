// Custom paths: Markdown and text notes as one message each, JSON files as ChatGPT exports.
#include <algorithm>
#include <type_traits>

#include "core/conversations/AIConversationService.h"
#include "core/conversations/ReaderSupport.h"
#include "core/text/Text.h"

namespace tavrix::AIConversationService {

using namespace conversations;
using simdjson::dom::array;
using simdjson::dom::element;
using simdjson::dom::object;

namespace {

// Makes the whole file one user message; an unreadable or blank file gives nullopt. The full and
// the summary reads share this code and differ in keepMessages.
std::optional<LocalAIConversation> readMarkdownOrTextChat(const Path& path, bool keepMessages)
{
    // Taken before the text is read: if the file is written in between, the result carries the
    // older span, and a later load sees the change.
    const auto span = wholeFileSpan(path);
    const auto file = span ? readUtf8File(path) : std::nullopt;
    if (!file) {
        return std::nullopt;
    }
    // Notes written on Windows or old Macs: CR LF and lone CR read as LF.
    std::string normalised;
    normalised.reserve(file->size());
    const std::string_view raw = file->text();
    for (std::size_t i = 0; i < raw.size(); ++i) {
        if (raw[i] == '\r') {
            normalised.push_back('\n');
            // Steps over the LF of a CR LF pair, so "a\r\nb\rc" becomes "a\nb\nc" and no blank
            // line is added.
            if (i + 1 < raw.size() && raw[i + 1] == '\n') {
                ++i;
            }
        } else {
            normalised.push_back(raw[i]);
        }
    }
    std::string body = text::trim(normalised);
    if (body.empty()) {
        return std::nullopt;
    }
    std::string title = fileStem(path);
    std::string_view rest = body;
    // The first line that starts with "# " gives the title; "## " does not count, as its second
    // character is no space. The search ends at that line even when its heading is blank, and the
    // title then stays the file's stem.
    while (!rest.empty()) {
        const auto nl = rest.find('\n');
        // On the last line nl is npos, and substr takes all that is left.
        const std::string_view line = rest.substr(0, nl);
        if (line.starts_with("# ")) {
            std::string_view heading = line.substr(2);
            while (!heading.empty() && (heading.front() == ' ' || heading.front() == '\t')) {
                heading.remove_prefix(1);
            }
            while (!heading.empty() && (heading.back() == ' ' || heading.back() == '\t')) {
                heading.remove_suffix(1);
            }
            if (!heading.empty()) {
                // Has to be a copy: heading points into body, which is moved into the message
                // below.
                title = std::string(heading);
            }
            break;
        }
        rest = nl == std::string_view::npos ? std::string_view() : rest.substr(nl + 1);
    }
    const Instant updated = fileTime(path);
    std::error_code ec;
    const Path absolute = std::filesystem::absolute(path, ec);
    MessageCollector messages(keepMessages);
    messages.add("user", std::move(body), updated);
    // The absolute path keeps the id the same whatever the working directory; if it cannot be had,
    // the path as given is used.
    return finish("doc:" + (ec ? path : absolute).string(),
                  std::move(title),
                  AIChatSourceApp::localDocument,
                  updated,
                  path,
                  messages,
                  *span);
}

// T chooses between full conversations and summaries at compile time. The branches return
// different vector types, so each must be an if constexpr. Another extension gives an empty list,
// not an error.
template <class T> std::vector<T> readCustomFile(const Path& file)
{
    constexpr bool full = std::is_same_v<T, LocalAIConversation>;
    const std::string ext = lowerExtension(file);
    if (ext == "json") {
        if constexpr (full) {
            return parseChatGPTExportJSON(file);
        } else {
            return summarizeChatGPTExportJSON(file);
        }
    }
    if (ext == "md" || ext == "txt" || ext == "markdown") {
        if constexpr (full) {
            return one(readMarkdownOrTextChat(file, true));
        } else {
            return one(summaryOf(readMarkdownOrTextChat(file, false)));
        }
    }
    return {};
}

template <class T> std::vector<T> readCustomPath(const Path& path)
{
    std::error_code ec;
    const auto status = std::filesystem::status(path, ec);
    if (ec || !std::filesystem::exists(status)) {
        return {};
    }
    if (!std::filesystem::is_directory(status)) {
        return readCustomFile<T>(path);
    }
    // The extension list has to agree with the ones readCustomFile handles: one added only here
    // would be listed but yield nothing. The limit is for folders; a path to a single file has
    // returned above.
    return readInOrder<T>(
        filesWithExtension(path, {"json", "md", "txt", "markdown"}), &readCustomFile<T>, kCustomPathLimit);
}

} // namespace

std::optional<LocalAIConversation> parseMarkdownOrTextChat(const Path& path)
{
    return readMarkdownOrTextChat(path, true);
}

Conversations parseSingleCustomFile(const Path& file)
{
    return readCustomFile<LocalAIConversation>(file);
}

Conversations scanCustomPath(const Path& path)
{
    return readCustomPath<LocalAIConversation>(path);
}

Summaries summarizeCustomPath(const Path& path)
{
    return readCustomPath<AIConversationSummary>(path);
}

} // namespace tavrix::AIConversationService
