#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "core/commands/StoreRequests.h"
#include "core/time/Instant.h"

namespace tavrix::cli {

using commands::StoreOutcome;
using commands::StoreRequest;

struct AppForwarding
{
    std::filesystem::path dataDirectory;
    std::optional<Instant> now;
    std::optional<std::string> zoneId;
};

// How a request handed to the running app ended.
struct Forwarded
{
    enum class Kind
    {
        answered, // the app ran it: `outcome` is what the command prints
        notTaken, // no bus, no app answering, or it serves another data directory: nothing ran
        // The app took it and did not answer: it may or may not have run.
        appQuit,  // the app is gone (it quit or was killed)
        noAnswer, // still running, but no answer in time
    };
    Kind kind = Kind::notTaken;
    StoreOutcome outcome;
};

// Runs the request on the store of the running app over the session bus.
Forwarded forwardToApp(const StoreRequest& request, const AppForwarding& forwarding);

} // namespace tavrix::cli
