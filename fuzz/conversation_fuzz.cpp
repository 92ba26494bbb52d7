// One conversation reader on any bytes (the reader is chosen at build time): no crash, no hang,
// and every conversation it yields keeps the model's promises. The two log readers also read
// every line with the parser: skimming lines first must not change what they give.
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
    ScratchFolder()
        : path(std::filesystem::temp_directory_path() / ("tavrix-fuzz-" + std::to_string(::getpid())))
    {
        std::filesystem::create_directories(path / ".system_generated" / "logs");
    }
    ~ScratchFolder()
    {
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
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
    if (const auto c = svc::parseAntigravityConversation(dir(), file)) {
        check(*c);
    }
#elif defined(TAVRIX_FUZZ_CLAUDE)
    sameWithoutFilters(file, svc::parseClaudeCodeFile);
#elif defined(TAVRIX_FUZZ_CODEX)
    sameWithoutFilters(file, svc::parseCodexFile);
#elif defined(TAVRIX_FUZZ_CHATGPT)
    for (const auto& c : svc::parseChatGPTExportJSON(file)) {
        check(c);
    }
#else
    if (const auto c = svc::parseMarkdownOrTextChat(file)) {
        check(*c);
    }
#endif
    return 0;
}
