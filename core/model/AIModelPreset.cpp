/*
 * Holds the fixed table of model presets and copies a chosen row into the settings. The table
 * pairs each model with its provider, base address and vision flag, so applying a row replaces
 * these four settings together and they cannot end up mixed from two presets.
 */
#include "core/model/AIModelPreset.h"

#include "core/model/AppSettings.h"

namespace tavrix {

const std::array<AIModelPreset, 6>& AIModelPreset::all()
{
    // Static storage keeps the returned reference valid for the whole run; the rows hold views of
    // string literals and constants, so nothing is allocated.
    static constexpr std::array<AIModelPreset, 6> presets{{
        {"openai-4o-mini",
         "OpenAI GPT-4o mini（支持看图）",
         AIProviderType::openAICompatible,
         kOpenAIBaseURL,
         "gpt-4o-mini",
         true},
        {"deepseek-chat",
         "DeepSeek Chat（截图自动 OCR 后提取）",
         AIProviderType::openAICompatible,
         kDeepSeekBaseURL,
         "deepseek-chat",
         false},
        {"qwen-vl",
         "通义千问 Qwen-VL-Max（支持看图）",
         AIProviderType::openAICompatible,
         kDashScopeBaseURL,
         "qwen-vl-max",
         true},
        {"gemini-flash",
         "Google Gemini 2.5 Flash（支持看图）",
         AIProviderType::gemini,
         kGeminiBaseURL,
         "gemini-2.5-flash",
         true},
        {"ollama-qwen", "Ollama 本地 Qwen2.5（完全隐私）", AIProviderType::ollama, kOllamaBaseURL, "qwen2.5:7b", false},
        {"ollama-vision",
         "Ollama 本地 LLaVA / Llama3.2-Vision（支持看图）",
         AIProviderType::ollama,
         kOllamaBaseURL,
         "llama3.2-vision",
         true},
    }};
    return presets;
}

// The API key is left as it is, so a key entered for another service stays in the settings after a
// switch.
void AIModelPreset::applyTo(AppSettings& settings) const
{
    settings.aiProvider = provider;
    settings.apiBaseURL = std::string(baseURL);
    settings.modelName = std::string(model);
    settings.modelSupportsVision = supportsVision;
}

} // namespace tavrix
