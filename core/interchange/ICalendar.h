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
        tooLarge,       // "文件过大（超过 64 MB），无法导入。"
        notUtf8,        // "文件不是有效的 UTF-8 文本，无法导入。"
        notCalendar,    // "这不是 iCalendar（.ics）文件。"
        tooManyEntries, // "文件中的条目过多（超过 100 000 个），无法导入。"
        tooComplex,     // "文件的结构过于复杂，无法导入。" (more than kMaxComponents components)
        malformed,      // "无法读取这个 iCalendar 文件。"
        cannotRead,     // "无法读取 <path>。"
        cannotWrite,    // "无法写入 <path>（<reason>）"
    };
    Kind kind = Kind::malformed;
    std::string path;
    std::string reason;

    std::string description() const;

    friend bool operator==(const ICalendarError&, const ICalendarError&) = default;
};

template <typename T> using ICalendarResult = tl::expected<T, ICalendarError>;

// One VCALENDAR with one VTODO per reminder: UID (the reminder's id), SUMMARY, DESCRIPTION, DUE
// (UTC date-time with a time, a floating date without), DTSTART equal to DUE beside an RRULE,
// PRIORITY, CATEGORIES, STATUS, COMPLETED, CREATED, DTSTAMP (`now`), a display alarm when it is
// due, and what only Tavrix reads in X-TAVRIX- properties (the source, a repeat rule without a
// date, the calendar entry it was imported from). Text values escaped, folded at 75 octets, CRLF
// line ends. `calendar`: the zone whose day a date-only reminder falls on; such a reminder's alarm
// is at `defaultHour` of that day, as Tavrix rings it.
std::string
exportReminders(const std::vector<ReminderItem>& items, Instant now, const Calendar& calendar, int defaultHour);

// One to-do or event of a calendar file as a reminder.
struct Entry
{
    // A fresh id; a completed to-do is completed; createdAt is CREATED when the file has it.
    ReminderItem reminder;
    bool hasCreated = false;
    std::string uid;          // "" when the entry has none
    std::string recurrenceID; // one occurrence of a repeating entry: its RECURRENCE-ID; else ""
};

// What a calendar file holds.
struct Parsed
{
    std::vector<Entry> entries; // in file order
    int cancelled = 0;          // STATUS:CANCELLED, not imported
    int withoutTitle = 0;       // no SUMMARY, not imported
    int repeatDropped = 0;      // a repeat rule other than plain daily, weekly or monthly
    int unknownZone = 0;        // a TZID neither the file nor the zone database knows: read as local time
};

inline constexpr std::size_t kMaxBytes = std::size_t{64} << 20;
inline constexpr std::size_t kMaxEntries = 100000;
// Components of any kind (alarms, time zones and their parts, unknown ones): room for a few per
// entry, and no tree that outgrows the file many times over.
inline constexpr std::size_t kMaxComponents = 4 * kMaxEntries;

// Reads a calendar file; touches no store, so it may run on any thread. It fails when the file
// is not iCalendar, larger than kMaxBytes, has more than kMaxEntries to-dos and events or more than
// kMaxComponents components, or is not UTF-8 (once unfolded). A truncated file gives the entries it completes.
// Date-only entries are due at `defaultHour` in `calendar`; TZID times are read with the file's VTIMEZONE, else the
// zone database; floating times are the user's local time. A to-do without DUE is due at its DTSTART, an event at its
// DTSTART. An HTML description becomes plain text.
ICalendarResult<Parsed> parse(std::string_view bytes, int defaultHour, const Calendar& calendar);

// What an import into the store did, and its sentence for the user (one to three lines).
struct ImportSummary
{
    int added = 0;
    int skipped = 0;   // already there, or twice in the file (by UID and RECURRENCE-ID)
    int completed = 0; // of those added
    int cancelled = 0;
    int withoutTitle = 0;
    int repeatDropped = 0;
    int unknownZone = 0;
    int outOfRange = 0; // a due date the store cannot hold (before the year 0, after 32767)
    std::string text() const;
};

// Adds the entries of a parsed file to `store` in one step and one save, skipping each whose UID
// (with its RECURRENCE-ID) is a reminder's id or was imported before; titles never count. A UID
// that is a UUID not in use becomes the reminder's id; any other is kept on the reminder.
ImportSummary addParsed(ReminderStore& store, Parsed parsed);

// parse() with the store's default hour and calendar, then addParsed(). It fails as parse() does.
ICalendarResult<ImportSummary> importInto(ReminderStore& store, std::string_view bytes);

// parse() of a file, refused by its size before it is read. Touches no store: it may run on any
// thread.
ICalendarResult<Parsed> parseFile(const std::filesystem::path& path, int defaultHour, const Calendar& calendar);

// parseFile() with the store's default hour and calendar, then addParsed().
ICalendarResult<ImportSummary> importFileInto(ReminderStore& store, const std::filesystem::path& path);

// The reminders written to `path` (durably, atomically).
ICalendarResult<void> exportToFile(const std::filesystem::path& path,
                                   const std::vector<ReminderItem>& items,
                                   Instant now,
                                   const Calendar& calendar,
                                   int defaultHour);

} // namespace tavrix::ICalendar
