#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/model/ReminderItem.h"
#include "core/time/Calendar.h"

// One reminder as one CalDAV resource (a VCALENDAR with one VTODO, UID = the reminder's id) and
// back. The mapping is export/import's; on top of it an update of a server's to-do rewrites only
// the properties of the fields that changed, so that what Tavrix does not model (other clients'
// properties, alarms, rules it cannot represent) stays as the server had it.
namespace tavrix::sync {

// A resource of the calendar as read.
struct RemoteTodo
{
    enum class Kind
    {
        todo,      // a to-do Tavrix keeps
        cancelled, // STATUS:CANCELLED: not a reminder (it must not ring), left alone on the server
        other,     // an event, a journal, something unreadable: not Tavrix's business
    };
    Kind kind = Kind::other;
    std::string uid;
    // The to-do as a reminder: id = the UID when that is a UUID (else a nil id; calendarUID is
    // the UID then); modifiedAt = LAST-MODIFIED, else DTSTAMP.
    ReminderItem reminder;
    bool hasCreated = false;
};

RemoteTodo readTodo(std::string_view ics, const Calendar& calendar, int defaultHour);

// What of a reminder travels to the server, in a form that is equal exactly when the two sides
// say the same (dates to the second, a date-only due date by its day in `calendar`, text trimmed).
std::string canonicalForm(const ReminderItem& item, const Calendar& calendar);
// A short stable hash of canonicalForm (hex).
std::string contentHash(const ReminderItem& item, const Calendar& calendar);
inline bool sameContent(const ReminderItem& a, const ReminderItem& b, const Calendar& calendar)
{
    return canonicalForm(a, calendar) == canonicalForm(b, calendar);
}

// The server's version brought over `local` (nothing: a reminder new here): the fields that say
// something else take the server's values, the others keep their local form; modifiedAt is the
// server's. The id is `id`.
ReminderItem downloaded(const ReminderItem* local, const RemoteTodo& remote, const Uuid& id, const Calendar& calendar);

// The text to PUT for `local`: over `serverText` (the resource as the server has it, whose to-do
// reads as `serverMapped`, nothing for a cancelled one) only the properties of the fields that
// differ are replaced; without a server text a new resource with UID `uid`. LAST-MODIFIED and
// DTSTAMP are `now`.
std::string uploadText(const std::string* serverText,
                       const ReminderItem* serverMapped,
                       const ReminderItem& local,
                       const std::string& uid,
                       Instant now,
                       const Calendar& calendar,
                       int defaultHour);

} // namespace tavrix::sync
