// add, list, done, snooze, delete and clear-completed: the reminders of a data directory.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <iostream>
#include <memory>

#include "cli/Commands.h"
#include "core/credentials/CredentialStore.h"
#include "core/interchange/ICalendar.h"
#include "core/model/StoredForm.h"
#include "core/store/DataDirectoryLock.h"
#include "core/store/ReminderStore.h"

namespace tavrix::cli {

namespace {

// How long a changing command waits for another command-line run to finish with the directory.
constexpr auto kLockPatience = std::chrono::seconds(10);

struct StoreCommand
{
    std::string name;
    std::vector<std::string> arguments;
    SmartFilter filter = SmartFilter::all;
    std::string search;
    bool json = false;
    std::optional<std::string> output; // export: -o FILE
};

struct Found
{
    const ReminderItem* item = nullptr;
    std::string problem;
};

// A full id, or a unique prefix of one (either case).
Found findReminder(const ReminderStore& store, const std::string& key)
{
    if (const auto id = Uuid::parse(key)) {
        for (const auto& r : store.reminders()) {
            if (r.id == *id) {
                return {&r, {}};
            }
        }
        return {nullptr, "找不到提醒事项：" + key};
    }
    std::string upper = key;
    for (char& c : upper) {
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    const ReminderItem* match = nullptr;
    for (const auto& r : store.reminders()) {
        if (!upper.empty() && r.id.toString().starts_with(upper)) {
            if (match && match->id != r.id) {
                return {nullptr, "有多条提醒事项的 ID 以 " + key + " 开头，请写出更长的 ID"};
            }
            match = &r;
        }
    }
    return match ? Found{match, {}} : Found{nullptr, "找不到提醒事项：" + key};
}

// The writer lock for a changing command; nothing after saying why it could not be had.
std::optional<DataDirectoryLock> lockForChange(const std::filesystem::path& directory)
{
    auto taken = DataDirectoryLock::acquire(directory, DataDirectoryLock::Holder::cli, kLockPatience);
    if (taken) {
        return std::move(*taken);
    }
    std::cerr << "tavrix-cli: ";
    switch (taken.error().kind) {
    case Error::Kind::unavailable:
        std::cerr << DataDirectoryLock::kBusyMessage;
        break;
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

int listReminders(ReminderStore& store, const StoreCommand& c, const Calendar& calendar)
{
    store.setSelectedFilter(c.filter);
    store.setSearchText(c.search);
    const auto items = store.filteredReminders();
    if (c.json) {
        std::cout << encodeReminders(items) << "\n";
        return 0;
    }
    if (items.empty()) {
        std::cout << "（没有提醒事项）\n";
        return 0;
    }
    std::cout << pad("ID", 10) << pad("状态", 8) << pad("截止", 18) << pad("优先级", 8) << "标题\n";
    for (const auto& r : items) {
        const std::string state = r.isCompleted ? "已完成" : r.isOverdue(store.now()) ? "已逾期" : "待办";
        std::cout << pad(r.id.toString().substr(0, 8), 10) << pad(state, 8)
                  << pad(r.formattedDueDate(store.now(), calendar, store.now()).value_or("—"), 18)
                  << pad(std::string(displayName(r.priority)), 8) << r.title << "\n";
    }
    return 0;
}

// Each data file that could not be read, said once on standard error.
void reportUnreadable(const ReminderStore& store)
{
    for (const auto& u : store.unreadableFiles()) {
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
    store.setSelectedFilter(c.filter);
    const auto items = store.filteredReminders();
    if (!c.output || *c.output == "-") {
        std::cout << ICalendar::exportReminders(items, store.now(), calendar);
        return 0;
    }
    if (const auto written = ICalendar::exportToFile(*c.output, items, store.now(), calendar); !written) {
        std::cerr << "tavrix-cli: " << written.error() << "\n";
        return kFailed;
    }
    std::cout << "已导出 " << items.size() << " 条提醒事项到 " << *c.output << "\n";
    return 0;
}

// A calendar file into the reminders.
int importCalendar(ReminderStore& store, const std::string& path, std::string& out)
{
    std::string bytes;
    if (const int rc = readAll(path, bytes); rc != 0) {
        return rc;
    }
    const auto summary = ICalendar::importInto(store, bytes);
    if (!summary) {
        std::cerr << "tavrix-cli: " << summary.error() << "\n";
        return kFailed;
    }
    out += summary->text() + "\n";
    return 0;
}

// The command on the store: what it prints on success into `out`, kFailed after saying why.
int runOnStore(ReminderStore& store, const StoreCommand& c, std::string& out)
{
    if (c.name == "import") {
        return importCalendar(store, c.arguments[0], out);
    }
    const auto toast = [&] { out += store.statusToast().value_or("") + "\n"; };
    if (c.name == "add") {
        const auto added = store.addQuickInput(c.arguments[0]);
        if (!added) {
            std::cerr << "tavrix-cli: 标题为空，未添加\n";
            return kFailed;
        }
        toast();
        out += "ID: " + added->id.toString() + "\n";
        return 0;
    }
    if (c.name == "clear-completed") {
        store.clearCompleted();
        toast();
        return 0;
    }
    const Found found = findReminder(store, c.arguments[0]);
    if (!found.item) {
        std::cerr << "tavrix-cli: " << found.problem << "\n";
        return kFailed;
    }
    const Uuid id = found.item->id;
    const std::string title = found.item->title;
    if (c.name == "done") {
        store.toggleComplete(id);
        const ReminderItem* after = findReminder(store, id.toString()).item;
        out += (after && after->isCompleted ? "已完成：" : "已重新打开：") + title + "\n";
        return 0;
    }
    if (c.name == "snooze") {
        const std::string& text = c.arguments[1];
        char* end = nullptr;
        const double seconds = std::strtod(text.c_str(), &end);
        if (text.empty() || *end != '\0' || !std::isfinite(seconds) || seconds <= 0 || seconds > 1e9) {
            usage("SECONDS 需要一个正的秒数");
        }
        store.snooze(id, seconds);
        toast();
        return 0;
    }
    store.deleteReminder(id);
    out += "已删除：" + title + "\n";
    return 0;
}

int runStoreCommand(const CommonOptions& o, const StoreCommand& c)
{
    const auto directory = o.dataDirectory();
    std::optional<DataDirectoryLock> lock;
    if (c.name != "list" && c.name != "export") {
        lock = lockForChange(directory);
        if (!lock) {
            return kFailed;
        }
    }

    FixedClock fixed;
    fixed.at = o.now;
    // The key stays where it is: this tool never touches the credential store, and a key still
    // in settings.json is left there rather than moved into memory and lost.
    InMemoryCredentialStore noCredentials;
    noCredentials.setReachable(false);
    ReminderStoreServices services;
    services.clock = o.nowGiven ? static_cast<const Clock*>(&fixed) : nullptr;
    services.credentials = &noCredentials;
    const Calendar calendar = o.calendar();
    services.calendar = [calendar] { return calendar; };
    ReminderStore store(directory, services);

    if (c.name == "list") {
        reportUnreadable(store);
        return listReminders(store, c, calendar);
    }
    if (c.name == "export") {
        reportUnreadable(store);
        return exportCalendar(store, c, calendar);
    }
    std::string out;
    const int rc = runOnStore(store, c, out);
    reportUnreadable(store);
    if (const auto& failure = store.saveFailure()) {
        // Nothing is said to have happened that did not reach the disk.
        std::cerr << "tavrix-cli: 保存失败：无法写入 " << failure->file.string() << "（" << failure->reason
                  << "），改动没有保存。\n";
        return kFailed;
    }
    std::cout << out;
    return rc;
}

struct Argument
{
    const char* name;
    const char* description;
};

void addStoreCommand(CommandLine& line,
                     const std::string& name,
                     const std::string& description,
                     std::vector<Argument> arguments,
                     const std::function<void(CLI::App&, StoreCommand&)>& more = {})
{
    auto c = std::make_shared<StoreCommand>();
    c->name = name;
    c->arguments.resize(arguments.size());
    CLI::App* command = addCommand(line.app, name, description);
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        command->add_option(arguments[i].name, c->arguments[i], arguments[i].description)->required();
    }
    if (more) {
        more(*command, *c);
    }
    addTimeOptions(*command, line.common);
    addDataDirOption(*command, line.common);
    command->callback([&line, c] { line.run = [&common = line.common, c] { return runStoreCommand(common, *c); }; });
}

// --filter LIST: one smart list.
void addFilterOption(CLI::App& command, StoreCommand& c, const std::string& description)
{
    command
        .add_option_function<std::string>(
            "--filter",
            [&c](const std::string& v) { c.filter = *fromRaw<SmartFilter>(std::string_view(v)); },
            description)
        ->type_name("LIST")
        ->check(checked([](const std::string& v) {
            return fromRaw<SmartFilter>(std::string_view(v))
                       ? std::string()
                       : std::string("列表只能是 today、upcoming、all、fromAI 或 completed");
        }));
}

} // namespace

void addStoreCommands(CommandLine& line)
{
    addStoreCommand(line, "add", "按快速添加的规则新建一条提醒事项", {{"TEXT", "如「明天下午3点开评审会 !高」"}});
    addStoreCommand(line, "list", "列出提醒事项", {}, [](CLI::App& command, StoreCommand& c) {
        addFilterOption(command, c, "列表：today、upcoming、all（默认）、fromAI 或 completed");
        command.add_option("--search", c.search, "只列出与此文字匹配的事项")->type_name("TEXT");
        command.add_flag("--json", c.json, "以存储格式的 JSON 输出");
    });
    addStoreCommand(line, "done", "完成（或重新打开）一条提醒事项", {{"ID", "提醒事项的 ID 或其唯一前缀"}});
    addStoreCommand(
        line, "snooze", "推迟一条提醒事项", {{"ID", "提醒事项的 ID 或其唯一前缀"}, {"SECONDS", "从现在起推迟的秒数"}});
    addStoreCommand(line, "delete", "删除一条提醒事项", {{"ID", "提醒事项的 ID 或其唯一前缀"}});
    addStoreCommand(line, "clear-completed", "删除所有已完成的事项", {});
    addStoreCommand(line, "export", "把提醒事项导出为 iCalendar（.ics）", {}, [](CLI::App& command, StoreCommand& c) {
        addFilterOption(command, c, "只导出一个列表：today、upcoming、all（默认）、fromAI 或 completed");
        command.add_option("-o,--output", c.output, "写入此文件（默认输出到标准输出）")->type_name("FILE");
    });
    addStoreCommand(line, "import", "从 iCalendar（.ics）文件导入提醒事项", {{"FILE", ".ics 文件，- 为标准输入"}});
}

} // namespace tavrix::cli
