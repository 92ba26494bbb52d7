#pragma once

#include <string>
#include <vector>

#include "core/interchange/ICalendar.h"
#include "core/model/SmartFilter.h"
#include "core/store/ReminderStore.h"
#include "core/time/Calendar.h"

// The store commands of tavrix-cli as requests that run on a store: the command line runs them on
// the files itself, the running app on its own store when the command line hands them over.
namespace tavrix::commands {

struct StoreRequest
{
    std::string name; // add, list, done, snooze, delete, clear-completed, import
    std::vector<std::string> arguments;
    SmartFilter filter = SmartFilter::all;
    std::string search;
    bool json = false;
    std::string input; // import: the calendar file's bytes
};

// What the command printed and how it ended: 0 done, 1 failed, 2 the command line was wrong.
struct StoreOutcome
{
    int status = 0;
    std::string out;
    std::string err;
};

// Whether the command changes the store (it needs the writer's lock to run on the files).
bool changesStore(const std::string& name);
// A known command with its number of arguments (what the command line makes always is; a request
// from elsewhere may not be).
bool wellFormed(const StoreRequest& request);

// Runs a well-formed request on the store; a changing one saves before it returns. A save that failed is
// reported by saveFailureOutcome() afterwards, once the writes are done.
StoreOutcome runStoreRequest(ReminderStore& store, const StoreRequest& request, const Calendar& calendar);

// The rest of an import once its file is parsed (the app parses it off its GUI thread): the
// entries added to the store, or why the file could not be read.
StoreOutcome importOutcome(ReminderStore& store, ICalendar::ICalendarResult<ICalendar::Parsed> parsed);

// After the writes of a changing request: its outcome, or the failure when a file did not
// reach the disk (nothing is said to have happened that was not saved).
StoreOutcome settledOutcome(const ReminderStore& store, StoreOutcome outcome);

} // namespace tavrix::commands
