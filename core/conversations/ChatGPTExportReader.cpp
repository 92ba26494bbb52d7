// ChatGPT exports: conversations.json with a mapping of message nodes per conversation.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <type_traits>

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

// An export that carries no time is dated by its file, so that two readings of it agree (the list's
// and the one that loads its messages); only without a file is it now.
Instant undatedTime(const MessageSpan& span)
{
    return span.modifiedNs != 0 ? Instant(std::chrono::microseconds(span.modifiedNs / 1000)) : currentInstant();
}

} // namespace

namespace {

std::optional<LocalAIConversation>
exportConversation(object conv, const Path& path, bool keepMessages, const MessageSpan& span)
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

    // Nodes are visited as they come; parent and children links are not followed. Without the
    // messages, only the last in time is kept: the greatest key, of equal keys the last visited
    // (where the stable sort puts it).
    std::vector<std::pair<double, AIChatMessage>> keyed;
    MessageDigest digest;
    double lastKey = 0;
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
        const double sortKey = created.value_or(0.0);
        if (keepMessages) {
            keyed.emplace_back(sortKey, message(std::string(*role), std::move(t), timestamp));
        } else {
            if (digest.count == 0 || sortKey >= lastKey) {
                lastKey = sortKey;
                digest.last = std::move(t);
            }
            ++digest.count;
        }
    }
    MessageCollector messages(keepMessages);
    if (keepMessages) {
        std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        messages.messages().reserve(keyed.size());
        for (auto& [k, m] : keyed) {
            messages.messages().push_back(std::move(m));
        }
    } else {
        messages.setDigest(std::move(digest));
    }
    if (messages.empty()) {
        return std::nullopt;
    }
    return finish(std::move(id),
                  std::string(*title),
                  AIChatSourceApp::chatGPTExport,
                  updated ? *updated : undatedTime(span),
                  path,
                  messages,
                  span);
}

} // namespace

namespace {

template <class T> std::vector<T> gather(std::vector<std::optional<LocalAIConversation>>& built)
{
    std::vector<T> out;
    for (auto& c : built) {
        if (c) {
            out.push_back(std::move(static_cast<T&>(*c)));
        }
    }
    return out;
}

// Larger exports are read a window at a time instead of whole.
std::atomic<std::uint64_t> g_windowedExportBytes{std::uint64_t{32} << 20};
std::atomic<std::size_t> g_windowBytes{std::size_t{16} << 20};

// A large export split and parsed from a mapping, window by window, so that only a few windows'
// worth of it are held at once; nothing when it does not split (the whole text is then for the
// full parser to judge); no conversations when an element is not an object. The split runs ahead
// on a thread of its own and hands over the elements it finds; they are parsed on all cores while
// it goes on, and it waits when it is more than two windows ahead.
template <class T> std::optional<std::vector<T>> readExportInWindows(const Path& path, const MessageSpan& whole)
{
    constexpr bool keep = std::is_same_v<T, LocalAIConversation>;
    const auto file = MappedFile::open(path);
    if (!file) {
        return std::nullopt;
    }
    const std::string_view text = file->text();
    const std::size_t windowBytes = g_windowBytes.load();
    struct Handover
    {
        std::mutex mutex;
        std::condition_variable changed;
        ByteRanges found;            // the elements handed over so far
        std::size_t taken = 0;       // of them, those taken for parsing
        std::size_t parsedEnd = 0;   // the end of the last window parsed
        bool splitWaits = false;     // the split waits for the parse to catch up
        bool finished = false;       // the split is done: `found` holds all, or `split` is nothing
        bool stop = false;           // the parse gave up: no more waiting
        std::size_t splitPassed = 0; // how far the split has read
        std::optional<ByteRanges> split;
    } h;
    const auto available = [&h] { return h.found.back().first + h.found.back().second - h.found[h.taken].first; };
    std::thread splitter([&] {
        auto split = splitTopLevelArray(text, [&](std::size_t passed, const ByteRanges& found) {
            std::unique_lock lock(h.mutex);
            h.splitPassed = passed;
            h.found.insert(h.found.end(), found.begin() + static_cast<std::ptrdiff_t>(h.found.size()), found.end());
            h.changed.notify_all();
            const auto ahead = [&] {
                return !h.stop && h.taken < h.found.size() && passed - h.parsedEnd > 2 * windowBytes;
            };
            if (ahead()) {
                h.splitWaits = true;
                h.changed.notify_all();
                h.changed.wait(lock, [&] { return !ahead(); });
                h.splitWaits = false;
            }
        });
        const std::lock_guard lock(h.mutex);
        if (split) {
            h.found = *split;
        }
        h.split = std::move(split);
        h.finished = true;
        h.changed.notify_all();
    });
    // The split is the part no other core can share: a thread of its own maps the pages in a few
    // megabytes ahead of it, so that it takes no page faults.
    std::thread faulter([&] {
        constexpr std::size_t kStep = std::size_t{4} << 20;
        constexpr std::size_t kAhead = std::size_t{16} << 20;
        for (std::size_t at = 0; at < text.size(); at += kStep) {
            {
                std::unique_lock lock(h.mutex);
                h.changed.wait(lock, [&] { return h.finished || h.stop || at < h.splitPassed + kAhead; });
                if (h.finished || h.stop) {
                    return;
                }
            }
            file->populate(at, std::min(text.size(), at + kStep));
        }
    });
    std::vector<std::optional<LocalAIConversation>> built;
    std::atomic<bool> bad{false};
    while (!bad) {
        ByteRanges window;
        std::size_t first = 0;
        {
            std::unique_lock lock(h.mutex);
            h.changed.wait(lock, [&] {
                return h.finished || (h.taken < h.found.size() && (h.splitWaits || available() >= windowBytes));
            });
            if (h.finished && (!h.split || h.taken == h.found.size())) {
                break;
            }
            // A window: the conversations that follow up to its size, at least one.
            first = h.taken;
            std::size_t last = first + 1;
            std::size_t bytes = h.found[first].second;
            while (last < h.found.size() && bytes + h.found[last].second <= windowBytes) {
                bytes += h.found[last].second;
                ++last;
            }
            window.assign(h.found.begin() + static_cast<std::ptrdiff_t>(first),
                          h.found.begin() + static_cast<std::ptrdiff_t>(last));
            h.taken = last;
        }
        built.resize(first + window.size());
        parallelFor(window.size(), [&](std::size_t k) {
            if (bad) {
                return;
            }
            const auto [begin, length] = window[k];
            element e;
            object o;
            // Copied into the parser's padded buffer: the mapping has no padding.
            ParserLease lease;
            if (lease.parser().parse(text.data() + begin, length, true).get(e) || e.get_object().get(o)) {
                bad = true;
                return;
            }
            MessageSpan span = whole;
            span.offset = file->prefix() + begin;
            span.length = length;
            built[first + k] = exportConversation(o, path, keep, span);
        });
        const std::size_t end = window.back().first + window.back().second;
        file->release(window.front().first, end);
        const std::lock_guard lock(h.mutex);
        h.parsedEnd = end;
        h.stop = bad;
        h.changed.notify_all();
    }
    splitter.join();
    faulter.join();
    file->release(0, text.size());
    if (!h.split) {
        return std::nullopt;
    }
    if (bad) {
        return std::vector<T>();
    }
    return gather<T>(built);
}

template <class T> std::vector<T> readExport(const Path& path)
{
    constexpr bool keep = std::is_same_v<T, LocalAIConversation>;
    const auto whole = wholeFileSpan(path);
    if (whole && whole->fileSize >= g_windowedExportBytes.load()) {
        if (auto windowed = readExportInWindows<T>(path, *whole)) {
            return std::move(*windowed);
        }
    }
    // Every byte is parsed (the elements) or checked to be JSON whitespace or punctuation (the
    // rest), so the parser's UTF-8 check covers the file.
    const auto file = whole ? readJsonFile(path) : std::nullopt;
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
            ParserLease lease;
            if (lease.parser().parse(file->data() + begin, length, false).get(e) || e.get_object().get(o)) {
                failed = true; // not an array of objects: the file yields nothing
                return;
            }
            MessageSpan span = *whole;
            span.offset = file->prefix() + begin;
            span.length = length;
            built[i] = exportConversation(o, path, keep, span);
        });
        if (failed) {
            return {};
        }
        return gather<T>(built);
    }
    // Not split: let the full parser judge the whole text. The conversations then span the whole
    // file (read again, they are found by their id).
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
    parallelFor(built.size(),
                [&](std::size_t i) { built[i] = exportConversation(conversationsInFile[i], path, keep, *whole); });
    return gather<T>(built);
}

} // namespace

Conversations parseChatGPTExportJSON(const Path& path)
{
    return readExport<LocalAIConversation>(path);
}

Summaries summarizeChatGPTExportJSON(const Path& path)
{
    return readExport<AIConversationSummary>(path);
}

std::optional<LocalAIConversation> readExportConversation(const AIConversationSummary& summary)
{
    const auto file = readByteRange(summary.filePath, summary.span.offset, summary.span.length);
    if (!file) {
        return std::nullopt;
    }
    element e;
    object o;
    ParserLease lease;
    if (lease.parser().parse(file->data(), file->size(), false).get(e) || e.get_object().get(o)) {
        return std::nullopt;
    }
    auto c = exportConversation(o, summary.filePath, true, summary.span);
    if (c) {
        c->id = summary.id; // a conversation without an id of its own keeps the one it was listed with
    }
    return c;
}

} // namespace tavrix::AIConversationService

namespace tavrix::conversations {

void setExportWindowsForTesting(std::uint64_t fromBytes, std::size_t windowBytes)
{
    AIConversationService::g_windowedExportBytes = fromBytes;
    AIConversationService::g_windowBytes = windowBytes;
}

} // namespace tavrix::conversations
