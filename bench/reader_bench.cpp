// Each conversation reader on its own over a synthetic home (bench/gen_conversations.py), page
// cache warm, best of nine: conversations, bytes read, seconds, GB/s. The two logs also without
// the line skim, to show what it saves.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <iostream>

#include "core/conversations/AIConversationService.h"
#include "core/conversations/ReaderSupport.h"

namespace {

using namespace tavrix;

// Times conversation readers one at a time and prints a line of figures for each. main wraps each
// scan in a callable that returns the conversations found, and timeReader runs it nine times,
// keeping the shortest time. The byte count travels through the shared conversations::readStats(),
// cleared before a run and read after it. The line filter is shared state too, so the order of the
// calls in main decides which readers run with it.
template <typename Read> void timeReader(const char* name, Read read)
{
    auto& stats = conversations::readStats();
    double best = 1e9;
    unsigned long long bytes = 0;
    std::size_t count = 0;
    for (int run = 0; run < 9; ++run) {
        stats.bytes = 0;
        const auto start = std::chrono::steady_clock::now();
        const auto found = read();
        best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        // Taken after the clock has been read; the list is also freed outside the timed span.
        count = found.size();
        bytes = stats.bytes;
    }
    // Decimal units: 500 000 000 bytes in 0.25 s print as 500.0 MB and 2.00 GB/s.
    std::printf("%-22s %5zu conversations %8.1f MB %6.3f s %5.2f GB/s\n",
                name,
                count,
                static_cast<double>(bytes) / 1e6,
                best,
                static_cast<double>(bytes) / best / 1e9);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::cerr << "usage: reader_bench HOME   (build HOME with bench/gen_conversations.py)\n";
        return 2;
    }
    namespace svc = AIConversationService;
    const std::filesystem::path home = argv[1];
    const auto claude = [&] { return svc::scanClaudeCodeDirectory(home / ".claude/projects"); };
    const auto codex = [&] { return svc::scanCodexDirectory(home / ".codex/sessions"); };
    timeReader("Claude Code", claude);
    timeReader("Codex", codex);
    // Stays off until set back below, or the remaining readers would run without it too.
    conversations::setLineFiltersForTesting(false);
    timeReader("Claude Code, no skim", claude);
    timeReader("Codex, no skim", codex);
    conversations::setLineFiltersForTesting(true);
    timeReader("ChatGPT export", [&] { return svc::scanCustomPath(home / "exports"); });
    timeReader("Antigravity", [&] { return svc::scanAntigravityDirectory(home / ".gemini/antigravity/brain"); });
    timeReader("notes", [&] { return svc::scanCustomPath(home / "notes"); });
    return 0;
}
