/*
 * Turns reminder drafts and instants into the JSON the commands print, with null for an absent
 * date, and serialises the finished value as text.
 */
#include "cli/JsonOutput.h"

#include "core/model/ReminderPriority.h"
#include "core/model/RepeatRule.h"
#include "core/time/Iso8601.h"

namespace tavrix::cli {

std::string dump(const json& j)
{
    // Compact, on one line, with non-ASCII text left unescaped; invalid UTF-8 is replaced instead
    // of throwing.
    return j.dump(-1, ' ', false, json::error_handler_t::replace);
}

json instantOrNull(const std::optional<Instant>& t, const Calendar& cal)
{
    return t ? json(formatInternetDateTime(*t, cal)) : json(nullptr);
}

json draftJson(const DraftReminder& d, const Calendar& cal)
{
    json out = json::object();
    out["title"] = d.title;
    out["notes"] = d.notes;
    out["dueDate"] = instantOrNull(d.dueDate, cal);
    out["hasTime"] = d.hasTime;
    out["priority"] = rawValue(d.priority);
    out["repeatRule"] = rawValue(d.repeatRule);
    out["category"] = d.category;
    return out;
}

} // namespace tavrix::cli
