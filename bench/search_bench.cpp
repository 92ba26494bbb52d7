// Searches of message text over a synthetic home (bench/gen_conversations.py), page cache warm:
// for each query, the time to its first message match and to the end of the pass over every
// listed conversation's messages, on all cores and on one core. A new query each time (nothing
// refined), every listed conversation left to its messages (as for a query that no title, id or
// preview holds).
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <numeric>
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include "core/conversations/AIConversationService.h"
#include "core/parallel/ParallelFor.h"
#include "core/text/Text.h"

namespace {

using namespace tavrix;
using Clock = std::chrono::steady_clock;

struct Pass
{
    double firstMs = -1;
    double allMs = 0;
    std::size_t matches = 0;
};

Pass searchOnce(const std::string& query, const AIConversationService::Summaries& listed)
{
    std::vector<std::size_t> all(listed.size());
    std::iota(all.begin(), all.end(), std::size_t{0});
    Pass pass;
    const auto start = Clock::now();
    AIConversationService::searchMessages(
        text::toLower(query), listed, all, [&](std::vector<std::size_t> found, std::size_t) {
            if (!found.empty() && pass.firstMs < 0) {
                pass.firstMs = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
            }
            pass.matches += found.size();
        });
    pass.allMs = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    return pass;
}

Pass bestOf(const std::string& query, const AIConversationService::Summaries& listed, int runs)
{
    Pass best;
    best.allMs = 1e12;
    for (int run = 0; run < runs; ++run) {
        const Pass p = searchOnce(query, listed);
        if (p.allMs < best.allMs) {
            best = p;
        }
    }
    return best;
}

const char* const kQueries[] = {
    "季度报告",         // in user and assistant messages, literal and \u-escaped
    "bad quantity",     // in tool output: a message in some logs, not in others
    "raise valueerror", // likewise, another case
    "kubernetes",       // nowhere
    "不存在的词语",     // nowhere
};

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::cerr << "usage: search_bench HOME [RUNS [QUERY...]]   (build HOME with bench/gen_conversations.py)\n";
        return 2;
    }
    const std::filesystem::path home = argv[1];
    const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
    const std::vector<std::string> custom{(home / "exports").string(), (home / "notes").string()};
    std::vector<std::string> queries(std::begin(kQueries), std::end(kQueries));
    if (argc > 3) {
        queries.assign(argv + 3, argv + argc);
    }
    const std::size_t kQueryCount = queries.size();

    // One core, in a process of its own pinned to it before any thread exists (the pool sizes
    // itself by the cores the process may use).
    std::vector<Pass> oneCore(kQueryCount);
    int pipeFds[2];
    if (::pipe(pipeFds) == 0) {
        if (const pid_t child = ::fork(); child == 0) {
            cpu_set_t one;
            CPU_ZERO(&one);
            CPU_SET(static_cast<int>(sched_getcpu()), &one);
            ::sched_setaffinity(0, sizeof one, &one);
            const auto listed = AIConversationService::scanAllConversations(custom, home);
            for (std::size_t q = 0; q < kQueryCount; ++q) {
                oneCore[q] = bestOf(queries[q], listed, runs);
            }
            (void)!::write(pipeFds[1], oneCore.data(), sizeof(Pass) * kQueryCount);
            std::_Exit(0);
        } else if (child > 0) {
            ::close(pipeFds[1]);
            if (::read(pipeFds[0], oneCore.data(), sizeof(Pass) * kQueryCount) !=
                static_cast<ssize_t>(sizeof(Pass) * kQueryCount)) {
                oneCore.assign(kQueryCount, Pass{});
            }
            ::close(pipeFds[0]);
            ::waitpid(child, nullptr, 0);
        }
    }

    const auto listed = AIConversationService::scanAllConversations(custom, home);
    unsigned long long bytes = 0;
    for (const auto& c : listed) {
        bytes += c.span.length;
    }
    const unsigned cores = static_cast<unsigned>(parallelHelperCount() + 1);
    std::printf("conversations: %zu, their messages' bytes: %.1f MB, cores: %u\n", listed.size(), bytes / 1e6, cores);
    for (std::size_t q = 0; q < kQueryCount; ++q) {
        const Pass all = bestOf(queries[q], listed, runs);
        std::printf("\"%s\": %zu matches (one core: %zu); first match %.0f ms, all %.0f ms on %u cores "
                    "(target <= 300 ms); one core: first %.0f ms, all %.0f ms\n",
                    queries[q].c_str(),
                    all.matches,
                    oneCore[q].matches,
                    all.firstMs,
                    all.allMs,
                    cores,
                    oneCore[q].firstMs,
                    oneCore[q].allMs);
    }
    return 0;
}
