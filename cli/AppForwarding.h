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

// Runs the request on the store of the running app over the session bus. Nothing when there is
// no bus, no app answers, or the app serves another data directory.
std::optional<StoreOutcome> forwardToApp(const StoreRequest& request, const AppForwarding& forwarding);

} // namespace tavrix::cli
