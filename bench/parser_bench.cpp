// The offline parser's speed: extractDate over a varied phrase set, extractReminders over a
// 9000-character chat transcript (what the extraction engine hands it) and over 1 MB chat logs.
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "core/parser/LocalReminderParser.h"
#include "core/text/Text.h"
#include "core/time/Iso8601.h"

namespace {

using namespace tavrix;

// Phrases come from a data file and chat texts are assembled from a fixed table or one chatter
// template, then handed to the parser in the timed loops. The calendar, the reference time and the
// random seed are all fixed, so each run parses the same input and relative dates resolve alike.
// The calendar and the phrase list are built on first use and kept, and the chat texts are built
// before timing starts.
const Calendar& shanghai()
{
    static const Calendar c = *Calendar::inZone("Asia/Shanghai");
    return c;
}
const Instant kRef = *parseInternetDateTime("2025-03-05T10:00:00+08:00");

std::vector<std::string> phrases()
{
    // The file is read once, on the first call, and blank lines are dropped. An unreadable file
    // leaves the list empty, which shows as 0 in the phrases counter.
    static const std::vector<std::string> list = [] {
        std::vector<std::string> out;
        std::ifstream in(TAVRIX_BENCH_DATA "/phrases.txt");
        for (std::string line; std::getline(in, line);) {
            if (!line.empty()) {
                out.push_back(line);
            }
        }
        return out;
    }();
    return list;
}

const char* kChatLines[] = {
    "张三：明天下午3点开评审会，大家准备一下材料",
    "李四：好的收到",
    "王五：我这边没问题",
    "张三：另外记得周五之前提交季度报告！",
    "User: can you summarise the action items from today's meeting?",
    "Assistant: Sure, here is a summary:",
    "- [ ] 整理会议纪要并发给所有人",
    "- [ ] 下周一上午10点和客户同步需求",
    "- [x] 修复登录页面的样式问题",
    "1. Follow up with the design team about the new icons",
    "2. Submit the budget proposal by March 10",
    "哈哈哈哈这个表情包太好笑了",
    "今天天气真不错，我们中午一起去吃火锅吧，听说新开的那家店味道很好，排队的人特别多，要早点去才行。顺便看看旁边的书店"
    "有没有新书。",
    "刚刚",
    "发送",
    "12:30",
    "AI：以下是我为你整理的待办事项：",
    "• 预约下周三的体检",
    "• 缴纳本月的电费和水费",
    "老板：这个需求务必今晚8点前上线",
    "同事：收到，我马上处理",
    "Let me know if anything changes, thanks!",
    "OK 👍",
    "Remember to water the plants on Sunday",
};

std::string transcript(std::size_t graphemes, bool withTodos)
{
    std::string out;
    std::size_t count = 0;
    // A constant seed makes the text identical between runs, so timings can be compared.
    std::mt19937 rng(42);
    const std::size_t n = std::size(kChatLines);
    while (count < graphemes) {
        std::string line = kChatLines[rng() % n];
        if (!withTodos) {
            // Replaces the line just drawn, so chatter uses two random numbers per line, one of
            // them for the speaker.
            line =
                "路人" + std::to_string(rng() % 100) + "：随便聊聊今天的天气和午饭吃什么的话题，没有任何事情需要处理。";
        }
        // Length is counted in graphemes, not bytes, plus one for the newline. Only whole lines
        // are added, so the result can pass the target by part of a line.
        count += text::graphemeCount(line) + 1;
        out += line;
        out += '\n';
    }
    return out;
}

void BM_ExtractDate(benchmark::State& state)
{
    const auto& list = phrases();
    for (auto _ : state) {
        for (const auto& p : list) {
            benchmark::DoNotOptimize(LocalReminderParser::extractDate(p, kRef, 9, shanghai()));
        }
    }
    // One iteration parses the entire list, so items are phrases and the reported rate is phrases
    // per second.
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * list.size()));
    state.counters["phrases"] = static_cast<double>(list.size());
}
BENCHMARK(BM_ExtractDate)->Unit(benchmark::kMicrosecond);

void extractBench(benchmark::State& state, const std::string& text)
{
    const ReminderSource source = ReminderSource::chatText();
    for (auto _ : state) {
        // DoNotOptimize keeps the compiler from discarding the unused result and the work behind
        // it.
        benchmark::DoNotOptimize(LocalReminderParser::extractReminders(text, source, kRef, 9, shanghai()));
    }
    // Throughput is in UTF-8 bytes, so runs on texts of different sizes can be compared directly.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

void BM_ExtractReminders_Transcript9000(benchmark::State& state)
{
    extractBench(state, transcript(9000, true));
}
BENCHMARK(BM_ExtractReminders_Transcript9000)->Unit(benchmark::kMillisecond);

// A 1 MB chat log with to-dos throughout: the 25-draft cap ends the per-line work early.
void BM_ExtractReminders_ChatLog1MB(benchmark::State& state)
{
    std::string text = transcript(400000, true);
    text.resize(1 << 20);
    extractBench(state, text);
}
BENCHMARK(BM_ExtractReminders_ChatLog1MB)->Unit(benchmark::kMillisecond);

// 1 MB of chatter without a single to-do: every line goes through every rule (the worst case).
void BM_ExtractReminders_Chatter1MB(benchmark::State& state)
{
    // A chatter line with a two-digit speaker has 36 graphemes with its newline and takes 102
    // bytes, so 400000 graphemes give about 1.13 million bytes, which resize cuts to 1048576.
    std::string text = transcript(400000, false);
    text.resize(1 << 20);
    extractBench(state, text);
}
BENCHMARK(BM_ExtractReminders_Chatter1MB)->Unit(benchmark::kMillisecond);

// The same chatter at transcript size, to read the scaling off against the 1 MB run.
void BM_ExtractReminders_Chatter9000(benchmark::State& state)
{
    extractBench(state, transcript(9000, false));
}
BENCHMARK(BM_ExtractReminders_Chatter9000)->Unit(benchmark::kMillisecond);

} // namespace

// Supplies main, which runs the benchmarks that the BENCHMARK lines registered during static
// initialisation.
BENCHMARK_MAIN();
