/*
 * Runs named commands on a reminder store and turns each into an exit status with text for
 * standard output and error. runStoreRequest stops early if a data file is denied; otherwise it
 * takes save marks around run and, when undo is wanted, checkpoints too. settledOutcome compares
 * those marks once the writes are done and either passes the outcome on or replaces it with a save
 * failure. Requests must satisfy wellFormed first: run reads arguments by position and takes a
 * name it has not tested for as a delete.
 */
#include "core/commands/StoreRequests.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>

#include "core/commands/ExitCodes.h"
#include "core/commands/TextColumns.h"
#include "core/model/StoredForm.h"

namespace tavrix::commands {

namespace {

// Either `item` is set or `problem` says why not. `item` points at an element of the store's list,
// so it must not be used after the store changes.
struct Found
{
    const ReminderItem* item = nullptr;
    std::string problem;
};

// A full id, or a unique prefix of one (either case).
Found findReminder(const ReminderStore& store, const std::string& key)
{
    // A key that parses as a full id is matched exactly and never falls through to the prefix
    // search.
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
        // Every string starts with an empty one, so without the first test an empty key would
        // match all reminders.
        if (!upper.empty() && r.id.toString().starts_with(upper)) {
            // Two different ids with the prefix make it ambiguous; entries that share one id do
            // not, and the last of them is taken.
            if (match && match->id != r.id) {
                return {nullptr, "有多条提醒事项的 ID 以 " + key + " 开头，请写出更长的 ID"};
            }
            match = &r;
        }
    }
    return match ? Found{match, {}} : Found{nullptr, "找不到提醒事项：" + key};
}

StoreOutcome failed(const std::string& problem)
{
    return {kFailed, {}, "tavrix-cli: " + problem + "\n"};
}

// The list as the command line prints it; the store's selected list and search stay as they are.
StoreOutcome listReminders(const ReminderStore& store, const StoreRequest& r, const Calendar& calendar)
{
    const auto items = store.filteredReminderPointers(r.filter, r.search);
    StoreOutcome o;
    if (r.json) {
        std::vector<ReminderItem> copies;
        copies.reserve(items.size());
        for (const ReminderItem* item : items) {
            copies.push_back(*item);
        }
        o.out = encodeReminders(copies) + "\n";
        return o;
    }
    if (items.empty()) {
        o.out = "（没有提醒事项）\n";
        return o;
    }
    // One instant serves all rows, so the state and the due date in the table are judged against
    // the same time.
    const Instant now = store.now();
    o.out = pad("ID", 10) + pad("状态", 8) + pad("截止", 18) + pad("优先级", 8) + "标题\n";
    for (const ReminderItem* item : items) {
        const std::string state = item->isCompleted ? "已完成" : item->isOverdue(now) ? "已逾期" : "待办";
        // The 8 characters shown can be given back as a key, since findReminder accepts a unique
        // prefix.
        o.out += pad(item->id.toString().substr(0, 8), 10) + pad(state, 8) +
                 pad(item->formattedDueDate(now, calendar, now).value_or("—"), 18) +
                 pad(std::string(displayName(item->priority)), 8) + oneLine(item->title) + "\n";
    }
    return o;
}

} // namespace

bool changesStore(const std::string& name)
{
    return name != "list" && name != "export";
}

bool wellFormed(const StoreRequest& request)
{
    const std::string& n = request.name;
    // A name not listed here, "export" included, gets 99, a count ordinary requests do not have,
    // and so is refused. A new command needs its count here and a branch in run.
    const std::size_t arguments = n == "snooze"                                                 ? 2
                                  : n == "list" || n == "clear-completed"                       ? 0
                                  : n == "add" || n == "done" || n == "delete" || n == "import" ? 1
                                                                                                : 99;
    return request.arguments.size() == arguments;
}

namespace {

// The request's own run; what it prints is its own (never a toast another change left).
StoreOutcome run(ReminderStore& store, const StoreRequest& r, const Calendar& calendar)
{
    if (r.name == "list") {
        return listReminders(store, r, calendar);
    }
    if (r.name == "import") {
        if (r.parsed) {
            // Moves the result out of the shared object although `r` is const, so a request with
            // `parsed` can be run only once.
            return importOutcome(store, std::move(*r.parsed));
        }
        return importOutcome(store, ICalendar::parse(r.input, store.settings().defaultReminderHour, store.calendar()));
    }
    StoreOutcome o;
    if (r.name == "add") {
        const auto added = store.addQuickInput(r.arguments.at(0));
        if (!added) {
            return failed(ReminderStore::refusalText(added.error()));
        }
        o.out = "已添加提醒：" + added->title + "\nID: " + added->id.toString() + "\n";
        return o;
    }
    if (r.name == "clear-completed") {
        // Counted before the clearing, as afterwards there is nothing left to count.
        const auto completed = std::count_if(
            store.reminders().begin(), store.reminders().end(), [](const ReminderItem& i) { return i.isCompleted; });
        store.clearCompleted();
        o.out = "已清理 " + std::to_string(completed) + " 条已完成事项\n";
        return o;
    }
    const Found found = findReminder(store, r.arguments.at(0));
    if (!found.item) {
        return failed(found.problem);
    }
    // Copied because the calls below change the store, after which `found.item` may no longer be
    // valid.
    const Uuid id = found.item->id;
    const std::string title = found.item->title;
    if (r.name == "done") {
        store.toggleComplete(id);
        // toggleComplete works both ways, so the item is looked up again to report whether it was
        // completed or reopened.
        const ReminderItem* after = findReminder(store, id.toString()).item;
        o.out = (after && after->isCompleted ? "已完成：" : "已重新打开：") + title + "\n";
        return o;
    }
    if (r.name == "snooze") {
        const std::string& text = r.arguments.at(1);
        char* end = nullptr;
        const double seconds = std::strtod(text.c_str(), &end);
        // strtod stops at the first character it cannot use, so "10m" fails on *end, while "1e3"
        // passes as 1000. It also reads "inf" and "nan", which isfinite rejects. Empty text leaves
        // `end` at the terminator and needs its own test.
        if (text.empty() || *end != '\0' || !std::isfinite(seconds) || seconds <= 0 || seconds > 1e9) {
            return {kUsage, {}, usageMessage("SECONDS 需要一个正的秒数")};
        }
        if (!store.snooze(id, seconds)) {
            return failed(store.statusToast().value_or("未推迟"));
        }
        o.out = "已推迟提醒：" + title + "\n";
        return o;
    }
    store.deleteReminder(id);
    o.out = "已删除：" + title + "\n";
    return o;
}

} // namespace

StoreOutcome importOutcome(ReminderStore& store, ICalendar::ICalendarResult<ICalendar::Parsed> parsed)
{
    if (!parsed) {
        return failed(parsed.error().description());
    }
    StoreOutcome o;
    o.out = ICalendar::addParsed(store, std::move(*parsed)).text() + "\n";
    return o;
}

std::optional<StoreOutcome> deniedOutcome(const ReminderStore& store)
{
    StoreOutcome o;
    // Only denied files count here; each adds its own line, and without one the status stays 0 and
    // nothing is returned.
    for (const auto& u : store.unreadableFiles()) {
        if (u.denied) {
            o.status = kFailed;
            o.err +=
                "tavrix-cli: 没有读取权限：" + u.file.string() + "，没有做任何改动（请检查该文件的所有者和权限）。\n";
        }
    }
    return o.status == 0 ? std::nullopt : std::optional<StoreOutcome>(std::move(o));
}

RanRequest runStoreRequest(ReminderStore& store, const StoreRequest& r, const Calendar& calendar, bool undoUnsaved)
{
    RanRequest ran;
    if (auto denied = deniedOutcome(store)) {
        ran.outcome = std::move(*denied);
        return ran;
    }
    // Taken before the run so that settledOutcome can tell this request's saves from earlier ones.
    ran.savesBefore = store.saveMarks();
    // Requests that only read skip the checkpoint, as they leave nothing to take back.
    if (undoUnsaved && changesStore(r.name)) {
        ran.before = store.checkpoint();
    }
    ran.outcome = run(store, r, calendar);
    ran.savesAfter = store.saveMarks();
    if (ran.before) {
        ran.after = store.checkpoint();
    }
    return ran;
}

StoreOutcome settledOutcome(ReminderStore& store, RanRequest ran)
{
    const auto failure = store.unsavedSince(ran.savesBefore, ran.savesAfter);
    if (!failure) {
        return std::move(ran.outcome);
    }
    if (ran.before && ran.after) {
        // Both checkpoints are passed: the state to return to and the state this request left.
        store.revert(*ran.before, *ran.after);
    }
    StoreOutcome o = std::move(ran.outcome);
    o.status = kFailed;
    o.err +=
        "tavrix-cli: 保存失败：无法写入 " + failure->file.string() + "（" + failure->reason + "），改动没有保存。\n";
    // The text claims success, so it is dropped; `err` is appended to, which keeps what the
    // command itself reported.
    o.out.clear();
    return o;
}

} // namespace tavrix::commands
