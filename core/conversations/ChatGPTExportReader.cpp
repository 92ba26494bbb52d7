// ChatGPT exports: conversations.json with a mapping of message nodes per conversation.
#include <algorithm>

#include "core/conversations/AIConversationService.h"
#include "core/conversations/JsonSkim.h"
#include "core/conversations/ReaderSupport.h"
#include "core/text/Text.h"
#include "core/text/Uuid.h"

namespace tavrix::AIConversationService {

using namespace conversations;
using simdjson::dom::array;
using simdjson::dom::element;
using simdjson::dom::object;

namespace {

std::optional<LocalAIConversation> exportConversation(object conv, const Path& path)
{
    const auto title = stringAt(conv, "title");
    object mapping;
    if (!title || conv["mapping"].get_object().get(mapping)) {
        return std::nullopt;
    }
    for (const auto field : mapping) {
        if (!field.value.is_object()) {
            return std::nullopt;
        }
    }
    const auto key = stringAt(conv, "id");
    std::string id = "chatgpt:" + (key ? std::string(*key) : Uuid::random().toString());
    std::optional<Instant> updated;
    if (const auto u = numberAt(conv, "update_time")) {
        updated = fromEpochSeconds(*u);
    } else if (const auto c = numberAt(conv, "create_time")) {
        updated = fromEpochSeconds(*c);
    }

    // Nodes are visited as they come; parent and children links are not followed.
    std::vector<std::pair<double, AIChatMessage>> keyed;
    for (const auto field : mapping) {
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
        if (created && *created > 0) {
            timestamp = fromEpochSeconds(*created);
        }
        keyed.emplace_back(created.value_or(0.0), message(std::string(*role), std::move(t), timestamp));
    }
    if (keyed.empty()) {
        return std::nullopt;
    }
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
        std::vector<std::optional<LocalAIConversation>> built(ranges->size());
        std::atomic<bool> failed{false};
        parallelFor(ranges->size(), [&](std::size_t i) {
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
    if (parser.parse(file->data(), file->size(), false).get(doc) || doc.get_array().get(top)) {
        return {};
    }
    std::vector<object> conversationsInFile;
    for (element e : top) {
        object o;
        if (e.get_object().get(o)) {
            return {};
        }
        conversationsInFile.push_back(o);
    }
    std::vector<std::optional<LocalAIConversation>> built(conversationsInFile.size());
    parallelFor(built.size(), [&](std::size_t i) { built[i] = exportConversation(conversationsInFile[i], path); });
    return gather(built);
}

} // namespace tavrix::AIConversationService
