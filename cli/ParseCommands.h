#pragma once

#include <optional>
#include <string>

#include "cli/CliSupport.h"
#include "core/model/ReminderSource.h"

// date, quick and extract: the offline parser on text from the command line or a file.
namespace tavrix::cli {

struct DateOptions
{
    std::optional<std::string> text;
    bool jsonl = false; // one {"text": ...} a line from standard input instead of `text`
};

struct ExtractOptions
{
    std::optional<std::string> file;
    ReminderSource source = ReminderSource::chatText();
    std::optional<std::string> engine;
    std::optional<std::string> image;
};

// The source of --source: chatText, screenshot, aiConversation or manual.
std::optional<ReminderSource> sourceNamed(const std::string& v);

int runDate(const CommonOptions& o, const DateOptions& d);
int runQuick(const CommonOptions& o, const std::string& text);
int runExtract(const CommonOptions& o, const ExtractOptions& x);

} // namespace tavrix::cli
