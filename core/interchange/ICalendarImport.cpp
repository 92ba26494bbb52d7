// iCalendar files into and out of the store.
#include <unordered_set>

#include "core/files/AtomicFile.h"
#include "core/interchange/ICalendar.h"
#include "core/model/StoredForm.h"
#include "core/store/ReminderStore.h"

namespace tavrix::ICalendar {

// The switch has no default, so a compiler can warn when a new Kind lacks its sentence. Only
// cannotRead and cannotWrite put the path into the text, and only cannotWrite uses the reason.
std::string ICalendarError::description() const
{
    switch (kind) {
    case Kind::tooLarge:
        return "文件过大（超过 64 MB），无法导入。";
    case Kind::notUtf8:
        return "文件不是有效的 UTF-8 文本，无法导入。";
    case Kind::notCalendar:
        return "这不是 iCalendar（.ics）文件。";
    case Kind::tooManyEntries:
        return "文件中的条目过多（超过 100 000 个），无法导入。";
    case Kind::tooComplex:
        return "文件的结构过于复杂，无法导入。";
    case Kind::malformed:
        return "无法读取这个 iCalendar 文件。";
    case Kind::cannotRead:
        return "无法读取 " + path + "。";
    case Kind::cannotWrite:
        return "无法写入 " + path + "（" + reason + "）";
    }
    // Reached only if kind holds a value outside the enumerators; it then reads like malformed.
    return "无法读取这个 iCalendar 文件。";
}

// The imported and skipped counts are printed even at zero; the other counts appear only above
// zero. With added 3, completed 1 and skipped 2 the text is "已导入 3 条（其中 1 条已完成），跳过 2 条（已有或重复）".
// The repeat and zone notes each start a new line because those entries were imported, only
// changed.
std::string ImportSummary::text() const
{
    std::string out = "已导入 " + std::to_string(added) + " 条";
    if (completed > 0) {
        out += "（其中 " + std::to_string(completed) + " 条已完成）";
    }
    out += "，跳过 " + std::to_string(skipped) + " 条（已有或重复）";
    if (cancelled > 0) {
        out += "，" + std::to_string(cancelled) + " 条已取消的事项未导入";
    }
    if (withoutTitle > 0) {
        out += "，" + std::to_string(withoutTitle) + " 条没有标题";
    }
    if (outOfRange > 0) {
        out += "，" + std::to_string(outOfRange) + " 条的日期超出可保存的范围（0 年至 32767 年），未导入";
    }
    if (repeatDropped > 0) {
        out += "\n" + std::to_string(repeatDropped) + " 条的重复规则不是简单的每天、每周或每月，已按不重复导入";
    }
    if (unknownZone > 0) {
        out += "\n" + std::to_string(unknownZone) + " 条的时区无法识别，已按本地时间导入";
    }
    return out;
}

// Takes the parsed file by value because its reminders are moved out. Each entry passes the date
// check, then the duplicate check, then gets its identity; the survivors go to the store in a
// single call.
ImportSummary addParsed(ReminderStore& store, Parsed parsed)
{
    // An entry is known by its UID and RECURRENCE-ID (one occurrence of a repeating entry has the
    // UID of the whole); what the store holds is known by its ids and the entries it came from.
    const auto key = [](std::string_view uid, std::string_view recurrence) {
        std::string k(uid);
        // Without a separator, "ab" with "c" and "a" with "bc" would give the same key.
        k.push_back('\0'); // neither a UID nor a RECURRENCE-ID holds one
        k.append(recurrence);
        return k;
    };
    std::unordered_set<std::string> known;
    known.reserve(store.reminders().size() + parsed.entries.size());
    for (const auto& r : store.reminders()) {
        // A reminder can be known under two keys: its own id with no recurrence, and the calendar
        // entry it came from.
        known.insert(key(r.id.toString(), {}));
        if (r.calendarUID) {
            known.insert(key(*r.calendarUID, r.calendarRecurrenceID.value_or("")));
        }
    }
    ImportSummary summary;
    std::vector<ReminderItem> fresh;
    fresh.reserve(parsed.entries.size());
    const Instant now = store.now();
    for (auto& e : parsed.entries) {
        ReminderItem& r = e.reminder;
        // This comes before the key is recorded, so an entry refused for its date does not make a
        // later one with the same UID count as a duplicate.
        if (!hasStorableDates(r)) {
            ++summary.outOfRange; // the store would refuse it
            continue;
        }
        if (!e.hasCreated) {
            // The time is read once before the loop, so all entries without CREATED share it.
            r.createdAt = now;
        }
        // An entry without a UID cannot be matched: it keeps the id it was parsed with, and
        // importing the file again adds it again.
        if (!e.uid.empty()) {
            const auto asId = Uuid::parse(e.uid);
            // A UUID is rewritten in the form toString() gives, the same form used for the store's
            // ids above; otherwise another spelling of it could miss its match.
            const std::string uid = asId ? asId->toString() : e.uid;
            // The insert both tests and records the key, so a second copy later in this file is
            // skipped just like one already in the store.
            if (!known.insert(key(uid, e.recurrenceID)).second) {
                ++summary.skipped;
                continue;
            }
            // Occurrences share the UID of their series, so only the entry without a RECURRENCE-ID
            // may take it as id. For UID U, the series becomes reminder U, while its occurrence R
            // keeps its own id and stores U and R as its origin.
            if (asId && e.recurrenceID.empty()) {
                r.id = *asId; // not in use: its key would be known
            } else {
                r.calendarUID = uid;
                r.calendarRecurrenceID =
                    e.recurrenceID.empty() ? std::nullopt : std::optional<std::string>(e.recurrenceID);
            }
        }
        summary.completed += r.isCompleted ? 1 : 0;
        fresh.push_back(std::move(r));
    }
    // The count comes from the store, not from the size of the list handed over.
    summary.added = store.addReminders(std::move(fresh));
    summary.cancelled = parsed.cancelled;
    summary.withoutTitle = parsed.withoutTitle;
    summary.repeatDropped = parsed.repeatDropped;
    summary.unknownZone = parsed.unknownZone;
    return summary;
}

ICalendarResult<ImportSummary> importInto(ReminderStore& store, std::string_view bytes)
{
    auto parsed = parse(bytes, store.settings().defaultReminderHour, store.calendar());
    if (!parsed) {
        return tl::unexpected(parsed.error());
    }
    return addParsed(store, std::move(*parsed));
}

ICalendarResult<Parsed> parseFile(const std::filesystem::path& path, int defaultHour, const Calendar& calendar)
{
    auto bytes = files::readWholeFile(path, kMaxBytes);
    if (!bytes) {
        // Only the size limit has its own kind here; any other read failure is reported as
        // cannotRead with the path.
        return tl::unexpected(bytes.error().kind == files::ReadError::Kind::tooLarge
                                  ? ICalendarError{ICalendarError::Kind::tooLarge, path.string(), {}}
                                  : ICalendarError{ICalendarError::Kind::cannotRead, path.string(), {}});
    }
    return parse(*bytes, defaultHour, calendar);
}

ICalendarResult<ImportSummary> importFileInto(ReminderStore& store, const std::filesystem::path& path)
{
    // A failed parse returns before addParsed(), so the store is left as it was.
    auto parsed = parseFile(path, store.settings().defaultReminderHour, store.calendar());
    if (!parsed) {
        return tl::unexpected(std::move(parsed.error()));
    }
    return addParsed(store, std::move(*parsed));
}

ICalendarResult<void> exportToFile(const std::filesystem::path& path,
                                   const std::vector<ReminderItem>& items,
                                   Instant now,
                                   const Calendar& calendar,
                                   int defaultHour)
{
    // The whole calendar text is built in memory before the write starts; a failed write passes
    // the system's message on as the reason.
    if (const auto written = files::writeFileAtomically(path, exportReminders(items, now, calendar, defaultHour));
        !written) {
        return tl::unexpected(
            ICalendarError{ICalendarError::Kind::cannotWrite, path.string(), written.error().message});
    }
    return {};
}

} // namespace tavrix::ICalendar
