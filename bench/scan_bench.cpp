// scanAllConversations over a synthetic home (bench/gen_conversations.py), page cache warm:
// wall time on one core and on all, bytes actually read, the ratios to `cat` of the same files
// timed in the same run, peak RSS; then searches of message text over the listed home.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sched.h>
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
    const auto bestOf = [&](int runs) {
        double best = 1e9;
        for (int run = 0; run < runs; ++run) {
            const auto start = Clock::now();
            const auto found = AIConversationService::scanAllConversations(custom, home);
            best = std::min(best, std::chrono::duration<double>(Clock::now() - start).count());
        }
        return best;
    };

    // One core, in a process of its own pinned to it before any thread exists (the pool sizes
    // itself by the cores the process may use).
    double oneCore = -1;
    int pipeFds[2];
    if (::pipe(pipeFds) == 0) {
        if (const pid_t child = ::fork(); child == 0) {
            cpu_set_t one;
            CPU_ZERO(&one);
            CPU_SET(static_cast<int>(sched_getcpu()), &one);
            ::sched_setaffinity(0, sizeof one, &one);
            (void)AIConversationService::scanAllConversations(custom, home); // warm the page cache
            const double t = bestOf(3);
            (void)!::write(pipeFds[1], &t, sizeof t);
            std::_Exit(0);
        } else if (child > 0) {
            ::close(pipeFds[1]);
            if (::read(pipeFds[0], &oneCore, sizeof oneCore) != sizeof oneCore) {
                oneCore = -1;
            }
            ::close(pipeFds[0]);
            ::waitpid(child, nullptr, 0);
        }
    }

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
    std::printf("wall time: %.3f s on one core, %.3f s on %u cores\n", oneCore, best, cores);
    std::printf("bytes read: %.1f MB\n", static_cast<double>(bytes) / 1e6);
    std::printf("throughput: %.2f GB/s (%.2f GB/s per core)\n", bytes / best / 1e9, bytes / best / 1e9 / cores);
    std::printf("cat of the same files: %.3f s\n", catBest);
    std::printf("ratio scan/cat, one core: %.2f (target <= 1.5); all cores: %.2f (target <= 0.5)\n",
                oneCore / catBest,
                best / catBest);
    std::printf("peak RSS of one scan: %.1f MB; after %d scans in one process: %.1f MB\n",
                scanPeakMB,
                6,
                static_cast<double>(usage.ru_maxrss) / 1024.0);

    // Searches of message text: the list's matches at once, then the messages read from the
    // files, newest first. A new query each time (nothing refined).
    const auto listed = AIConversationService::scanAllConversations(custom, home);
    for (const char* query : {"bad quantity", "季度报告 zz", "raise valueerror"}) {
        const auto start = Clock::now();
        const auto begun = AIConversationService::startSearch(query, listed, std::nullopt);
        const double inMemory = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        double firstMatch = -1;
        std::size_t matches = begun.ranked.size();
        AIConversationService::searchMessages(
            begun.query, listed, begun.messageSearch, [&](std::vector<std::size_t> found, std::size_t) {
                if (!found.empty() && firstMatch < 0) {
                    firstMatch = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
                }
                matches += found.size();
            });
        const double all = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        std::printf("search \"%s\": %zu matches; titles, ids and previews %.1f ms, first message match %.0f ms, "
                    "all %zu messages' files %.0f ms (target <= 300 ms)\n",
                    query,
                    matches,
                    inMemory,
                    firstMatch,
                    begun.messageSearch.size(),
                    all);
    }
    return 0;
}
