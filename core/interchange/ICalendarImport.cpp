// iCalendar files into and out of the store.
#include <algorithm>

#include "core/files/AtomicFile.h"
#include "core/interchange/ICalendar.h"
#include "core/model/StoredForm.h"
#include "core/store/ReminderStore.h"

namespace tavrix::ICalendar {

std::string ICalendarError::description() const
{
    switch (kind) {
    case Kind::tooLarge:
        return "文件过大（超过 64 MB），无法导入。";
    case Kind::notUtf8:
        return "文件不是有效的 UTF-8 文本，无法导入。";
    case Kind::notCalendar:
        return "这不是 iCalendar（.ics）文件。";
    case Kind::tooManyComponents:
        return "文件中的条目过多（超过 100 000 个），无法导入。";
    case Kind::malformed:
        return "无法读取这个 iCalendar 文件。";
    case Kind::cannotRead:
        return "无法读取 " + path + "。";
    case Kind::cannotWrite:
        return "无法写入 " + path + "（" + reason + "）";
    }
    return "无法读取这个 iCalendar 文件。";
}

std::string ImportSummary::text() const
{
    std::string out = "已导入 " + std::to_string(added) + " 条，跳过 " + std::to_string(skipped) + " 条（已有或重复）";
    if (completed > 0) {
        out += "，" + std::to_string(completed) + " 条已完成的事项未导入";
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
    return out;
}

ICalendarResult<ImportSummary> importInto(ReminderStore& store, std::string_view bytes)
{
    const auto parsed = parse(bytes, store.settings().defaultReminderHour, store.calendar());
    if (!parsed) {
        return tl::unexpected(parsed.error());
    }
    ImportSummary summary;
    std::vector<DraftReminder> fresh;
    for (std::size_t i = 0; i < parsed->drafts.size(); ++i) {
        if (const auto& due = parsed->drafts[i].dueDate; due && !isStorableDate(*due)) {
            ++summary.outOfRange; // the store would refuse it
            continue;
        }
        const auto uid = Uuid::parse(parsed->uids[i]);
        const bool known = uid && std::any_of(store.reminders().begin(), store.reminders().end(), [&](const auto& r) {
                               return r.id == *uid;
                           });
        if (!known) {
            fresh.push_back(parsed->drafts[i]);
        }
    }
    summary.added = fresh.empty() ? 0 : store.addDrafts(fresh, true);
    summary.skipped = static_cast<int>(parsed->drafts.size()) - summary.outOfRange - summary.added;
    summary.completed = parsed->completed;
    summary.withoutTitle = parsed->withoutTitle;
    summary.repeatDropped = parsed->repeatDropped;
    return summary;
}

ICalendarResult<ImportSummary> importFileInto(ReminderStore& store, const std::filesystem::path& path)
{
    auto bytes = files::readWholeFile(path, kMaxBytes);
    if (!bytes) {
        return tl::unexpected(bytes.error().kind == files::ReadError::Kind::tooLarge
                                  ? ICalendarError{ICalendarError::Kind::tooLarge, path.string(), {}}
                                  : ICalendarError{ICalendarError::Kind::cannotRead, path.string(), {}});
    }
    return importInto(store, *bytes);
}

ICalendarResult<void> exportToFile(const std::filesystem::path& path,
                                   const std::vector<ReminderItem>& items,
                                   Instant now,
                                   const Calendar& calendar)
{
    if (const auto written = files::writeFileAtomically(path, exportReminders(items, now, calendar)); !written) {
        return tl::unexpected(ICalendarError{ICalendarError::Kind::cannotWrite, path.string(), written.error().message});
    }
    return {};
}

} // namespace tavrix::ICalendar
