#pragma once

#include <memory>
#include <optional>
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
    // import: the file already read (the app reads it off its GUI thread); `input` is then unused.
    std::shared_ptr<ICalendar::ICalendarResult<ICalendar::Parsed>> parsed;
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

// A request that has run, with what settling it needs once the saves it asked for are done.
struct RanRequest
{
    StoreOutcome outcome;
    ReminderStore::SaveMarks savesBefore;
    ReminderStore::SaveMarks savesAfter;
    // With `undoUnsaved`: the store before and after a changing request, to take it back.
    std::optional<ReminderStore::Checkpoint> before;
    std::optional<ReminderStore::Checkpoint> after;
};

// The rest of an import once its file is parsed (the app parses it off its GUI thread): the
// entries added to the store, or why the file could not be read.
StoreOutcome importOutcome(ReminderStore& store, ICalendar::ICalendarResult<ICalendar::Parsed> parsed);

// What every command says while a data file is one the user may not read: nothing is run (what
// the file holds is unknown, and a save would replace it). Nothing when there is none.
std::optional<StoreOutcome> deniedOutcome(const ReminderStore& store);

// Runs a well-formed request on the store; a changing one asks for its saves before it returns
// (a store with a writer does them later). With `undoUnsaved` it keeps what settledOutcome needs
// to take the change back.
RanRequest
runStoreRequest(ReminderStore& store, const StoreRequest& request, const Calendar& calendar, bool undoUnsaved = false);

// Once the writes the request asked for are done: its own outcome when they reached the disk
// (whatever earlier saves did); otherwise the failure, as nothing is said to have happened that
// was not saved, and a request run with `undoUnsaved` is taken back from the store, so that it
// has not happened there either (a retry then makes the change once).
StoreOutcome settledOutcome(ReminderStore& store, RanRequest ran);

} // namespace tavrix::commands
