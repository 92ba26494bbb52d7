/*
 * Turns chat records from several sources (Antigravity transcripts, Claude Code and Codex logs,
 * ChatGPT exports, Markdown or text notes) into conversations of one common form. A scan function
 * collects the files and hands them to readInOrder with a parse function for the source. The
 * parser picks out user and assistant messages, chooses a title and passes everything to finish,
 * which fills in the count and the preview. For the Claude Code and Codex logs a light skim first
 * drops lines that cannot matter, and it must agree with the full readers on what counts. A file
 * that cannot be read or holds no message gives an empty result rather than an error.
 */
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <thread>
#include <unordered_set>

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

// Returns a view into the parser's document, so callers copy it before that document goes away or
// is parsed over. A missing key and a value of another type both give nothing.
std::optional<std::string_view> stringAt(object o, std::string_view key)
{
    std::string_view s;
    if (o[key].get_string().get(s)) {
        return std::nullopt;
    }
    return s;
}

std::optional<double> numberAt(object o, std::string_view key)
{
    element e;
    if (o[key].get(e)) {
        return std::nullopt;
    }
    double d = 0;
    // The type is tested first so that only JSON numbers count; a number written as a string, such
    // as "12", gives nothing. Integers are converted to double.
    if (e.is_double() || e.is_int64() || e.is_uint64()) {
        if (!e.get_double().get(d) && std::isfinite(d)) {
            return d;
        }
    }
    return std::nullopt;
}

// The limit also turns away times given in milliseconds: 1700000000 passes, while 1700000000000 is
// above 1e12 and gives nothing. The test must come before the cast, because turning a NaN or an
// infinity into integer ticks is undefined.
std::optional<Instant> fromEpochSeconds(double seconds)
{
    // Far outside any real date: not a time.
    if (!std::isfinite(seconds) || std::abs(seconds) > 1e12) {
        return std::nullopt;
    }
    return Instant(std::chrono::duration_cast<Instant::duration>(std::chrono::duration<double>(seconds)));
}

// The "text" strings of an array whose elements are all objects, joined with line feeds.
// `onlyTextType`: only elements whose "type" is "text" count.
std::optional<std::string> joinedTexts(element value, bool onlyTextType)
{
    array items;
    if (value.get_array().get(items)) {
        return std::nullopt;
    }
    std::string out;
    bool first = true;
    for (element item : items) {
        object o;
        if (item.get_object().get(o)) {
            return std::nullopt; // an element that is not an object spoils the whole array
        }
        if (onlyTextType && stringAt(o, "type") != std::optional<std::string_view>("text")) {
            continue;
        }
        if (const auto t = stringAt(o, "text")) {
            // A flag is used instead of testing whether out is empty, so that an empty first text
            // still counts: "" and "b" give a line feed followed by b.
            if (!first) {
                out.push_back('\n');
            }
            out.append(*t);
            first = false;
        }
    }
    return out;
}

std::string fileStem(const Path& p)
{
    return p.stem().string();
}

LocalAIConversation finish(std::string id,
                           std::string title,
                           AIChatSourceApp app,
                           Instant updatedAt,
                           const Path& file,
                           std::vector<AIChatMessage> messages)
{
    LocalAIConversation c;
    c.id = std::move(id);
    c.title = std::move(title);
    c.sourceApp = app;
    c.updatedAt = updatedAt;
    c.filePath = file.string();
    // The count and the preview are taken from messages before the vector is moved away; after the
    // move it would no longer hold them.
    c.messageCount = static_cast<int>(messages.size());
    c.previewSnippet = previewOf(messages);
    c.messages = std::move(messages);
    return c;
}

// Gives an empty string when there is no user message, which the log readers take as the sign to
// use the file name instead.
std::string firstUserTitle(const std::vector<AIChatMessage>& messages)
{
    for (const auto& m : messages) {
        if (m.role == "user") {
            return shortTitle(m.text);
        }
    }
    return {};
}

// The extensions must be given in lower case and without the dot, because they are compared with
// what lowerExtension returns.
std::vector<Path> filesWithExtension(const Path& root, std::initializer_list<std::string_view> extensions)
{
    std::vector<Path> out;
    walkFiles(root, [&](const Path& p) {
        const std::string ext = lowerExtension(p);
        if (std::find(extensions.begin(), extensions.end(), ext) != extensions.end()) {
            out.push_back(p);
        }
        return true;
    });
    return out;
}

// Adapts a parser that gives at most one conversation to readInOrder, whose callbacks here return
// lists.
Conversations one(std::optional<LocalAIConversation> c)
{
    Conversations out;
    if (c) {
        out.push_back(std::move(*c));
    }
    return out;
}

} // namespace

// ---- Antigravity ------------------------------------------------------------------------------

Conversations scanAntigravityDirectory(const Path& brain)
{
    std::vector<std::pair<Path, Path>> found;
    std::error_code ec;
    std::filesystem::directory_iterator it(brain, ec);
    if (ec) {
        return {};
    }
    for (; it != std::filesystem::directory_iterator(); it.increment(ec)) {
        if (ec) {
            break;
        }
        const Path entry = it->path();
        // Hidden entries are passed over before a transcript is looked for.
        if (entry.filename().string().starts_with('.')) {
            continue;
        }
        const Path transcript = entry / ".system_generated" / "logs" / "transcript.jsonl";
        std::error_code statError;
        // symlink_status looks at the link itself, so a transcript that is a link is listed even
        // when its target is gone; the read then fails and the parser returns nothing. An entry
        // without a transcript, or a plain file, is left out here.
        if (std::filesystem::exists(std::filesystem::symlink_status(transcript, statError))) {
            found.emplace_back(entry, transcript);
        }
    }
    std::vector<Path> transcripts;
    for (const auto& f : found) {
        transcripts.push_back(f.second);
    }
    return readInOrder(transcripts, [](const Path& t) {
        // Three steps up undo the three path parts added above: from transcript.jsonl to logs, to
        // .system_generated, to the conversation's own folder.
        return one(parseAntigravityConversation(t.parent_path().parent_path().parent_path(), t));
    });
}

std::optional<LocalAIConversation> parseAntigravityConversation(const Path& dir, const Path& transcript)
{
    const auto file = readUtf8File(transcript);
    if (!file) {
        return std::nullopt;
    }
    std::vector<AIChatMessage> messages;
    std::optional<Instant> latest;
    // No skim is passed for this source, so the line filters of the other logs play no part here.
    forEachJsonLine(*file, [&](object line) {
        const auto type = stringAt(line, "type");
        if (!type) {
            return;
        }
        std::optional<Instant> time;
        if (const auto created = stringAt(line, "created_at")) {
            time = parseInternetDateTime(*created);
            if (time) {
                // Takes the time of the last line in file order that has a readable created_at,
                // whatever its type, and not the greatest time seen. Lines without a type have
                // already been left.
                latest = time;
            }
        }
        const auto content = stringAt(line, "content");
        if (*type == "USER_INPUT" && content) {
            std::string_view body = *content;
            // Only the text between the tags is the user's request. For
            // "<USER_REQUEST>hi</USER_REQUEST>" open is 0, from is 14 and close is 16, which
            // leaves "hi". Without a closing tag the whole content is kept.
            const auto open = body.find("<USER_REQUEST>");
            if (open != std::string_view::npos) {
                const auto from = open + std::string_view("<USER_REQUEST>").size();
                const auto close = body.find("</USER_REQUEST>", from);
                if (close != std::string_view::npos) {
                    body = body.substr(from, close - from);
                }
            }
            std::string t = text::trim(body);
            if (!t.empty()) {
                messages.push_back(message("user", std::move(t), time));
            }
        } else if (*type == "PLANNER_RESPONSE" && content) {
            std::string t = text::trim(*content);
            if (!t.empty()) {
                messages.push_back(message("assistant", std::move(t), time));
            }
        }
    });
    if (messages.empty()) {
        return std::nullopt;
    }
    const std::string name = dir.filename().string();
    // The title needs the messages, so it is made before they are moved into finish.
    std::string title = deriveAntigravityTitle(dir, messages, name);
    // When no line had a readable time, the file's own time stands in.
    return finish("antigravity:" + name,
                  std::move(title),
                  AIChatSourceApp::antigravity,
                  latest ? *latest : fileTime(transcript),
                  transcript,
                  std::move(messages));
}

// Tries three sources in turn and returns from the first that fits: a heading in a note, a user
// message, the folder's name.
std::string
deriveAntigravityTitle(const Path& dir, const std::vector<AIChatMessage>& messages, const std::string& fallbackId)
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
            // Blank lines use up the limit of five as well. A heading of the wrong length does not
            // end the search; the next line is tried, then the next note.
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
                // The line has been trimmed, so "  # Plan " matches and gives "Plan", while "##
                // Plan" and a lone "#" do not.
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
                // Length is counted in graphemes, not bytes, so the limits of 2 and 60 mean the
                // same for Chinese text as for English.
                const std::size_t n = text::graphemeCount(heading);
                if (n >= 2 && n <= 60) {
                    return std::string(heading);
                }
            }
        }
    }
    // 2. The first user message of more than five characters, else the first one.
    const AIChatMessage* firstUser = nullptr;
    for (const auto& m : messages) {
        if (m.role != "user") {
            continue;
        }
        if (!firstUser) {
            firstUser = &m;
        }
        // Passes over short openers: with "hi" followed by "fix the build" the second message
        // gives the title. If all are short, the first one is used after the loop.
        if (text::graphemeCount(m.text) > 5) {
            return shortTitle(m.text);
        }
    }
    if (firstUser) {
        return shortTitle(firstUser->text);
    }
    // 3. The folder's name.
    return "Antigravity 对话 (" + text::graphemePrefix(fallbackId, 8) + ")";
}

// ---- Claude Code and Codex --------------------------------------------------------------------

namespace {

// Content is either a plain string or an array of parts. An array with only parts of other types
// joins to an empty string, and any other shape also gives an empty string; the caller then
// records no message.
std::string claudeContent(element content)
{
    std::string_view s;
    if (!content.get_string().get(s)) {
        return text::trim(s);
    }
    if (const auto joined = joinedTexts(content, true)) {
        return text::trim(*joined);
    }
    return {};
}

} // namespace

namespace skim {

// Quick answers to "can this line give the reader anything?" for the two logs, by the readers'
// own rules (the first of equal keys counts; a message needs a chat role and content that can
// hold text). Whatever the skim cannot read answers yes.

// Content parts ([...]) that can hold text: some part is not an object (the parser judges
// that), or its first `key` is the string `wanted` (any string when `wanted` is empty). With
// `stopAtYes` the skim stops at the first such part, leaving the rest unread (the caller has its
// answer then).
std::optional<bool> partsMightHaveText(JsonSkim& j, std::string_view key, std::string_view wanted, bool stopAtYes)
{
    if (!j.enter()) {
        return std::nullopt;
    }
    bool might = false;
    while (j.element()) {
        if (might && stopAtYes) {
            return true;
        }
        // Once one part has said yes, the others are only skipped, to move the skim to the end of
        // the array.
        if (might || j.peek() != '{') {
            might = true;
            if (stopAtYes) {
                return true;
            }
            if (!j.skip()) {
                return std::nullopt;
            }
            continue;
        }
        j.enter();
        bool seen = false;
        std::string_view k;
        while (j.key(k)) {
            if (k == key && !seen) {
                // The first such key settles the part even when its value is not a string; a later
                // one with the same name is skipped.
                seen = true;
                if (j.peek() == '"' && wanted.empty()) {
                    might = true;
                    if (stopAtYes) {
                        return true;
                    }
                } else if (j.peek() == '"') {
                    std::string_view v;
                    if (!j.string(v)) {
                        return std::nullopt;
                    }
                    // This assignment cannot lose an earlier yes, because after a yes the
                    // remaining parts take the skipping branch above.
                    might = v == wanted;
                    if (might && stopAtYes) {
                        return true;
                    }
                    continue;
                }
            }
            if (!j.skip()) {
                return std::nullopt;
            }
        }
    }
    // The loops end both at the closing bracket and on input that cannot be read, so failure has
    // to be asked for separately.
    if (j.failed()) {
        return std::nullopt;
    }
    return might;
}

// A string value among `wanted`; nothing when it cannot be read, false for other values.
std::optional<bool> stringAmong(JsonSkim& j, std::initializer_list<std::string_view> wanted)
{
    if (j.peek() != '"') {
        // A value of another type must still be skipped, or the next key would be looked for in
        // the wrong place.
        return j.skip() ? std::optional<bool>(false) : std::nullopt;
    }
    std::string_view v;
    if (!j.string(v)) {
        return std::nullopt;
    }
    return std::find(wanted.begin(), wanted.end(), v) != wanted.end();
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
    bool seenSummary = false, seenType = false, seenMessage = false;
    bool chat = false, text = false;
    std::string_view k;
    while (j.key(k)) {
        if (k == "summary" && !seenSummary) {
            seenSummary = true;
            if (j.peek() == '"') {
                std::string_view v;
                // A summary that is not empty can become the title whatever else the line holds,
                // so the line is accepted at once. An empty one settles nothing, and reading goes
                // on.
                if (!j.string(v) || !v.empty()) {
                    return true;
                }
                continue;
            }
        } else if (k == "type" && !seenType) {
            seenType = true;
            const auto among = stringAmong(j, {"user", "assistant"});
            if (!among) {
                return true;
            }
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
                        // An empty string counts as text here too; the reader drops it after
                        // trimming. If the type is not known yet, the string is skipped below and
                        // the answer waits for the type.
                        text = true;
                        if (chat) {
                            return true;
                        }
                    } else if (j.peek() == '[') {
                        // With type read first, chat is true and the skim may stop at the first
                        // text part. Otherwise it reads the whole array, since the type may still
                        // follow.
                        const auto parts = partsMightHaveText(j, "type", "text", chat);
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
            // The message object has been read to its closing brace, so skipping a value here
            // would swallow what comes after it.
            continue;
        } else if (k == "message") {
            // Reached by a message that is not an object or by a repeated one. Marking it seen
            // keeps a later message object from counting, in line with the parser's lookup, which
            // finds the first of equal keys.
            seenMessage = true;
        }
        if (!j.skip()) {
            return true;
        }
    }
    // The order of keys does not matter: with message before type, text was noted first and chat
    // is set later, and both are joined here.
    return j.failed() || (chat && text);
}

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
            // A value that can be skipped means the line is dropped; one that cannot be read sends
            // the line to the parser.
            return !j.skip(); // the first payload decides: not an object, nothing to read
        }
        j.enter();
        bool seenRole = false, seenContent = false;
        bool chat = false, text = false;
        std::string_view pk;
        while (j.key(pk)) {
            if (pk == "role" && !seenRole) {
                seenRole = true;
                const auto among = stringAmong(j, {"user", "assistant"});
                if (!among) {
                    return true;
                }
                chat = *among;
                continue;
            }
            if (pk == "content" && !seenContent && j.peek() == '[') {
                seenContent = true;
                // An empty wanted string lets any string under "text" count, so the text itself is
                // never compared. As joinedTexts does, this ignores the part's type.
                const auto parts = partsMightHaveText(j, "text", "", chat);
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
        // Keys after the first payload are not read, since they cannot change what the reader
        // finds.
        return j.failed() || (chat && text);
    }
    return j.failed();
}

} // namespace skim

// A file that has a summary but no messages still gives nothing, because the summary serves only
// as a title.
std::optional<LocalAIConversation> parseClaudeCodeFile(const Path& path)
{
    const auto file = readUtf8File(path);
    if (!file) {
        return std::nullopt;
    }
    std::optional<std::string> summary;
    std::vector<AIChatMessage> messages;
    forEachJsonLine(
        *file,
        [&](object line) {
            // Read before the type test, so a line that is not a chat message can still supply the
            // title. Each further summary replaces the one before, so the last that is not empty
            // wins.
            if (const auto s = stringAt(line, "summary"); s && !s->empty()) {
                summary = std::string(*s);
            }
            const auto type = stringAt(line, "type");
            if (type != std::optional<std::string_view>("user") &&
                type != std::optional<std::string_view>("assistant")) {
                return;
            }
            object msg;
            if (line["message"].get_object().get(msg)) {
                return;
            }
            element content;
            std::string t;
            // Missing content leaves t empty, and the line then adds no message, just like content
            // that is only white space.
            if (!msg["content"].get(content)) {
                t = claudeContent(content);
            }
            if (!t.empty()) {
                messages.push_back(message(std::string(*type), std::move(t)));
            }
        },
        &skim::claudeLine);
    if (messages.empty()) {
        return std::nullopt;
    }
    // A summary is used at full length, whereas a title from a user message goes through
    // shortTitle.
    std::string title = summary ? *summary : firstUserTitle(messages);
    if (title.empty()) {
        title = fileStem(path);
    }
    return finish("claude:" + fileStem(path),
                  std::move(title),
                  AIChatSourceApp::claudeCode,
                  fileTime(path),
                  path,
                  std::move(messages));
}

// A message needs a payload object, a user or assistant role and an array of part objects; a line
// that lacks one of these is passed over without ending the read. skim::codexLine follows the same
// rules and has to change together with them.
std::optional<LocalAIConversation> parseCodexFile(const Path& path)
{
    const auto file = readUtf8File(path);
    if (!file) {
        return std::nullopt;
    }
    std::vector<AIChatMessage> messages;
    forEachJsonLine(
        *file,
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
            // With false, parts of each type count as long as they have a string under "text". A
            // plain string as content gives nothing, because joinedTexts accepts arrays only.
            const auto joined = joinedTexts(content, false);
            if (!joined) {
                return;
            }
            std::string t = text::trim(*joined);
            if (!t.empty()) {
                messages.push_back(message(std::string(*role), std::move(t)));
            }
        },
        &skim::codexLine);
    if (messages.empty()) {
        return std::nullopt;
    }
    std::string title = firstUserTitle(messages);
    if (title.empty()) {
        title = fileStem(path);
    }
    return finish(
        "codex:" + fileStem(path), std::move(title), AIChatSourceApp::codex, fileTime(path), path, std::move(messages));
}

namespace {

// Shared by both log folders, which differ only in the parser and the limit. A folder that is
// missing or cannot be examined gives an empty list.
Conversations scanLogs(const Path& folder, std::optional<LocalAIConversation> (*parse)(const Path&), std::size_t limit)
{
    std::error_code ec;
    if (!std::filesystem::exists(folder, ec)) {
        return {};
    }
    return readInOrder(
        filesWithExtension(folder, {"jsonl"}), [parse](const Path& p) { return one(parse(p)); }, limit, true);
}

} // namespace

Conversations scanClaudeCodeDirectory(const Path& folder)
{
    return scanLogs(folder, &parseClaudeCodeFile, kClaudeCodeLimit);
}

Conversations scanCodexDirectory(const Path& folder)
{
    return scanLogs(folder, &parseCodexFile, kCodexLimit);
}

// ---- ChatGPT exports and documents ------------------------------------------------------------

namespace {

// Builds one conversation of an export, or nothing when the title or the mapping is missing or no
// usable message is left. What it keeps is copied out of the parser's document, so the parser may
// be used again afterwards.
std::optional<LocalAIConversation> exportConversation(object conv, const Path& path)
{
    const auto title = stringAt(conv, "title");
    object mapping;
    if (!title || conv["mapping"].get_object().get(mapping)) {
        return std::nullopt;
    }
    // One node that is not an object rejects the whole conversation. This check must run before
    // the loop below, which takes each node as an object without testing it.
    for (const auto field : mapping) {
        if (!field.value.is_object()) {
            return std::nullopt;
        }
    }
    const auto key = stringAt(conv, "id");
    // Without an id a random one is made, so such a conversation gets a different id each time the
    // file is read.
    std::string id = "chatgpt:" + (key ? std::string(*key) : Uuid::random().toString());
    std::optional<Instant> updated;
    // create_time is consulted only when update_time is missing or not a number. If neither gives
    // a time, the current one is used at the end.
    if (const auto u = numberAt(conv, "update_time")) {
        updated = fromEpochSeconds(*u);
    } else if (const auto c = numberAt(conv, "create_time")) {
        updated = fromEpochSeconds(*c);
    }

    // Nodes are visited as they come; parent and children links are not followed.
    std::vector<std::pair<double, AIChatMessage>> keyed;
    for (const auto field : mapping) {
        // value_unsafe skips the error check, which is allowed because every field was found to be
        // an object above.
        const object node = field.value.get_object().value_unsafe();
        object msg;
        if (node["message"].get_object().get(msg)) {
            continue;
        }
        object author;
        object content;
        array parts;
        if (msg["author"].get_object().get(author) || msg["content"].get_object().get(content) ||
            content["parts"].get_array().get(parts)) {
            continue;
        }
        const auto role = stringAt(author, "role");
        if (role != std::optional<std::string_view>("user") && role != std::optional<std::string_view>("assistant")) {
            continue;
        }
        std::string joined;
        bool first = true;
        for (element part : parts) {
            std::string_view s;
            // Parts that are not strings are left out without a gap: "a", an object and "b" join
            // to a and b on two lines.
            if (!part.get_string().get(s)) {
                if (!first) {
                    joined.push_back('\n');
                }
                joined.append(s);
                first = false;
            }
        }
        std::string t = text::trim(joined);
        if (t.empty()) {
            continue;
        }
        const auto created = numberAt(msg, "create_time");
        std::optional<Instant> timestamp;
        // A time of zero or less still serves as the sort key but is not shown as the message's
        // time.
        if (created && *created > 0) {
            timestamp = fromEpochSeconds(*created);
        }
        // A message without a time gets the key 0 and so comes before those with a positive time.
        keyed.emplace_back(created.value_or(0.0), message(std::string(*role), std::move(t), timestamp));
    }
    if (keyed.empty()) {
        return std::nullopt;
    }
    // The stable sort keeps file order among equal keys: messages with no time, 20 and 10 come out
    // as no time, 10, 20. numberAt lets only finite numbers through, so no NaN can upset the
    // comparison.
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<AIChatMessage> messages;
    messages.reserve(keyed.size());
    for (auto& [k, m] : keyed) {
        messages.push_back(std::move(m));
    }
    return finish(std::move(id),
                  std::string(*title),
                  AIChatSourceApp::chatGPTExport,
                  updated ? *updated : currentInstant(),
                  path,
                  std::move(messages));
}

} // namespace

namespace {

// Moves the filled slots out in their original order and drops the empty ones, whichever thread
// filled them.
Conversations gather(std::vector<std::optional<LocalAIConversation>>& built)
{
    Conversations out;
    for (auto& c : built) {
        if (c) {
            out.push_back(std::move(*c));
        }
    }
    return out;
}

} // namespace

Conversations parseChatGPTExportJSON(const Path& path)
{
    // Every byte is parsed (the elements) or checked to be JSON whitespace or punctuation (the
    // rest), so the parser's UTF-8 check covers the file.
    const auto file = readJsonFile(path);
    if (!file) {
        return {};
    }
    // An export is one array of independent conversations: parse them side by side, each with
    // this thread's parser, instead of the whole file on one core.
    if (const auto ranges = splitTopLevelArray(file->text())) {
        // One slot per element is made beforehand, so each task writes only to its own and the
        // vector needs no lock or resizing.
        std::vector<std::optional<LocalAIConversation>> built(ranges->size());
        std::atomic<bool> failed{false};
        parallelFor(ranges->size(), [&](std::size_t i) {
            // Tasks that start after a failure do no work, as their results would be thrown away.
            if (failed) {
                return;
            }
            const auto [begin, length] = (*ranges)[i];
            element e;
            object o;
            // The file carries the padding, so every element can be parsed in place.
            if (threadParser().parse(file->data() + begin, length, false).get(e) || e.get_object().get(o)) {
                failed = true; // not an array of objects: the file yields nothing
                return;
            }
            // Has to finish before this thread parses its next element, since a new parse
            // overwrites the document that o points into.
            built[i] = exportConversation(o, path);
        });
        if (failed) {
            return {};
        }
        return gather(built);
    }
    // Not split: let the full parser judge the whole text.
    simdjson::dom::parser parser;
    element doc;
    array top;
    // The text must be an array here as well; a single conversation object at the top gives
    // nothing.
    if (parser.parse(file->data(), file->size(), false).get(doc) || doc.get_array().get(top)) {
        return {};
    }
    // The objects are gathered first because parallelFor works by index, and simdjson finds an
    // array element by walking from the start. They all point into the one parser above, which
    // stays untouched while the tasks read.
    std::vector<object> conversationsInFile;
    for (element e : top) {
        object o;
        if (e.get_object().get(o)) {
            // As in the split case, one element that is not an object voids the whole file.
            return {};
        }
        conversationsInFile.push_back(o);
    }
    std::vector<std::optional<LocalAIConversation>> built(conversationsInFile.size());
    parallelFor(built.size(), [&](std::size_t i) { built[i] = exportConversation(conversationsInFile[i], path); });
    return gather(built);
}

// Makes the whole document a single user message, without looking for speakers in the text.
std::optional<LocalAIConversation> parseMarkdownOrTextChat(const Path& path)
{
    const auto file = readUtf8File(path);
    if (!file) {
        return std::nullopt;
    }
    // Notes written on Windows or old Macs: CR LF and lone CR read as LF.
    std::string normalised;
    normalised.reserve(file->size());
    const std::string_view raw = file->text();
    for (std::size_t i = 0; i < raw.size(); ++i) {
        if (raw[i] == '\r') {
            // A CR always becomes one LF, and an LF right after it is skipped: a CR LF b CR c
            // becomes a LF b LF c, with no blank line added.
            normalised.push_back('\n');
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
    // rest points into body, so the title is copied out as a string, and body may be moved only
    // when this search is over.
    std::string_view rest = body;
    while (!rest.empty()) {
        const auto nl = rest.find('\n');
        const std::string_view line = rest.substr(0, nl);
        // Takes the first line in the whole document that starts with "# ", with no limit on lines
        // or length. An indented heading does not match here.
        if (line.starts_with("# ")) {
            std::string_view heading = line.substr(2);
            while (!heading.empty() && (heading.front() == ' ' || heading.front() == '\t')) {
                heading.remove_prefix(1);
            }
            while (!heading.empty() && (heading.back() == ' ' || heading.back() == '\t')) {
                heading.remove_suffix(1);
            }
            // A heading of blanks alone leaves the file name as the title, and the search still
            // ends there.
            if (!heading.empty()) {
                title = std::string(heading);
            }
            break;
        }
        rest = nl == std::string_view::npos ? std::string_view() : rest.substr(nl + 1);
    }
    const Instant updated = fileTime(path);
    std::error_code ec;
    const Path absolute = std::filesystem::absolute(path, ec);
    std::vector<AIChatMessage> messages{message("user", std::move(body), updated)};
    // The id uses the absolute path, so it does not depend on the folder a relative path was given
    // from. If that path cannot be made, the given one is used.
    return finish("doc:" + (ec ? path : absolute).string(),
                  std::move(title),
                  AIChatSourceApp::localDocument,
                  updated,
                  path,
                  std::move(messages));
}

// Chooses the parser by extension alone; each .json file is read as a ChatGPT export. Other
// extensions give an empty list.
Conversations parseSingleCustomFile(const Path& file)
{
    const std::string ext = lowerExtension(file);
    if (ext == "json") {
        return parseChatGPTExportJSON(file);
    }
    if (ext == "md" || ext == "txt" || ext == "markdown") {
        return one(parseMarkdownOrTextChat(file));
    }
    return {};
}

Conversations scanCustomPath(const Path& path)
{
    std::error_code ec;
    // status follows links, so a link to a folder is scanned as a folder.
    const auto status = std::filesystem::status(path, ec);
    if (ec || !std::filesystem::exists(status)) {
        return {};
    }
    if (!std::filesystem::is_directory(status)) {
        // A single file goes straight to its parser, and the limit below does not apply to it.
        return parseSingleCustomFile(path);
    }
    return readInOrder(
        filesWithExtension(path, {"json", "md", "txt", "markdown"}),
        [](const Path& p) { return parseSingleCustomFile(p); },
        kCustomPathLimit);
}

} // namespace tavrix::AIConversationService
