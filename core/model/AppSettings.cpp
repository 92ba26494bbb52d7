/*
 * Decides from the settings alone, without contacting a service, whether the chosen AI provider
 * has the values it needs.
 */
#include "core/model/AppSettings.h"

#include "core/text/Text.h"

namespace tavrix {

bool AppSettings::isAIConfigured() const
{
    const auto filled = [](const std::string& s) { return !text::isBlank(s); };
    switch (aiProvider) {
    case AIProviderType::offlineOnly:
        return false;
    case AIProviderType::openAICompatible:
    case AIProviderType::gemini:
        return filled(apiKey) && filled(modelName);
    // Ollama needs no key, but its address must be filled in; the two cases above do not check the
    // address.
    case AIProviderType::ollama:
        return filled(apiBaseURL) && filled(modelName);
    }
    return false;
}

} // namespace tavrix
