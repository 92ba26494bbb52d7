// iCalendar files into and out of the store.
#include <algorithm>

#include "core/files/AtomicFile.h"
#include "core/interchange/ICalendar.h"
#include "core/store/ReminderStore.h"

namespace tavrix::ICalendar {

std::string ImportSummary::text() const
{
    std::string out = "已导入 " + std::to_string(added) + " 条，跳过 " + std::to_string(skipped) + " 条（已有或重复）";
    if (completed > 0) {
        out += "，" + std::to_string(completed) + " 条已完成的事项未导入";
    }
    if (withoutTitle > 0) {
        out += "，" + std::to_string(withoutTitle) + " 条没有标题";
    }
    if (repeatDropped > 0) {
        out += "\n" + std::to_string(repeatDropped) + " 条的重复规则不是简单的每天、每周或每月，已按不重复导入";
    }
    return out;
}

tl::expected<ImportSummary, std::string> importInto(ReminderStore& store, std::string_view bytes)
{
    const auto parsed = parse(bytes, store.settings().defaultReminderHour, store.calendar());
    if (!parsed) {
        return tl::unexpected(parsed.error());
    }
    std::vector<DraftReminder> fresh;
    for (std::size_t i = 0; i < parsed->drafts.size(); ++i) {
        const auto uid = Uuid::parse(parsed->uids[i]);
        const bool known = uid && std::any_of(store.reminders().begin(), store.reminders().end(), [&](const auto& r) {
                               return r.id == *uid;
                           });
        if (!known) {
            fresh.push_back(parsed->drafts[i]);
        }
    }
    ImportSummary summary;
    summary.added = fresh.empty() ? 0 : store.addDrafts(fresh, true);
    summary.skipped = static_cast<int>(parsed->drafts.size()) - summary.added;
    summary.completed = parsed->completed;
    summary.withoutTitle = parsed->withoutTitle;
    summary.repeatDropped = parsed->repeatDropped;
    return summary;
}

tl::expected<ImportSummary, std::string> importFileInto(ReminderStore& store, const std::filesystem::path& path)
{
    auto bytes = files::readWholeFile(path, kMaxBytes);
    if (!bytes) {
        return tl::unexpected(bytes.error().kind == files::ReadError::Kind::tooLarge
                                  ? std::string("文件过大（超过 64 MB），无法导入。")
                                  : "无法读取 " + path.string() + "。");
    }
    return importInto(store, *bytes);
}

tl::expected<void, std::string> exportToFile(const std::filesystem::path& path,
                                             const std::vector<ReminderItem>& items,
                                             Instant now,
                                             const Calendar& calendar)
{
    if (const auto written = files::writeFileAtomically(path, exportReminders(items, now, calendar)); !written) {
        return tl::unexpected("无法写入 " + path.string() + "（" + written.error().message + "）");
    }
    return {};
}

} // namespace tavrix::ICalendar
