#pragma once

#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/Result.h"
#include "core/model/AppSettings.h"
#include "core/model/ReminderItem.h"

namespace tavrix {

// The stored JSON forms of the data files. Encoding: two-space pretty printing, keys sorted by
// byte order, dates as whole-second UTC "Z", optional keys omitted when absent. Decoding is
// strict: a missing required key, a wrong JSON type, an unknown raw value or a date in another
// form fails the whole document; unknown extra keys are ignored.

std::string encodeReminders(const std::vector<ReminderItem>& items);
Result<std::vector<ReminderItem>> decodeReminders(std::string_view bytes) noexcept;

struct DecodedSettings
{
    AppSettings settings;              // apiKey empty
    std::optional<std::string> apiKey; // a key found in clear in the file, to be moved away
};

// Never writes the API key.
std::string encodeSettings(const AppSettings& settings);
Result<DecodedSettings> decodeSettings(std::string_view bytes) noexcept;

// imported_fingerprints.json: a compact JSON array of strings.
std::string encodeFingerprints(const std::set<std::string>& fingerprints);
Result<std::set<std::string>> decodeFingerprints(std::string_view bytes) noexcept;

} // namespace tavrix
