// One conversation reader on any bytes (the reader is chosen at build time): no crash, no hang,
// and every conversation it yields keeps the model's promises. The two log readers also read
// every line with the parser: skimming lines first must not change what they give. The reader
// without messages (the scan's) must give what the full one gives but the messages, and the
// messages read on demand from what it listed must be the full reader's; a search of the listed
// conversations' messages finds every piece of them.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <unistd.h>

#include "core/conversations/AIConversationService.h"
#include "core/conversations/ReaderSupport.h"
#include "core/text/Text.h"

namespace {

namespace svc = tavrix::AIConversationService;
using Path = std::filesystem::path;

// The run's scratch folder, removed again when the run ends.
struct ScratchFolder
{
    // A conversation folder inside a brain folder of its own.
    ScratchFolder()
        : root(std::filesystem::temp_directory_path() / ("tavrix-fuzz-" + std::to_string(::getpid())))
        , path(root / "brain" / "conv")
    {
        std::filesystem::create_directories(path / ".system_generated" / "logs");
    }
    ~ScratchFolder()
    {
        std::error_code ec;
        std::filesystem::remove_all(root, ec);
    }
    Path root;
    Path path;
};

const Path& dir()
{
    static const ScratchFolder folder;
    return folder.path;
}

void check(const tavrix::LocalAIConversation& c)
{
    if (c.messages.empty() || c.messageCount != static_cast<int>(c.messages.size())) {
        std::abort();
    }
    for (const auto& m : c.messages) {
        if (m.text.empty() || (m.role != "user" && m.role != "assistant") || !tavrix::text::isValidUtf8(m.text)) {
            std::abort();
        }
    }
    if (tavrix::text::graphemeCount(c.previewSnippet) > 90) {
        std::abort();
    }
}

// What a log reader gives, with and without skimming lines first, must be the same.
template <typename Read> void sameWithoutFilters(const Path& file, Read read)
{
    const auto texts = [](const std::optional<tavrix::LocalAIConversation>& c) {
        std::vector<std::string> out;
        if (c) {
            out.push_back(c->title);
            for (const auto& m : c->messages) {
                out.push_back(m.role + ":" + m.text);
            }
        }
        return out;
    };
    const auto filtered = read(file);
    if (filtered) {
        check(*filtered);
    }
    tavrix::conversations::setLineFiltersForTesting(false);
    const auto whole = read(file);
    tavrix::conversations::setLineFiltersForTesting(true);
    if (texts(filtered) != texts(whole)) {
        std::abort();
    }
}

std::vector<std::string> messageTexts(const tavrix::LocalAIConversation& c)
{
    std::vector<std::string> out;
    for (const auto& m : c.messages) {
        out.push_back(m.role + ":" + m.text + ":" +
                      (m.timestamp ? std::to_string(m.timestamp->time_since_epoch().count()) : "-"));
    }
    return out;
}

// Pieces of every message, lower-cased, looked for by the search of messages in the files: what a
// decoded message holds is always found (the search looks at the raw bytes first).
void searchFindsEveryMessage(const std::vector<tavrix::LocalAIConversation>& full,
                             const std::vector<tavrix::AIConversationSummary>& listed)
{
    for (std::size_t i = 0; i < full.size() && i < 4; ++i) {
        for (std::size_t k = 0; k < full[i].messages.size() && k < 4; ++k) {
            const std::string& body = full[i].messages[k].text;
            std::vector<std::size_t> starts; // where the code points begin
            for (std::size_t b = 0; b < body.size(); ++b) {
                if ((static_cast<unsigned char>(body[b]) & 0xC0) != 0x80) {
                    starts.push_back(b);
                }
            }
            starts.push_back(body.size());
            const std::size_t chars = starts.size() - 1;
            const std::size_t from = chars / 3;
            const std::size_t to = std::min(chars, from + 1 + chars % 5);
            for (const std::string& piece : {body.substr(starts[from], starts[to] - starts[from]),
                                             body.substr(0, starts[std::min(chars, std::size_t{12})])}) {
                const std::string query = tavrix::text::toLower(piece);
                if (query.empty() || !tavrix::text::containsLowered(body, query)) {
                    continue;
                }
                bool found = false;
                svc::searchMessages(query, listed, {i}, [&](std::vector<std::size_t> matches, std::size_t) {
                    found = found || !matches.empty();
                });
                if (!found) {
                    std::abort();
                }
            }
        }
    }
}

// The full reader's conversations against the summaries and their messages read on demand.
// Conversations without an id of their own get a fresh one on every read: matched by place.
void sameWhenLazy(const std::vector<tavrix::LocalAIConversation>& full,
                  const std::vector<tavrix::AIConversationSummary>& listed)
{
    if (full.size() != listed.size()) {
        std::abort();
    }
    for (std::size_t i = 0; i < full.size(); ++i) {
        tavrix::AIConversationSummary expected = full[i];
        expected.id = listed[i].id;
        if (!(expected == listed[i]) || full[i].messageCount != static_cast<int>(full[i].messages.size())) {
            std::abort();
        }
        const auto loaded = svc::loadConversation(listed[i]);
        if (!loaded || !(static_cast<const tavrix::AIConversationSummary&>(*loaded) == listed[i]) ||
            messageTexts(*loaded) != messageTexts(full[i])) {
            std::abort();
        }
    }
    searchFindsEveryMessage(full, listed);
}

template <class T> std::vector<T> asList(std::optional<T> c)
{
    std::vector<T> out;
    if (c) {
        out.push_back(std::move(*c));
    }
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
#if defined(TAVRIX_FUZZ_ANTIGRAVITY)
    const Path file = dir() / ".system_generated" / "logs" / "transcript.jsonl";
#elif defined(TAVRIX_FUZZ_CHATGPT)
    const Path file = dir() / "conversations.json";
#elif defined(TAVRIX_FUZZ_DOCUMENT)
    const Path file = dir() / "note.md";
#else
    const Path file = dir() / "log.jsonl";
#endif
    {
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
#if defined(TAVRIX_FUZZ_ANTIGRAVITY)
    const auto full = asList(svc::parseAntigravityConversation(dir(), file));
    for (const auto& c : full) {
        check(c);
    }
    sameWhenLazy(full, svc::summarizeAntigravityDirectory(dir().parent_path()));
#elif defined(TAVRIX_FUZZ_CLAUDE)
    sameWithoutFilters(file, svc::parseClaudeCodeFile);
    sameWhenLazy(asList(svc::parseClaudeCodeFile(file)), asList(svc::summarizeClaudeCodeFile(file)));
#elif defined(TAVRIX_FUZZ_CODEX)
    sameWithoutFilters(file, svc::parseCodexFile);
    sameWhenLazy(asList(svc::parseCodexFile(file)), asList(svc::summarizeCodexFile(file)));
#elif defined(TAVRIX_FUZZ_CHATGPT)
    const auto full = svc::parseChatGPTExportJSON(file);
    for (const auto& c : full) {
        check(c);
    }
    sameWhenLazy(full, svc::summarizeChatGPTExportJSON(file));
    // Read in windows of one conversation each, as a large export is, it gives the same.
    tavrix::conversations::setExportWindowsForTesting(0, 1);
    const auto windowed = svc::parseChatGPTExportJSON(file);
    tavrix::conversations::setExportWindowsForTesting(std::uint64_t{32} << 20, std::size_t{16} << 20);
    if (windowed.size() != full.size()) {
        std::abort();
    }
    for (std::size_t i = 0; i < full.size(); ++i) {
        if (windowed[i].title != full[i].title || windowed[i].span != full[i].span ||
            messageTexts(windowed[i]) != messageTexts(full[i])) {
            std::abort();
        }
    }
#else
    const auto full = asList(svc::parseMarkdownOrTextChat(file));
    for (const auto& c : full) {
        check(c);
    }
    sameWhenLazy(full, svc::summarizeCustomPath(file));
#endif
    return 0;
}
