#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "core/commands/ExitCodes.h"
#include "core/commands/TextColumns.h"
#include "core/time/Calendar.h"
#include "core/time/Clock.h"
#include "core/time/Instant.h"

// What every command of tavrix-cli shares: the options several commands read, the reading of
// input and the terminal table helpers. The command line itself (CLI11) is built in
// CommandLine.cpp alone; the commands' work takes plain options.
namespace tavrix::cli {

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

// A path as given, made absolute against the current folder ("~" paths stay as they are: the
// conversation scan resolves them against the home folder).
std::string absolutePath(const std::string& path);

// Says what is wrong with the command line and ends the process with kUsage.
[[noreturn]] void usage(const std::string& problem);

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
