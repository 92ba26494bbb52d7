// Claude Code: one JSON Lines log per session under ~/.claude/projects.
#include <algorithm>

#include "core/conversations/AIConversationService.h"
#include "core/conversations/JsonSkim.h"
#include "core/conversations/ReaderSupport.h"
#include "core/text/Text.h"
#include "core/time/Iso8601.h"

namespace tavrix::AIConversationService {

using namespace conversations;
using simdjson::dom::array;
using simdjson::dom::element;
using simdjson::dom::object;

namespace {

// Reads a session log into one conversation or its summary. Each line is judged twice: claudeLine
// skims the raw bytes for anything of use, and readClaudeLine takes the summary or message from
// the parsed object. The skim must accept whatever readClaudeLine could use, so it answers true
// when in doubt; a line accepted needlessly costs only its parsing. claudeCodeLineMessages runs
// the same pair on a single line, so a search sees the texts a full read would give.
std::string claudeContent(element content)
{
    std::string_view s;
    if (!content.get_string().get(s)) {
        return text::trim(s);
    }
    if (const auto joined = joinedTexts(content, true)) {
        return text::trim(*joined);
    }
    // Content of another shape counts as empty, and readClaudeLine then adds no message.
    return {};
}

// Claude Code: a non-empty "summary", or type user/assistant with message.content a string or
// parts of type "text".
bool claudeLine(std::string_view line)
{
    JsonSkim j(line);
    if (j.peek() != '{') {
        return false; // not an object: no reader looks at it
    }
    j.enter();
    // The flags make the first of duplicate keys decide, as simdjson's lookup by key does in
    // readClaudeLine.
    bool seenSummary = false, seenType = false, seenMessage = false;
    bool chat = false, text = false;
    std::string_view k;
    while (j.key(k)) {
        if (k == "summary" && !seenSummary) {
            seenSummary = true;
            if (j.peek() == '"') {
                std::string_view v;
                if (!j.string(v) || !v.empty()) {
                    return true;
                }
                // The string has already been consumed, so the skip at the end of the loop would
                // swallow what follows it.
                continue;
            }
        } else if (k == "type" && !seenType) {
            seenType = true;
            const auto among = skim::stringAmong(j, {"user", "assistant"});
            if (!among) {
                return true;
            }
            // Stays false for other types, but the loop goes on: a summary further along the line
            // can still make it count.
            chat = *among;
            continue;
        } else if (k == "message" && !seenMessage && j.peek() == '{') {
            seenMessage = true;
            j.enter();
            bool seenContent = false;
            std::string_view mk;
            while (j.key(mk)) {
                if (mk == "content" && !seenContent) {
                    seenContent = true;
                    if (j.peek() == '"') {
                        // Whether the string is blank is not checked here; readClaudeLine trims it
                        // and drops it if nothing is left.
                        text = true;
                        if (chat) {
                            return true;
                        }
                    } else if (j.peek() == '[') {
                        const auto parts = skim::partsMightHaveText(j, "type", "text", chat);
                        if (!parts || (*parts && chat)) {
                            return true;
                        }
                        text = *parts;
                        continue;
                    }
                }
                if (!j.skip()) {
                    return true;
                }
            }
            continue;
        } else if (k == "message") {
            // A message that is no object still uses up the key, so a later duplicate is skipped
            // rather than entered.
            seenMessage = true;
        }
        if (!j.skip()) {
            return true;
        }
    }
    // Reached when the type follows the message: {"message":{"content":"hi"},"type":"user"} sets
    // text first and chat after it. Malformed input passes as well, leaving the verdict to the
    // parser.
    return j.failed() || (chat && text);
}

} // namespace

namespace {

// What one line of a log adds: the summary it names, the message it holds.
void readClaudeLine(object line, std::optional<std::string>& summary, MessageCollector& messages)
{
    if (const auto s = stringAt(line, "summary"); s && !s->empty()) {
        // A later summary replaces an earlier one, so the log's last non-empty one becomes the
        // title. There is no return here, as the same line may also hold a message.
        summary = std::string(*s);
    }
    const auto type = stringAt(line, "type");
    if (type != std::optional<std::string_view>("user") && type != std::optional<std::string_view>("assistant")) {
        return;
    }
    object msg;
    if (line["message"].get_object().get(msg)) {
        return;
    }
    element content;
    std::string t;
    if (!msg["content"].get(content)) {
        t = claudeContent(content);
    }
    if (!t.empty()) {
        // No time is passed along; the conversation is dated by its file instead.
        messages.add(std::string(*type), std::move(t));
    }
}

std::optional<LocalAIConversation> readClaudeCodeFile(const Path& path, bool keepMessages)
{
    const auto span = wholeFileSpan(path);
    if (!span) {
        return std::nullopt;
    }
    std::optional<std::string> summary;
    MessageCollector messages(keepMessages);
    const bool read = forEachJsonLine(
        path, [&](object line) { readClaudeLine(line, summary, messages); }, &claudeLine);
    // A log that holds only summaries yields no conversation.
    if (!read || messages.empty()) {
        return std::nullopt;
    }
    std::string title = summary ? *summary : firstUserTitle(messages.digest());
    // Happens when there is no summary and the messages give no user title, for instance with
    // assistant messages alone.
    if (title.empty()) {
        title = fileStem(path);
    }
    return finish("claude:" + fileStem(path),
                  std::move(title),
                  AIChatSourceApp::claudeCode,
                  fileTime(path),
                  path,
                  messages,
                  *span);
}

} // namespace

std::optional<LocalAIConversation> parseClaudeCodeFile(const Path& path)
{
    return readClaudeCodeFile(path, true);
}

std::optional<AIConversationSummary> summarizeClaudeCodeFile(const Path& path)
{
    return summaryOf(readClaudeCodeFile(path, false));
}

std::vector<std::string> claudeCodeLineMessages(std::string_view line)
{
    // Needed only to call readClaudeLine; its value is dropped, so a line with just a summary
    // gives an empty list.
    std::optional<std::string> summary;
    MessageCollector messages(true);
    forEachJsonLineOf(
        line, [&](object o) { readClaudeLine(o, summary, messages); }, &claudeLine);
    std::vector<std::string> texts;
    for (auto& m : messages.takeMessages()) {
        texts.push_back(std::move(m.text));
    }
    return texts;
}

Conversations scanClaudeCodeDirectory(const Path& folder)
{
    return scanLogs<LocalAIConversation>(folder, &parseClaudeCodeFile, kClaudeCodeLimit);
}

Summaries summarizeClaudeCodeDirectory(const Path& folder)
{
    // Uses the full scan's limit; with another one, the two scans could cover different logs.
    return scanLogs<AIConversationSummary>(folder, &summarizeClaudeCodeFile, kClaudeCodeLimit);
}

} // namespace tavrix::AIConversationService
