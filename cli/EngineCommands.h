#pragma once

#include <optional>
#include <string>

#include "cli/CliSupport.h"
#include "core/model/ReminderSource.h"

// extract --engine / --image and test-connection: the extraction engine of the settings.
namespace tavrix::cli {

// extract with --engine or --image: `input` is the text, or the image's bytes when `imagePath`.
int runEngineExtraction(const CommonOptions& o,
                        const std::string& engine,
                        const std::string& input,
                        const ReminderSource& source,
                        const std::optional<std::string>& imagePath);

int testConnection(const CommonOptions& o);

} // namespace tavrix::cli
