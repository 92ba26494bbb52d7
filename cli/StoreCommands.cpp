// add, list, done, snooze, delete, clear-completed, export and import: the reminders of a data
// directory, or of the running app that holds it.
#include <cstdio>
#include <iostream>

#include "cli/AppForwarding.h"
#include "cli/CommandCredentials.h"
#include "cli/StoreCommands.h"
#include "core/commands/StoreRequests.h"
#include "core/files/AtomicFile.h"
#include "core/interchange/ICalendar.h"
#include "core/store/DataDirectoryLock.h"
#include "core/store/ReminderStore.h"

namespace tavrix::cli {

using commands::changesStore;
using commands::runStoreRequest;
using commands::settledOutcome;

namespace {

// How long a changing command waits for another command-line run to finish with the directory.
constexpr auto kLockPatience = std::chrono::seconds(10);

// The writer lock for a changing command; nothing after saying why it could not be had.
// `appHasIt` says that the app holds it (nothing said then: the request goes to the app).
std::optional<DataDirectoryLock> lockForChange(const std::filesystem::path& directory, bool& appHasIt)
{
    auto taken = DataDirectoryLock::acquire(directory, DataDirectoryLock::Holder::cli, kLockPatience);
    if (taken) {
        return std::move(*taken);
    }
    if (taken.error().kind == Error::Kind::unavailable) {
        appHasIt = true;
        return std::nullopt;
    }
    std::cerr << "tavrix-cli: ";
    switch (taken.error().kind) {
    case Error::Kind::timedOut: {
        const auto holder = DataDirectoryLock::currentHolder(directory);
        std::cerr << "等待了 10 秒，数据目录仍被"
                  << (holder ? "另一个 tavrix-cli（进程 " + std::to_string(holder->pid) + "）"
                             : std::string("另一个进程"))
                  << "占用：" << directory.string();
        break;
    }
    default:
        std::cerr << "无法锁定数据目录：" << directory.string();
        break;
    }
    std::cerr << "\n";
    return std::nullopt;
}

// Each data file that could not be read, said once on standard error.
void reportUnreadable(const ReminderStore& store)
{
    for (const auto& u : store.unreadableFiles()) {
        if (u.denied) {
            continue; // nothing is done then: see deniedOutcome
        }
        const std::string name = u.file.filename().string();
        const char* consequence = name == "reminders.json"  ? "提醒列表从空开始"
                                  : name == "settings.json" ? "设置恢复为默认值"
                                                            : "导入记录从空开始";
        std::cerr << "tavrix-cli: 无法读取 " << u.file.string() << "，" << consequence;
        if (u.keptAs) {
            std::cerr << "；原文件已另存为 " << u.keptAs->string();
        }
        std::cerr << "。\n";
    }
}

int exportCalendar(ReminderStore& store, const StoreCommand& c, const Calendar& calendar)
{
    // An export is a backup: it holds every reminder, completed ones too, unless --filter picks
    // one list.
    std::vector<ReminderItem> items;
    if (c.filterGiven) {
        for (const ReminderItem* r : store.filteredReminderPointers(c.filter, {})) {
            items.push_back(*r);
        }
    } else {
        items = store.reminders();
    }
    const int hour = store.settings().defaultReminderHour;
    if (!c.output || *c.output == "-") {
        std::cout << ICalendar::exportReminders(items, store.now(), calendar, hour);
        return 0;
    }
    if (const auto written = ICalendar::exportToFile(*c.output, items, store.now(), calendar, hour); !written) {
        std::cerr << "tavrix-cli: " << written.error().description() << "\n";
        return kFailed;
    }
    std::cout << "已导出 " << items.size() << " 条提醒事项到 " << *c.output << "\n";
    return 0;
}

// An import's file ("-": standard input), refused by its size before it is read (standard input
// once it has gone past the limit); 0, or kFailed after saying why.
int readCalendarFile(const std::string& path, std::string& out)
{
    const auto tooLarge = [] {
        std::cerr << "tavrix-cli: "
                  << ICalendar::ICalendarError{ICalendar::ICalendarError::Kind::tooLarge, {}, {}}.description() << "\n";
        return kFailed;
    };
    if (path != "-") {
        auto bytes = files::readWholeFile(path, ICalendar::kMaxBytes);
        if (!bytes && bytes.error().kind == files::ReadError::Kind::tooLarge) {
            return tooLarge();
        }
        if (!bytes) {
            std::cerr << "tavrix-cli: "
                      << (bytes.error().kind == files::ReadError::Kind::missing ? "文件不存在" : "无法读取") << "："
                      << path << "\n";
            return kFailed;
        }
        out = std::move(*bytes);
        return 0;
    }
    out.clear();
    char buffer[65536];
    std::size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, stdin)) > 0) {
        if (out.size() + n > ICalendar::kMaxBytes) {
            return tooLarge();
        }
        out.append(buffer, n);
    }
    return 0;
}

// The request of a store command, with what it reads from outside (an import's file) already
// read; 0, or the status after saying why it could not be.
int requestOf(const StoreCommand& c, StoreRequest& request)
{
    request.name = c.name;
    request.arguments = c.arguments;
    request.filter = c.filter;
    request.search = c.search;
    request.json = c.json;
    if (c.name == "import") {
        return readCalendarFile(c.arguments[0], request.input);
    }
    return 0;
}

int report(const StoreOutcome& outcome)
{
    std::cerr << outcome.err;
    std::cout << outcome.out;
    return outcome.status;
}

// While the app holds the data directory, the request runs on the app's store: the app answers
// over the session bus with what this tool would have printed. Without a bus or an answer only a
// list can still be read from the files.
std::optional<int> handOver(const CommonOptions& o, const std::filesystem::path& directory, const StoreRequest& request)
{
    AppForwarding forwarding;
    forwarding.dataDirectory = directory;
    if (o.nowGiven) {
        forwarding.now = o.now;
    }
    if (o.zone) {
        forwarding.zoneId = o.zone->zoneId();
    }
    const Forwarded forwarded = forwardToApp(request, forwarding);
    if (forwarded.kind == Forwarded::Kind::answered) {
        return report(forwarded.outcome);
    }
    if (!changesStore(request.name)) {
        return std::nullopt;
    }
    // A change the app took and did not answer may have been saved: the user has to look.
    switch (forwarded.kind) {
    case Forwarded::Kind::appQuit:
        std::cerr << "tavrix-cli: 塔维备忘在处理这条命令时退出了，改动可能已经保存，也可能没有保存。"
                     "请运行 tavrix-cli list 查看。\n";
        return kFailed;
    case Forwarded::Kind::noAnswer:
        std::cerr << "tavrix-cli: 塔维备忘没有及时答复这条命令，改动可能已经保存，也可能没有保存。"
                     "请稍后运行 tavrix-cli list 查看。\n";
        return kFailed;
    default:
        std::cerr << "tavrix-cli: " << DataDirectoryLock::kBusyMessage << "\n";
        return kFailed;
    }
}

bool appHolds(const std::filesystem::path& directory)
{
    const auto holder = DataDirectoryLock::currentHolder(directory);
    return holder && holder->holder == DataDirectoryLock::Holder::app;
}

} // namespace

int runStoreCommand(const CommonOptions& o, const StoreCommand& c)
{
    const auto directory = o.dataDirectory();
    StoreRequest request;
    if (c.name != "export") {
        if (const int rc = requestOf(c, request); rc != 0) {
            return rc;
        }
        if (appHolds(directory)) {
            if (const auto handled = handOver(o, directory, request)) {
                return *handled;
            }
        }
    }
    std::optional<DataDirectoryLock> lock;
    if (changesStore(c.name)) {
        bool appHasIt = false;
        lock = lockForChange(directory, appHasIt);
        if (!lock && appHasIt) {
            return *handOver(o, directory, request); // the app started meanwhile
        }
        if (!lock) {
            return kFailed;
        }
    } else {
        lock = lockForKeyTakeOver(directory);
    }

    FixedClock fixed;
    fixed.at = o.now;
    // No store command needs the key; a key still in clear in settings.json is taken over.
    CommandCredentials credentials(directory, /*readsKey=*/false, /*holdsLock=*/lock.has_value());
    ReminderStoreServices services;
    services.clock = o.nowGiven ? static_cast<const Clock*>(&fixed) : nullptr;
    services.credentials = &credentials;
    const Calendar calendar = o.calendar();
    services.calendar = [calendar] { return Calendar(calendar); }; // a copy for each caller
    ReminderStore store(directory, services);

    if (const auto denied = commands::deniedOutcome(store)) {
        return report(*denied);
    }
    if (c.name == "export") {
        reportUnreadable(store);
        return exportCalendar(store, c, calendar);
    }
    auto ran = runStoreRequest(store, request, calendar);
    reportUnreadable(store);
    return report(settledOutcome(store, std::move(ran)));
}

} // namespace tavrix::cli
