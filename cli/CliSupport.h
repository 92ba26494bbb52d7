#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include <CLI/CLI.hpp>
#include <nlohmann/json.hpp>

#include "core/commands/ExitCodes.h"
#include "core/commands/TextColumns.h"
#include "core/model/DraftReminder.h"
#include "core/time/Calendar.h"
#include "core/time/Clock.h"
#include "core/time/Instant.h"

// What every command family of tavrix-cli shares: the options several commands read, the JSON
// writers and the terminal table helpers.
namespace tavrix::cli {

using nlohmann::json;
using commands::displayWidth;
using commands::kFailed;
using commands::kUsage;
using commands::pad;
using commands::usageMessage;

// Options that several commands take; each command adds the ones it reads.
struct CommonOptions
{
    Instant now = currentInstant();
    bool nowGiven = false;
    std::optional<Calendar> zone;
    int defaultHour = 9;
    bool defaultHourGiven = false;
    std::optional<std::filesystem::path> dataDir;

    Calendar calendar() const
    {
        return zone ? *zone : Calendar::current();
    }
    std::filesystem::path dataDirectory() const;
};

// The work of the command the user picked, left there by its parse callback.
using Runner = std::function<int()>;

struct CommandLine
{
    CLI::App& app;
    CommonOptions& common;
    Runner& run;
};

// A command of `app`, listed under the commands in the help.
CLI::App* addCommand(CLI::App& app, const std::string& name, const std::string& description);

// A check of an option's value: `problem` says what is wrong with it, or returns "".
CLI::Validator checked(std::function<std::string(const std::string&)> problem);

// --now and --tz.
void addTimeOptions(CLI::App& command, CommonOptions& common);
// --default-hour.
void addDefaultHourOption(CLI::App& command, CommonOptions& common);
// --data-dir (made absolute).
void addDataDirOption(CLI::App& command, CommonOptions& common);
// --tz alone.
void addZoneOption(CLI::App& command, CommonOptions& common);

// A path as given, made absolute against the current folder ("~" paths stay as they are: the
// conversation scan resolves them against the home folder).
std::string absolutePath(const std::string& path);

// Says what is wrong with the command line and ends the process with kUsage.
[[noreturn]] void usage(const std::string& problem);

// ---- output -------------------------------------------------------------------------------------

std::string dump(const json& j);
json instantOrNull(const std::optional<Instant>& t, const Calendar& cal);
json draftJson(const DraftReminder& d, const Calendar& cal);

// The bytes of `path` ("-" is standard input) into `out`, at most 256 MB; 0, or kFailed after
// saying why on standard error.
int readAll(const std::string& path, std::string& out);

// A clock fixed at --now.
struct FixedClock final : Clock
{
    Instant at;
    Instant now() const override
    {
        return at;
    }
};

} // namespace tavrix::cli
