// scanAllConversations over a synthetic home (bench/gen_conversations.py), page cache warm:
// wall time, bytes actually read, the ratio to `cat` of the same files, peak RSS, cores.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "core/conversations/AIConversationService.h"
#include "core/conversations/ReaderSupport.h"
#include "core/parallel/ParallelFor.h"

int main(int argc, char** argv)
{
    using namespace tavrix;
    using Clock = std::chrono::steady_clock;
    if (argc < 2) {
        std::cerr << "usage: scan_bench HOME   (build HOME with bench/gen_conversations.py)\n";
        return 2;
    }
    const std::filesystem::path home = argv[1];
    const std::vector<std::string> custom{(home / "exports").string(), (home / "notes").string()};

    // The memory of one scan, in a process of its own (forked before any thread exists): the
    // peak of the repeated scans below also holds what the allocator keeps between them.
    double scanPeakMB = -1;
    if (const pid_t child = ::fork(); child == 0) {
        const auto found = AIConversationService::scanAllConversations(custom, home);
        std::_Exit(found.empty() ? 1 : 0);
    } else if (child > 0) {
        int status = 0;
        rusage childUsage{};
        if (::wait4(child, &status, 0, &childUsage) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0) {
            scanPeakMB = static_cast<double>(childUsage.ru_maxrss) / 1024.0;
        }
    }
    auto& stats = conversations::readStats();

    // Warm the page cache and record which files a scan reads.
    stats.recordFiles = true;
    std::size_t count = AIConversationService::scanAllConversations(custom, home).size();
    stats.recordFiles = false;

    double best = 1e9;
    unsigned long long bytes = 0;
    for (int run = 0; run < 5; ++run) {
        stats.bytes = 0;
        const auto start = Clock::now();
        const auto found = AIConversationService::scanAllConversations(custom, home);
        best = std::min(best, std::chrono::duration<double>(Clock::now() - start).count());
        count = found.size(); // freed after the clock stops: the app keeps the list
        bytes = stats.bytes;
    }

    const std::filesystem::path list = std::filesystem::temp_directory_path() / "tavrix-scan-files.txt";
    {
        std::ofstream out(list);
        for (const auto& f : stats.files) {
            out << f.string() << '\0';
        }
    }
    double catBest = 1e9;
    for (int run = 0; run < 3; ++run) {
        const auto start = Clock::now();
        const std::string cmd = "xargs -0 cat < '" + list.string() + "' > /dev/null";
        if (std::system(cmd.c_str()) != 0) {
            std::cerr << "cat failed\n";
        }
        catBest = std::min(catBest, std::chrono::duration<double>(Clock::now() - start).count());
    }
    std::filesystem::remove(list);

    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    const unsigned cores = static_cast<unsigned>(parallelHelperCount() + 1); // the cores this process may use
    std::printf("conversations: %zu\n", count);
    std::printf("cores: %u\n", cores);
    std::printf("wall time: %.3f s\n", best);
    std::printf("bytes read: %.1f MB\n", static_cast<double>(bytes) / 1e6);
    std::printf("throughput: %.2f GB/s (%.2f GB/s per core)\n", bytes / best / 1e9, bytes / best / 1e9 / cores);
    std::printf("cat of the same files: %.3f s, ratio scan/cat: %.2f\n", catBest, best / catBest);
    std::printf("peak RSS of one scan: %.1f MB; after %d scans in one process: %.1f MB\n",
                scanPeakMB,
                6,
                static_cast<double>(usage.ru_maxrss) / 1024.0);
    return 0;
}
