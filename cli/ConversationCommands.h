#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "cli/CliSupport.h"
#include "core/conversations/AIChatSourceApp.h"

// scan, transcript and search: the conversations local AI assistants and chat exports leave.
namespace tavrix::cli {

struct ConversationOptions
{
    std::string name;
    std::optional<std::string> home;
    std::vector<std::string> customPaths;
    bool json = false;
    std::string key; // transcript: the id; search: the query
    std::size_t maxChars = 9000;
    std::optional<AIChatSourceApp> sourceApp;
};

int runConversationCommand(const CommonOptions& o, const ConversationOptions& c);

} // namespace tavrix::cli
