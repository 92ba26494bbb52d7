#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/sync/CalDavSync.h"
#include "core/sync/TodoText.h"

// The comparison at the heart of a sync, as a pure function: the reminders here (A), the calendar
// on the server (B) and what both looked like after the last sync (S) give one step per item.
// The HTTP calls and the file writes carry the steps out elsewhere.
namespace tavrix::sync {

// What the last sync left for one resource of the calendar.
struct StateEntry
{
    std::string href;
    std::string etag;
    std::string uid;
    std::optional<Uuid> id; // nothing: a resource that is no reminder (an event, a cancelled to-do)
    std::string hash;       // contentHash of the reminder as synced
    bool completed = false; // whether it was completed then
    friend bool operator==(const StateEntry&, const StateEntry&) = default;
};

// A resource of the calendar now; `text` and `todo` only for those fetched.
struct RemoteEntry
{
    std::string etag;
    std::optional<std::string> text;
    RemoteTodo todo;
};

// What to do for one item.
struct Step
{
    enum class Remote
    {
        none,
        put,    // replace the resource (If-Match: ifMatch)
        create, // a new resource (If-None-Match: *)
        remove, // DELETE (If-Match: ifMatch)
    };
    std::string href;
    std::optional<LocalSide::Change> local; // applied here first
    Remote remote = Remote::none;
    std::string ifMatch;
    std::string uid;
    ReminderItem content;                     // what both sides hold afterwards (put/create)
    std::optional<std::string> serverText;    // the resource a put rewrites
    std::optional<ReminderItem> serverMapped; // its to-do as a reminder (nothing: cancelled)
    // The state afterwards: `entry` (its etag replaced by the write's), or forgotten.
    bool forget = false;
    StateEntry entry;
    std::optional<SyncConflict> conflict;
    // How the summary counts it.
    bool uploads = false;
    bool downloads = false;
    bool deletes = false;
};

struct PlanInput
{
    const std::vector<ReminderItem>* local = nullptr;
    const std::map<std::string, RemoteEntry>* remote = nullptr; // by href
    const std::map<std::string, StateEntry>* state = nullptr;   // by href
    std::string calendarUrl;
    const Calendar* calendar = nullptr;
    Instant now;
};

// The resources whose text the plan needs: new or changed on the server, or paired with a
// reminder changed here (a put rewrites the server's text).
std::vector<std::string> hrefsToFetch(const PlanInput& in);

// One step for each item that is not in step; none for those that are.
std::vector<Step> plan(const PlanInput& in);

} // namespace tavrix::sync
