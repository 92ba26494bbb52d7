#pragma once

#include <optional>
#include <string>

#include "core/time/Instant.h"

namespace tavrix {

// A conversation the user linked so that new to-dos can be pulled from it again later.
struct WatchedAIChat
{
    std::string id;
    std::string title;
    std::string appName;
    std::string filePath;
    std::optional<Instant> lastSyncedAt;

    friend bool operator==(const WatchedAIChat&, const WatchedAIChat&) = default;
};

} // namespace tavrix
