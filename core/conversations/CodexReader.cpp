// Codex: one JSON Lines log per session under ~/.codex/sessions.
#include <algorithm>
#include <cstring>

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
    // A false answer drops the line for good, so it is given only once the skim has read enough to
    // decide. Each failed read answers true and leaves the judgement to the parser.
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
                // chat tells the skim whether it may stop at the first text. With
                // {"role":"user","content":[{"text":"a"}]} chat is already true and the line is
                // accepted at once. With content first, the array is read to its end so that the
                // role after it can still be found.
                const auto parts = skim::partsMightHaveText(j, "text", "", chat);
                if (!parts || (*parts && chat)) {
                    return true;
                }
                text = *parts;
                continue;
            }
            // Content that is not an array still uses up the key, so a later content array in the
            // same payload is not looked at.
            if (pk == "content") {
                seenContent = true;
            }
            if (!j.skip()) {
                return true;
            }
        }
        // The rest of the line stays unread, because a second payload would not count anyway.
        return j.failed() || (chat && text);
    }
    return j.failed();
}

} // namespace

namespace {

// Holds its own copies of role and text, so a message outlives the parser document its strings
// were read from.
struct LineMessage
{
    std::string role;
    std::string text;
};

// The message a parsed line gives: payload.role user or assistant, and the "text" strings of
// payload.content's parts (all objects) joined, not white space only.
std::optional<LineMessage> codexMessage(object line)
{
    object payload;
    // get() returns an error code, so a true test means that payload is missing or not an object.
    if (line["payload"].get_object().get(payload)) {
        return std::nullopt;
    }
    const auto role = stringAt(payload, "role");
    // Comparing optionals lets a missing role fall out here too, since an empty optional equals
    // neither name.
    if (role != std::optional<std::string_view>("user") && role != std::optional<std::string_view>("assistant")) {
        return std::nullopt;
    }
    element content;
    if (payload["content"].get(content)) {
        return std::nullopt;
    }
    const auto joined = joinedTexts(content, false);
    if (!joined) {
        return std::nullopt;
    }
    std::string t = text::trim(*joined);
    if (t.empty()) {
        return std::nullopt;
    }
    return LineMessage{std::string(*role), std::move(t)};
}

// The bytes after the line must include simdjson's padding: the false argument makes the parser
// read in place instead of making a padded copy.
std::optional<LineMessage> parsedCodexMessage(std::string_view line)
{
    // The lease has to last until codexMessage returns, because o points into the document that
    // its parser owns. Only the strings in the result are copies.
    ParserLease lease;
    element doc;
    object o;
    if (lease.parser().parse(line.data(), line.size(), false).get(doc) || doc.get_object().get(o)) {
        return std::nullopt;
    }
    return codexMessage(o);
}

// What a line gives by codexMessage's rules, read strictly (JsonCheck) so that the answer is the
// parser's without building the texts: nothing, a message of a role, or "ask the parser".
enum class Checked
{
    nothing,
    user,
    assistant,
    unsure,
};

Checked checkCodexLine(std::string_view line)
{
    // A NUL byte in a line: the parser reads what stands around it its own way, so it decides.
    if (std::memchr(line.data(), '\0', line.size()) != nullptr) {
        return Checked::unsure;
    }
    JsonCheck j(line);
    if (!j.enter() || j.peek() == '[') {
        return Checked::unsure;
    }
    bool seenPayload = false;
    bool message = false;
    bool user = false;
    std::string_view k;
    while (j.key(k)) {
        // Only the first payload is opened. One that is not an object still sets seenPayload, so a
        // later payload object is skipped and the line gives nothing.
        if (k != "payload" || seenPayload || j.peek() != '{') {
            seenPayload = seenPayload || k == "payload";
            if (!j.skip()) {
                return Checked::unsure;
            }
            continue;
        }
        seenPayload = true;
        j.enter();
        bool seenRole = false, seenContent = false;
        bool chat = false, parts = false, text = false;
        std::string_view pk;
        while (j.key(pk)) {
            if (pk == "role" && !seenRole) {
                seenRole = true;
                if (j.peek() == '"') {
                    std::string_view role;
                    bool escaped = false;
                    if (!j.string(role, escaped) || escaped) {
                        return Checked::unsure;
                    }
                    chat = role == "user" || role == "assistant";
                    user = role == "user";
                    continue;
                }
            } else if (pk == "content" && !seenContent) {
                seenContent = true;
                if (j.peek() == '[') {
                    // Parts, all objects; the first "text" of each, when a string, is the text.
                    j.enter();
                    parts = true;
                    while (j.element()) {
                        // One part that is not an object clears parts for the whole array, as
                        // joinedTexts gives up on such an array. Reading goes on because the rest
                        // of the line must still be checked.
                        if (j.peek() != '{') {
                            parts = false;
                            if (!j.skip()) {
                                return Checked::unsure;
                            }
                            continue;
                        }
                        j.enter();
                        bool seenText = false;
                        std::string_view ek;
                        while (j.key(ek)) {
                            if (ek == "text" && !seenText && j.peek() == '"') {
                                seenText = true;
                                bool has = false;
                                if (!j.stringHasText(has)) {
                                    return Checked::unsure;
                                }
                                // One part with text is enough: "  " and "hi" join to a string
                                // that is not empty after trimming.
                                text = text || has;
                                continue;
                            }
                            // A first text that is not a string uses up the key, so a second text
                            // in the same part is ignored.
                            seenText = seenText || ek == "text";
                            if (!j.skip()) {
                                return Checked::unsure;
                            }
                        }
                    }
                    continue;
                }
            }
            if (!j.skip()) {
                return Checked::unsure;
            }
        }
        // Decided only after the whole payload is read, since role and content may come in either
        // order.
        message = chat && parts && text;
    }
    // No answer is given before the end of the line is reached: broken JSON after the payload
    // makes the parser reject the whole line, message included.
    if (!j.atEnd()) {
        return Checked::unsure;
    }
    if (!message) {
        return Checked::nothing;
    }
    return user ? Checked::user : Checked::assistant;
}

// The listing's digest of a log without building every message: lines read strictly stand for
// the parser's word; the parser reads the first user message (the title), the last message (the
// preview) and whatever the strict read is not sure of.
std::optional<MessageDigest> codexDigest(const Path& path)
{
    MessageDigest digest;
    std::string lastLine; // the last message's line, when it has not been parsed
    const bool filters = lineFiltersEnabled();
    const bool read = forEachLine(path, [&](std::string_view line) {
        if (filters && !codexLine(line)) {
            return;
        }
        // With the filters off every line counts as unsure, so the parser decides on all of them.
        const Checked checked = filters ? checkCodexLine(line) : Checked::unsure;
        if (checked == Checked::nothing) {
            return;
        }
        if (checked == Checked::unsure || (checked == Checked::user && !digest.firstUser)) {
            if (auto m = parsedCodexMessage(line)) {
                digest.add(m->role, std::move(m->text));
                // The message just added is now the last one, so an older remembered line must not
                // replace its text later. When the parser finds no message, lastLine is kept.
                lastLine.clear();
            }
            return;
        }
        // Counted without being parsed, and only the newest such line is remembered. For user,
        // assistant, assistant the first is parsed above, the other two come here, and only the
        // third is parsed after the loop.
        ++digest.count;
        lastLine.assign(line);
    });
    if (!read) {
        return std::nullopt;
    }
    if (!lastLine.empty()) {
        // lastLine is a plain string without the padding that parsedCodexMessage needs, so it is
        // copied into a padded buffer first.
        const simdjson::padded_string padded(lastLine);
        auto m = parsedCodexMessage(std::string_view(padded.data(), padded.size()));
        if (!m) {
            return std::nullopt; // cannot be: the strict read was wrong
        }
        digest.last = std::move(m->text);
    }
    return digest;
}

// keepMessages chooses between building every message and taking only the digest. Both ways fill
// the same collector, so the empty test, the title and the finish are shared and cannot drift
// apart.
std::optional<LocalAIConversation> readCodexFile(const Path& path, bool keepMessages)
{
    const auto span = wholeFileSpan(path);
    if (!span) {
        return std::nullopt;
    }
    MessageCollector messages(keepMessages);
    if (keepMessages) {
        const bool read = forEachJsonLine(
            path,
            [&](object line) {
                if (auto m = codexMessage(line)) {
                    messages.add(std::move(m->role), std::move(m->text));
                }
            },
            &codexLine);
        if (!read) {
            return std::nullopt;
        }
    } else {
        auto digest = codexDigest(path);
        if (!digest) {
            return std::nullopt;
        }
        messages.setDigest(std::move(*digest));
    }
    if (messages.empty()) {
        return std::nullopt;
    }
    std::string title = firstUserTitle(messages.digest());
    // A log with assistant messages only has no user title and is named after its file, without
    // the extension.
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

// Puts the given text through the same filter and message rules as a whole log, and returns the
// texts in order without their roles.
std::vector<std::string> codexLineMessages(std::string_view line)
{
    std::vector<std::string> texts;
    forEachJsonLineOf(
        line,
        [&](object o) {
            if (auto m = codexMessage(o)) {
                texts.push_back(std::move(m->text));
            }
        },
        &codexLine);
    return texts;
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
