#pragma once

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "core/model/DraftReminder.h"
#include "core/time/Calendar.h"
#include "core/time/Instant.h"

// The JSON writers of the commands that answer in JSON.
namespace tavrix::cli {

using nlohmann::json;

std::string dump(const json& j);
json instantOrNull(const std::optional<Instant>& t, const Calendar& cal);
json draftJson(const DraftReminder& d, const Calendar& cal);

} // namespace tavrix::cli
