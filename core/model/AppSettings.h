#pragma once

#include <string>
#include <vector>

#include "core/model/AIModelPreset.h"
#include "core/model/AIProviderType.h"
#include "core/model/WatchedAIChat.h"

namespace tavrix {

// The user's settings. The API key is part of the value in memory only; it is stored in the
// credential store, never in settings.json.
struct AppSettings
{
    AIProviderType aiProvider = AIProviderType::offlineOnly;
    std::string apiBaseURL = std::string(kOpenAIBaseURL);
    std::string apiKey;
    std::string modelName = "gpt-4o-mini";
    bool modelSupportsVision = true;
    int defaultReminderHour = 9;
    bool notificationsEnabled = true;
    bool autoAddExtractedItems = false;
    std::vector<std::string> customChatPaths;
    std::vector<WatchedAIChat> watchedChats; // most recently linked first

    bool isAIConfigured() const;

    friend bool operator==(const AppSettings&, const AppSettings&) = default;
};

} // namespace tavrix
