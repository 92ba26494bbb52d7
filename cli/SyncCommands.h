#pragma once

#include <optional>
#include <string>

#include "cli/CliSupport.h"

// sync, sync --status, sync setup: two-way sync of the data directory's reminders with a CalDAV
// calendar.
namespace tavrix::cli {

struct SyncOptionsLine
{
    bool status = false;
    // sync setup URL --user NAME
    bool setup = false;
    std::string url;
    std::string user;
    std::optional<std::string> calendar;    // --calendar URL: this one instead of 「塔维备忘」
    std::optional<std::string> trustedCert; // --trust-cert FILE or sha256//PIN
    bool passwordFromStdin = false;         // --password-stdin
};

int runSync(const CommonOptions& o, const SyncOptionsLine& s);

} // namespace tavrix::cli
