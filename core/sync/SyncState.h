#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include "core/Result.h"
#include "core/sync/SyncPlan.h"

namespace tavrix::sync {

// sync-state.json: the calendar the items belong to, its sync token, one entry per resource, and
// the outcome of the last attempt.
struct SyncState
{
    std::string calendarUrl;
    std::string syncToken;
    std::map<std::string, StateEntry> items; // by href
    std::optional<Instant> lastSuccess;
    std::optional<Instant> lastAttempt;
    std::optional<std::string> lastError;
};

// A missing file is an empty state; one that does not decode is too (the next sync then meets
// every item again by its UID, without duplicates).
SyncState loadState(const std::filesystem::path& dataDirectory);
Result<void> saveState(const std::filesystem::path& dataDirectory, const SyncState& state);

// Appends to sync-conflicts.json (the newest kMaxConflicts kept).
inline constexpr std::size_t kMaxConflicts = 1000;
Result<void> appendConflicts(const std::filesystem::path& dataDirectory, const std::vector<SyncConflict>& conflicts);

} // namespace tavrix::sync
