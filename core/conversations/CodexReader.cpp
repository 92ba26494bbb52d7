// Codex: one JSON Lines log per session under ~/.codex/sessions.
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

// Codex: payload with role user/assistant and content parts with a "text" string.
bool codexLine(std::string_view line)
{
    JsonSkim j(line);
    if (j.peek() != '{') {
        return false;
    }
    j.enter();
    std::string_view k;
    while (j.key(k)) {
        if (k != "payload") {
            if (!j.skip()) {
                return true;
            }
            continue;
        }
        if (j.peek() != '{') {
            return !j.skip(); // the first payload decides: not an object, nothing to read
        }
        j.enter();
        bool seenRole = false, seenContent = false;
        bool chat = false, text = false;
        std::string_view pk;
        while (j.key(pk)) {
            if (pk == "role" && !seenRole) {
                seenRole = true;
                const auto among = skim::stringAmong(j, {"user", "assistant"});
                if (!among) {
                    return true;
                }
                chat = *among;
                continue;
            }
            if (pk == "content" && !seenContent && j.peek() == '[') {
                seenContent = true;
                const auto parts = skim::partsMightHaveText(j, "text", "", chat);
                if (!parts || (*parts && chat)) {
                    return true;
                }
                text = *parts;
                continue;
            }
            if (pk == "content") {
                seenContent = true;
            }
            if (!j.skip()) {
                return true;
            }
        }
        return j.failed() || (chat && text);
    }
    return j.failed();
}

} // namespace

namespace {

std::optional<LocalAIConversation> readCodexFile(const Path& path, bool keepMessages)
{
    const auto span = wholeFileSpan(path);
    if (!span) {
        return std::nullopt;
    }
    MessageCollector messages(keepMessages);
    const bool read = forEachJsonLine(
        path,
        [&](object line) {
            object payload;
            if (line["payload"].get_object().get(payload)) {
                return;
            }
            const auto role = stringAt(payload, "role");
            if (role != std::optional<std::string_view>("user") &&
                role != std::optional<std::string_view>("assistant")) {
                return;
            }
            element content;
            if (payload["content"].get(content)) {
                return;
            }
            const auto joined = joinedTexts(content, false);
            if (!joined) {
                return;
            }
            std::string t = text::trim(*joined);
            if (!t.empty()) {
                messages.add(std::string(*role), std::move(t));
            }
        },
        &codexLine);
    if (!read || messages.empty()) {
        return std::nullopt;
    }
    std::string title = firstUserTitle(messages.digest());
    if (title.empty()) {
        title = fileStem(path);
    }
    return finish(
        "codex:" + fileStem(path), std::move(title), AIChatSourceApp::codex, fileTime(path), path, messages, *span);
}

} // namespace

std::optional<LocalAIConversation> parseCodexFile(const Path& path)
{
    return readCodexFile(path, true);
}

std::optional<AIConversationSummary> summarizeCodexFile(const Path& path)
{
    return summaryOf(readCodexFile(path, false));
}

Conversations scanCodexDirectory(const Path& folder)
{
    return scanLogs<LocalAIConversation>(folder, &parseCodexFile, kCodexLimit);
}

Summaries summarizeCodexDirectory(const Path& folder)
{
    return scanLogs<AIConversationSummary>(folder, &summarizeCodexFile, kCodexLimit);
}

} // namespace tavrix::AIConversationService
