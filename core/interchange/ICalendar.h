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

// Reads a calendar file. A failure is a Chinese sentence for the user: not iCalendar, too large,
// too many components, not UTF-8. A truncated file gives the components it completes.
// Date-only entries are due at `defaultHour` in `calendar`; TZID times are read with the file's
// VTIMEZONE, else the zone database; floating times are the user's local time.
tl::expected<Parsed, std::string> parse(std::string_view bytes, int defaultHour, const Calendar& calendar);

// What an import into the store did, and its sentence for the user (one or two lines).
struct ImportSummary
{
    int added = 0;
    int skipped = 0; // already there (by UID or by the import de-duplication)
    int completed = 0;
    int withoutTitle = 0;
    int repeatDropped = 0;
    std::string text() const;
};

// Reads `bytes` and adds its entries to `store` as drafts (the de-duplication of every import),
// skipping those whose UID is already a reminder; one save. A failure is the sentence of parse().
tl::expected<ImportSummary, std::string> importInto(ReminderStore& store, std::string_view bytes);

// The same for a file (read with the size limit of parse()).
tl::expected<ImportSummary, std::string> importFileInto(ReminderStore& store, const std::filesystem::path& path);

// The reminders written to `path` (durably, atomically); a failure says why in Chinese.
tl::expected<void, std::string> exportToFile(const std::filesystem::path& path,
                                             const std::vector<ReminderItem>& items,
                                             Instant now,
                                             const Calendar& calendar);

} // namespace tavrix::ICalendar
