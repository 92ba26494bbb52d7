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

// Measures how the reminder store and the iCalendar code cope with thousands of reminders, using
// Google Benchmark. makeReminders builds the input, whose size comes from the Arg of each
// registration, mostly before the timed loop starts. Benchmarks that need a store put it in a
// TempDirectory declared first, so the store is destroyed before its directory is removed. The
// import benchmarks only prepare the text and leave the timing to importEachRun, which refills the
// store before each import.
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
            // Cast to a signed type before subtracting, so that early items fall in the past: i =
            // 1 was due 99 hours ago, i = 499 is due in 399 hours.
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
        // Conversation ids repeat every 40 items, so many reminders share one: items 1 and 41 both
        // carry c1.
        r.source = i % 3 ? ReminderSource::aiConversation("Claude Code", "重构计划", "c" + std::to_string(i % 40))
                         : ReminderSource::manual();
        // Due date, priority and repeat rule all follow i % 4, so the items without a due date are
        // exactly those with priority and rule value 0.
        r.repeatRule = static_cast<RepeatRule>(i % 4);
        items.push_back(std::move(r));
    }
    return items;
}

struct TempDirectory
{
    TempDirectory()
    {
        // mkdtemp overwrites the six X characters in place, so it needs a writable buffer, not the
        // temporary path's own string.
        std::string templ = (std::filesystem::temp_directory_path() / "tavrix-bench-XXXXXX").string();
        path = ::mkdtemp(templ.data());
    }
    ~TempDirectory()
    {
        // With an error code a failed removal is ignored; an exception leaving a destructor would
        // end the process.
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
    std::filesystem::path path;
};

void BM_EncodeReminders(benchmark::State& state)
{
    const auto items = makeReminders(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        // DoNotOptimize keeps the compiler from dropping a result that nothing else uses.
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
    // The total over all iterations; the library divides it by the time to report a rate.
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
    // Written directly, before any store exists, so that the constructor below finds a full file
    // to load.
    files::writeFileAtomically(dir.path / "reminders.json",
                               encodeReminders(makeReminders(static_cast<std::size_t>(state.range(0)))));
    for (auto _ : state) {
        // Built and destroyed inside the loop, so the time covers the destructor as well.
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
        // Ids are collected before timing starts. At least one reminder must qualify, because the
        // loop takes its index modulo the size of this list.
        if (!r.isCompleted && r.repeatRule == RepeatRule::none) {
            open.push_back(r.id);
        }
    }
    std::size_t i = 0;
    for (auto _ : state) {
        // Goes round the list: with three ids, iterations 0 to 2 complete them and 3 to 5 reopen
        // them.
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
    // This text occurs in every title makeReminders writes, so matching on titles rules nothing
    // out.
    store.setSearchText("季度");
    for (auto _ : state) {
        benchmark::DoNotOptimize(store.filteredReminders());
    }
}
BENCHMARK(BM_FilteredRemindersWithSearch)->Arg(10000)->Unit(benchmark::kMillisecond);

} // namespace

// iCalendar: the whole list out, read back, and imported into a store.
void BM_ExportICalendar(benchmark::State& state)
{
    const auto items = makeReminders(static_cast<std::size_t>(state.range(0)));
    // A fixed zone keeps the output independent of the machine's own; the dereference needs that
    // zone to be found.
    const Calendar calendar = *Calendar::inZone("Asia/Shanghai");
    for (auto _ : state) {
        benchmark::DoNotOptimize(ICalendar::exportReminders(items, currentInstant(), calendar, 9));
    }
}
BENCHMARK(BM_ExportICalendar)->Arg(10000)->Unit(benchmark::kMillisecond);

void BM_ParseICalendar(benchmark::State& state)
{
    const Calendar calendar = *Calendar::inZone("Asia/Shanghai");
    // Exported once, outside the loop, so that only parsing is timed.
    const std::string ics = ICalendar::exportReminders(
        makeReminders(static_cast<std::size_t>(state.range(0))), currentInstant(), calendar, 9);
    for (auto _ : state) {
        benchmark::DoNotOptimize(ICalendar::parse(ics, 9, calendar));
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * ics.size()));
}
BENCHMARK(BM_ParseICalendar)->Arg(10000)->Unit(benchmark::kMillisecond);

// The whole import as `tavrix-cli import` runs it on the files: the parse, the check against
// the store's ids and UIDs, the insertion and the durable save of the grown list. Each run starts
// from the same store.
void importEachRun(benchmark::State& state, std::size_t existing, const std::string& ics)
{
    TempDirectory dir;
    const Calendar calendar = *Calendar::inZone("Asia/Shanghai");
    ReminderStoreServices services;
    // Gives the store the same zone the callers export with, in place of the machine's.
    services.calendar = [calendar] { return calendar; };
    ReminderStore store(dir.path, services);
    const auto before = makeReminders(existing);
    std::size_t added = 0;
    for (auto _ : state) {
        // Refilling is kept off the clock. Without it, the second run would meet the to-dos the
        // first had just added.
        state.PauseTiming();
        store.setReminders(before);
        state.ResumeTiming();
        const auto summary = ICalendar::importInto(store, ics);
        // A failed import counts as zero added; the value left after the loop is the last run's.
        added = summary ? static_cast<std::size_t>(summary->added) : 0;
    }
    if (added == 0) {
        // Marks the result as an error, so that a time for importing nothing is not taken for a
        // fast one.
        state.SkipWithError("nothing was imported");
    }
    state.counters["added"] = static_cast<double>(added);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * ics.size()));
}

// 10 000 to-dos into a list of 10 000.
void BM_ImportIntoAFullStore(benchmark::State& state)
{
    const Calendar calendar = *Calendar::inZone("Asia/Shanghai");
    const auto n = static_cast<std::size_t>(state.range(0));
    // This list is generated separately from the one importEachRun puts in the store, so its
    // random ids differ and the to-dos arrive as new.
    importEachRun(state, n, ICalendar::exportReminders(makeReminders(n), currentInstant(), calendar, 9));
}
BENCHMARK(BM_ImportIntoAFullStore)->Arg(10000)->Unit(benchmark::kMillisecond)->Iterations(5);

// 100 000 to-dos, the most a file may hold, into an empty list.
void BM_ImportIntoAnEmptyStore(benchmark::State& state)
{
    const Calendar calendar = *Calendar::inZone("Asia/Shanghai");
    // With zero existing reminders, the refill before each run empties the store again.
    importEachRun(state,
                  0,
                  ICalendar::exportReminders(
                      makeReminders(static_cast<std::size_t>(state.range(0))), currentInstant(), calendar, 9));
}
BENCHMARK(BM_ImportIntoAnEmptyStore)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(3);

// One to-do whose description is one line of `range(0)` MB, folded at 75 octets as calendars
// write it (between characters, Chinese and Latin mixed): 60 MB comes to a file just under the
// 64 MB an import takes.
void BM_ImportAFoldedLine(benchmark::State& state)
{
    // The shift turns MB into bytes: 60 becomes 62 914 560.
    const std::size_t bytes = static_cast<std::size_t>(state.range(0)) << 20;
    std::string line = "DESCRIPTION:";
    for (int i = 0; line.size() < bytes; ++i) {
        // The doubled backslashes leave one before the comma and the semicolon, as iCalendar text
        // requires, so the parser has escapes to undo along the whole line.
        line += "周会纪要 item " + std::to_string(i) + "：预算\\, 排期\\; 负责人 ";
    }
    std::string ics = "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nBEGIN:VTODO\r\nUID:long-notes@example\r\nSUMMARY:长备注\r\n";
    // Each fold adds three bytes (CR, LF and a space) for at least 72 of content, so counting one
    // per 70 leaves slack and avoids regrowing the string.
    ics.reserve(bytes + bytes / 70 * 3 + 200);
    // The first piece may take 75 octets, later ones 74, since their leading space counts towards
    // the limit.
    for (std::size_t at = 0, room = 75; at < line.size(); room = 74) {
        std::size_t cut = std::min(line.size(), at + room);
        // Bytes of the form 10xxxxxx continue a UTF-8 character. If a three-byte character starts
        // at offset 74, the cut at 75 falls on its second byte and moves back to 74. The size
        // check keeps the last cut from looking past the end.
        while (cut < line.size() && (static_cast<unsigned char>(line[cut]) & 0xC0) == 0x80) {
            --cut;
        }
        ics.append(at == 0 ? "" : " ").append(line, at, cut - at).append("\r\n");
        at = cut;
    }
    ics += "END:VTODO\r\nEND:VCALENDAR\r\n";
    importEachRun(state, 0, ics);
    state.counters["file MB"] = static_cast<double>(ics.size()) / (1 << 20);
}
BENCHMARK(BM_ImportAFoldedLine)->Arg(60)->Unit(benchmark::kMillisecond)->Iterations(3);

// Supplies main, which runs the benchmarks that the BENCHMARK lines registered during static
// initialisation.
BENCHMARK_MAIN();
