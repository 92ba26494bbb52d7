// Costs of the store's files with a large list: encoding, decoding, the durable atomic save and
// the whole start-up of a store.
#include <filesystem>

#include <benchmark/benchmark.h>

#include "core/files/AtomicFile.h"
#include "core/interchange/ICalendar.h"
#include "core/model/StoredForm.h"
#include "core/store/ReminderStore.h"

namespace {

using namespace tavrix;

std::vector<ReminderItem> makeReminders(std::size_t n)
{
    std::vector<ReminderItem> items;
    items.reserve(n);
    const Instant base = currentInstant();
    for (std::size_t i = 0; i < n; ++i) {
        ReminderItem r;
        r.id = Uuid::random();
        r.title = "周五前提交季度报告 #" + std::to_string(i);
        r.notes = i % 3 == 0 ? "记得附上 Q3 的数据表和客户反馈" : "";
        if (i % 4 != 0) {
            r.dueDate = base + std::chrono::hours(static_cast<long>(i % 500) - 100);
        }
        r.hasTime = i % 2 == 0;
        r.priority = static_cast<ReminderPriority>(i % 4);
        r.isCompleted = i % 5 == 0;
        if (r.isCompleted) {
            r.completedAt = base;
        }
        r.createdAt = base - std::chrono::minutes(static_cast<long>(i));
        r.category = i % 2 ? "工作" : "默认";
        r.source = i % 3 ? ReminderSource::aiConversation("Claude Code", "重构计划", "c" + std::to_string(i % 40))
                         : ReminderSource::manual();
        r.repeatRule = static_cast<RepeatRule>(i % 4);
        items.push_back(std::move(r));
    }
    return items;
}

struct TempDirectory
{
    TempDirectory()
    {
        std::string templ = (std::filesystem::temp_directory_path() / "tavrix-bench-XXXXXX").string();
        path = ::mkdtemp(templ.data());
    }
    ~TempDirectory()
    {
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
    std::filesystem::path path;
};

void BM_EncodeReminders(benchmark::State& state)
{
    const auto items = makeReminders(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        benchmark::DoNotOptimize(encodeReminders(items));
    }
}
BENCHMARK(BM_EncodeReminders)->Arg(10000)->Unit(benchmark::kMillisecond);

void BM_DecodeReminders(benchmark::State& state)
{
    const std::string bytes = encodeReminders(makeReminders(static_cast<std::size_t>(state.range(0))));
    state.SetBytesProcessed(0);
    for (auto _ : state) {
        benchmark::DoNotOptimize(decodeReminders(bytes));
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(BM_DecodeReminders)->Arg(10000)->Unit(benchmark::kMillisecond);

// Encoding plus the durable write (temp file, fsync, rename, fsync of the directory).
void BM_SaveReminders(benchmark::State& state)
{
    TempDirectory dir;
    ReminderStore store(dir.path);
    store.setReminders(makeReminders(static_cast<std::size_t>(state.range(0))));
    for (auto _ : state) {
        store.saveReminders();
    }
}
BENCHMARK(BM_SaveReminders)->Arg(10000)->Unit(benchmark::kMillisecond);

void BM_StoreStartup(benchmark::State& state)
{
    TempDirectory dir;
    files::writeFileAtomically(dir.path / "reminders.json",
                               encodeReminders(makeReminders(static_cast<std::size_t>(state.range(0)))));
    for (auto _ : state) {
        ReminderStore store(dir.path);
        benchmark::DoNotOptimize(store.reminders().size());
    }
}
BENCHMARK(BM_StoreStartup)->Arg(10000)->Unit(benchmark::kMillisecond);

// Completing (and reopening) one reminder of 10 000, with the durable save each time.
void BM_ToggleComplete(benchmark::State& state)
{
    TempDirectory dir;
    ReminderStore store(dir.path);
    store.setReminders(makeReminders(static_cast<std::size_t>(state.range(0))));
    std::vector<Uuid> open;
    for (const auto& r : store.reminders()) {
        if (!r.isCompleted && r.repeatRule == RepeatRule::none) {
            open.push_back(r.id);
        }
    }
    std::size_t i = 0;
    for (auto _ : state) {
        store.toggleComplete(open[i++ % open.size()]);
    }
}
BENCHMARK(BM_ToggleComplete)->Arg(10000)->Unit(benchmark::kMillisecond);

void BM_FilteredReminders(benchmark::State& state)
{
    TempDirectory dir;
    ReminderStore store(dir.path);
    store.setReminders(makeReminders(static_cast<std::size_t>(state.range(0))));
    store.setSelectedFilter(SmartFilter::all);
    for (auto _ : state) {
        benchmark::DoNotOptimize(store.filteredReminders());
    }
}
BENCHMARK(BM_FilteredReminders)->Arg(10000)->Unit(benchmark::kMillisecond);

void BM_FilteredRemindersWithSearch(benchmark::State& state)
{
    TempDirectory dir;
    ReminderStore store(dir.path);
    store.setReminders(makeReminders(static_cast<std::size_t>(state.range(0))));
    store.setSelectedFilter(SmartFilter::all);
    store.setSearchText("季度");
    for (auto _ : state) {
        benchmark::DoNotOptimize(store.filteredReminders());
    }
}
BENCHMARK(BM_FilteredRemindersWithSearch)->Arg(10000)->Unit(benchmark::kMillisecond);

} // namespace

// iCalendar: the whole list out, and read back to drafts.
void BM_ExportICalendar(benchmark::State& state)
{
    const auto items = makeReminders(static_cast<std::size_t>(state.range(0)));
    const Calendar calendar = *Calendar::inZone("Asia/Shanghai");
    for (auto _ : state) {
        benchmark::DoNotOptimize(ICalendar::exportReminders(items, currentInstant(), calendar));
    }
}
BENCHMARK(BM_ExportICalendar)->Arg(10000)->Unit(benchmark::kMillisecond);

void BM_ImportICalendar(benchmark::State& state)
{
    const Calendar calendar = *Calendar::inZone("Asia/Shanghai");
    const std::string ics =
        ICalendar::exportReminders(makeReminders(static_cast<std::size_t>(state.range(0))), currentInstant(), calendar);
    for (auto _ : state) {
        benchmark::DoNotOptimize(ICalendar::parse(ics, 9, calendar));
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * ics.size()));
}
BENCHMARK(BM_ImportICalendar)->Arg(10000)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
