#pragma once

#include <optional>
#include <string>
#include <vector>

#include "cli/CliSupport.h"
#include "core/model/SmartFilter.h"

// add, list, done, snooze, delete, clear-completed, export and import: the reminders of a data
// directory, or of the running app that holds it.
namespace tavrix::cli {

struct StoreCommand
{
    std::string name;
    std::vector<std::string> arguments;
    SmartFilter filter = SmartFilter::all;
    bool filterGiven = false;
    std::string search;
    bool json = false;
    std::optional<std::string> output; // export: -o FILE
};

int runStoreCommand(const CommonOptions& o, const StoreCommand& c);

} // namespace tavrix::cli
