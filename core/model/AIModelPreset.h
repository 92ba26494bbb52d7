#pragma once

#include <array>
#include <string_view>

#include "core/model/AIProviderType.h"

namespace tavrix {

struct AppSettings;

// One row of the built-in preset table of the settings window.
struct AIModelPreset
{
    std::string_view id;
    std::string_view name;
    AIProviderType provider;
    std::string_view baseURL; // no trailing slash
    std::string_view model;
    bool supportsVision;

    static const std::array<AIModelPreset, 6>& all();

    // Copies provider, base address, model and vision flag; the caller saves.
    void applyTo(AppSettings& settings) const;
};

inline constexpr std::string_view kOpenAIBaseURL = "https://api.openai.com/v1";
inline constexpr std::string_view kDeepSeekBaseURL = "https://api.deepseek.com/v1";
inline constexpr std::string_view kDashScopeBaseURL = "https://dashscope.aliyuncs.com/compatible-mode/v1";
inline constexpr std::string_view kGeminiBaseURL = "https://generativelanguage.googleapis.com/v1beta";
// Ollama listens on IPv4 loopback by default; "localhost" may resolve to ::1 first.
inline constexpr std::string_view kOllamaBaseURL = "http://127.0.0.1:11434/v1";

} // namespace tavrix
