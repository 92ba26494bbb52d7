#pragma once

#include <optional>
#include <string>

#include "cli/CliSupport.h"
#include "core/model/ReminderSource.h"

// The command families of tavrix-cli, one file each.
namespace tavrix::cli {

// date, quick, extract (offline parser)
void addParseCommands(CommandLine& line);
// add, list, done, snooze, delete, clear-completed
void addStoreCommands(CommandLine& line);
// scan, transcript, search
void addConversationCommands(CommandLine& line);
// test-connection; extract --engine and --image run here too
void addEngineCommands(CommandLine& line);
// ocr
void addOcrCommand(CommandLine& line);

// extract with --engine or --image: `input` is the text, or the image's bytes when `imagePath`.
int runEngineExtraction(const CommonOptions& common,
                        const std::string& engine,
                        const std::string& input,
                        const ReminderSource& source,
                        const std::optional<std::string>& imagePath);

} // namespace tavrix::cli
