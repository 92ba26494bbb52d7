#pragma once

#include <functional>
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
// The same bytes handed to `sink` piece by piece (none much over 64 KiB), so that a large list is
// written without its whole text in memory; stops when `sink` returns false, and returns false then.
bool encodeReminders(const std::vector<ReminderItem>& items, const std::function<bool(std::string_view)>& sink);

// Dates are stored to the second in the years 0000 to 32767 (UTC): what both readers take back.
// A reminder with another date cannot be stored; the store keeps none, so it never writes a file
// that it cannot read.
bool isStorableDate(Instant t);
// Its creation, due and completion dates.
bool hasStorableDates(const ReminderItem& item);
Result<std::vector<ReminderItem>> decodeReminders(std::string_view bytes) noexcept;
// The same on the general JSON reader alone (decodeReminders takes a faster path first and
// gives the same answers: the fuzz target and the tests hold the two against each other).
Result<std::vector<ReminderItem>> decodeRemindersSlowly(std::string_view bytes) noexcept;
namespace detail {
// Nothing when the fast reader cannot parse the bytes at all; the slow one decides then.
std::optional<Result<std::vector<ReminderItem>>> decodeRemindersFast(std::string_view bytes) noexcept;
} // namespace detail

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
