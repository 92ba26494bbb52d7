// Antigravity: one folder per conversation under ~/.gemini/antigravity/brain.
#include <algorithm>
#include <type_traits>

#include "core/conversations/AIConversationService.h"
#include "core/conversations/ReaderSupport.h"
#include "core/text/Text.h"
#include "core/time/Iso8601.h"

namespace tavrix::AIConversationService {

using namespace conversations;
using simdjson::dom::array;
using simdjson::dom::element;
using simdjson::dom::object;

namespace {

// Turns each folder of a brain directory into one conversation. readBrain gathers the folders that
// hold a transcript; readAntigravity goes through a transcript line by line, hands user and
// planner texts to a MessageCollector and asks titleOf for a title. Full reads and summaries run
// this same path and differ only in keepMessages, so both derive id, title and date alike. titleOf
// works from a MessageDigest, which is why deriveAntigravityTitle first digests its message list.
std::string titleOf(const Path& dir, const MessageDigest& messages, const std::string& fallbackId);

std::optional<LocalAIConversation> readAntigravity(const Path& dir, const Path& transcript, bool keepMessages)
{
    // Taken before the lines are read: if the file changes meanwhile, the recorded span no longer
    // fits it, and a later load can tell.
    const auto span = wholeFileSpan(transcript);
    if (!span) {
        return std::nullopt;
    }
    MessageCollector messages(keepMessages);
    std::optional<Instant> latest;
    const bool read = forEachJsonLine(transcript, [&](object line) {
        const auto type = stringAt(line, "type");
        if (!type) {
            return;
        }
        std::optional<Instant> time;
        if (const auto created = stringAt(line, "created_at")) {
            time = parseInternetDateTime(*created);
            if (time) {
                // The last time that parses wins, not the greatest, and a line that adds no
                // message still counts. An unreadable time leaves the earlier value in place.
                latest = time;
            }
        }
        const auto content = stringAt(line, "content");
        if (*type == "USER_INPUT" && content) {
            std::string_view body = *content;
            // "a <USER_REQUEST> fix it </USER_REQUEST> b" gives "fix it". Without both tags the
            // whole content is kept, a lone opening tag included.
            const auto open = body.find("<USER_REQUEST>");
            if (open != std::string_view::npos) {
                const auto from = open + std::string_view("<USER_REQUEST>").size();
                // Searching from behind the opening tag passes over a closing tag that stands
                // before it; otherwise close - from could wrap around.
                const auto close = body.find("</USER_REQUEST>", from);
                if (close != std::string_view::npos) {
                    body = body.substr(from, close - from);
                }
            }
            std::string t = text::trim(body);
            if (!t.empty()) {
                messages.add("user", std::move(t), time);
            }
        } else if (*type == "PLANNER_RESPONSE" && content) {
            std::string t = text::trim(*content);
            if (!t.empty()) {
                messages.add("assistant", std::move(t), time);
            }
        }
    });
    if (!read || messages.empty()) {
        return std::nullopt;
    }
    // The folder's name is the conversation's identity. A path ending in a separator has an empty
    // filename, so dir must come without one.
    const std::string name = dir.filename().string();
    std::string title = titleOf(dir, messages.digest(), name);
    return finish("antigravity:" + name,
                  std::move(title),
                  AIChatSourceApp::antigravity,
                  latest ? *latest : fileTime(transcript),
                  transcript,
                  messages,
                  *span);
}

template <class T> std::vector<T> readBrain(const Path& brain)
{
    std::vector<std::pair<Path, Path>> found;
    std::error_code ec;
    std::filesystem::directory_iterator it(brain, ec);
    if (ec) {
        return {};
    }
    for (; it != std::filesystem::directory_iterator(); it.increment(ec)) {
        // A failure while advancing ends the walk but keeps the folders found so far; one on
        // opening gives an empty list.
        if (ec) {
            break;
        }
        const Path entry = it->path();
        if (entry.filename().string().starts_with('.')) {
            continue;
        }
        const Path transcript = entry / ".system_generated" / "logs" / "transcript.jsonl";
        std::error_code statError;
        // Asks about the entry itself, not a link's target, and does not demand a regular file;
        // readAntigravity can still turn the path down.
        if (std::filesystem::exists(std::filesystem::symlink_status(transcript, statError))) {
            found.emplace_back(entry, transcript);
        }
    }
    std::vector<Path> transcripts;
    transcripts.reserve(found.size());
    for (const auto& f : found) {
        transcripts.push_back(f.second);
    }
    return readInOrder<T>(transcripts, [](const Path& t) {
        // Undoes the three components appended above: logs, then .system_generated, then the
        // conversation's folder. Change both places together.
        const Path dir = t.parent_path().parent_path().parent_path();
        if constexpr (std::is_same_v<T, LocalAIConversation>) {
            return one(readAntigravity(dir, t, true));
        } else {
            return one(summaryOf(readAntigravity(dir, t, false)));
        }
    });
}

// With several notes, the first one in directory order that has a fitting heading decides, and
// that order is not sorted. A folder or note that cannot be read only passes the choice on to the
// next source.
std::string titleOf(const Path& dir, const MessageDigest& messages, const std::string& fallbackId)
{
    // 1. A Markdown heading in the first five lines of a note in the folder.
    std::error_code ec;
    std::filesystem::directory_iterator it(dir, ec);
    if (!ec) {
        for (; it != std::filesystem::directory_iterator(); it.increment(ec)) {
            if (ec) {
                break;
            }
            const Path p = it->path();
            if (p.filename().string().starts_with('.') || lowerExtension(p) != "md") {
                continue;
            }
            const auto file = readUtf8File(p);
            if (!file) {
                continue;
            }
            std::string_view rest = file->text();
            // Blank lines use up the five as well, so a heading on the sixth line is not seen.
            for (int line = 0; line < 5 && !rest.empty(); ++line) {
                const auto nl = rest.find('\n');
                std::string_view l = rest.substr(0, nl);
                rest = nl == std::string_view::npos ? std::string_view() : rest.substr(nl + 1);
                const auto spaceOrTab = [](char c) { return c == ' ' || c == '\t'; };
                while (!l.empty() && spaceOrTab(l.front())) {
                    l.remove_prefix(1);
                }
                while (!l.empty() && spaceOrTab(l.back())) {
                    l.remove_suffix(1);
                }
                // Only a top-level heading passes: "## Plan" fails because its second character is
                // not a space. A bare "# " has already been trimmed to "#" and fails too.
                if (!l.starts_with("# ")) {
                    continue;
                }
                std::string_view heading = l.substr(2);
                while (!heading.empty() && spaceOrTab(heading.front())) {
                    heading.remove_prefix(1);
                }
                while (!heading.empty() && spaceOrTab(heading.back())) {
                    heading.remove_suffix(1);
                }
                const std::size_t n = text::graphemeCount(heading);
                // Counted in graphemes, not bytes. "# A" has one and is passed over, and the
                // search goes on with the next line.
                if (n >= 2 && n <= 60) {
                    return std::string(heading);
                }
            }
        }
    }
    // 2. The first user message of more than five characters, else the first one.
    if (messages.firstLongUser) {
        return shortTitle(*messages.firstLongUser);
    }
    if (messages.firstUser) {
        return shortTitle(*messages.firstUser);
    }
    // 3. The folder's name.
    return "Antigravity 对话 (" + text::graphemePrefix(fallbackId, 8) + ")";
}

} // namespace

Conversations scanAntigravityDirectory(const Path& brain)
{
    return readBrain<LocalAIConversation>(brain);
}

Summaries summarizeAntigravityDirectory(const Path& brain)
{
    return readBrain<AIConversationSummary>(brain);
}

// The two paths are taken as given: dir supplies only the id and the title, transcript the
// messages and the date. Nothing here checks that one lies within the other.
std::optional<LocalAIConversation> parseAntigravityConversation(const Path& dir, const Path& transcript)
{
    return readAntigravity(dir, transcript, true);
}

std::string
deriveAntigravityTitle(const Path& dir, const std::vector<AIChatMessage>& messages, const std::string& fallbackId)
{
    return titleOf(dir, digestOf(messages), fallbackId);
}

} // namespace tavrix::AIConversationService
