#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/Result.h"
#include "core/model/DraftReminder.h"
#include "core/model/ReminderItem.h"
#include "core/time/Calendar.h"

namespace tavrix {
class ReminderStore;
}

// Reminders to and from iCalendar (RFC 5545) on libical: one VTODO per reminder, so that any
// calendar can take the list and give it back.
namespace tavrix::ICalendar {

// Why a calendar file could not be read or written. Each kind has its Chinese sentence for the
// user; `detail` is the file's path, with the system's reason for a failed write.
struct ICalendarError
{
    enum class Kind
    {
        tooLarge,          // "文件过大（超过 64 MB），无法导入。"
        notUtf8,           // "文件不是有效的 UTF-8 文本，无法导入。"
        notCalendar,       // "这不是 iCalendar（.ics）文件。"
        tooManyComponents, // "文件中的条目过多（超过 100 000 个），无法导入。"
        malformed,         // "无法读取这个 iCalendar 文件。"
        cannotRead,        // "无法读取 <path>。"
        cannotWrite,       // "无法写入 <path>（<reason>）"
    };
    Kind kind = Kind::malformed;
    std::string path;
    std::string reason;

    std::string description() const;

    friend bool operator==(const ICalendarError&, const ICalendarError&) = default;
};

template <typename T> using ICalendarResult = tl::expected<T, ICalendarError>;

// One VCALENDAR with one VTODO per reminder: UID, SUMMARY, DESCRIPTION, DUE (UTC date-time
// with a time, a floating date without), PRIORITY, RRULE, CATEGORIES, STATUS, COMPLETED,
// CREATED, DTSTAMP (`now`), a display alarm at DUE and the source as X-TAVRIX-SOURCE. Folded at
// 75 octets, CRLF line ends. `calendar`: the zone whose day a date-only reminder falls on.
std::string exportReminders(const std::vector<ReminderItem>& items, Instant now, const Calendar& calendar);

// What an import found in a file.
struct Parsed
{
    // Open to-dos and events (at DTSTART) as drafts; UIDs beside them, in the same order.
    std::vector<DraftReminder> drafts;
    std::vector<std::string> uids;
    int completed = 0;     // finished to-dos, not imported
    int withoutTitle = 0;  // no SUMMARY, not imported
    int repeatDropped = 0; // a repeat rule other than plain daily, weekly or monthly
};

inline constexpr std::size_t kMaxBytes = std::size_t{64} << 20;
inline constexpr std::size_t kMaxComponents = 100000;

// Reads a calendar file. It fails when the file is not iCalendar, too large, has too many
// components or is not UTF-8. A truncated file gives the components it completes.
// Date-only entries are due at `defaultHour` in `calendar`; TZID times are read with the file's
// VTIMEZONE, else the zone database; floating times are the user's local time.
ICalendarResult<Parsed> parse(std::string_view bytes, int defaultHour, const Calendar& calendar);

// What an import into the store did, and its sentence for the user (one or two lines).
struct ImportSummary
{
    int added = 0;
    int skipped = 0; // already there (by UID or by the import de-duplication)
    int completed = 0;
    int withoutTitle = 0;
    int repeatDropped = 0;
    int outOfRange = 0; // a due date the store cannot hold (before the year 0, after 32767)
    std::string text() const;
};

// Reads `bytes` and adds its entries to `store` as drafts (the de-duplication of every import),
// skipping those whose UID is already a reminder; one save. It fails as parse() does.
ICalendarResult<ImportSummary> importInto(ReminderStore& store, std::string_view bytes);

// The same for a file (read with the size limit of parse()).
ICalendarResult<ImportSummary> importFileInto(ReminderStore& store, const std::filesystem::path& path);

// The reminders written to `path` (durably, atomically).
ICalendarResult<void> exportToFile(const std::filesystem::path& path,
                                   const std::vector<ReminderItem>& items,
                                   Instant now,
                                   const Calendar& calendar);

} // namespace tavrix::ICalendar
