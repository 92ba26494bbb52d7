/*
 * Defines the extraction engines and the strings that go with them. The enumerators' values,
 * counted from 0, serve as indexes into the name tables, so a new or moved enumerator needs the
 * same change in each table here.
 */
#pragma once

#include <string_view>

#include "core/model/EnumCases.h"

namespace tavrix {

// Which engine extracts reminders.
enum class AIProviderType
{
    offlineOnly,
    openAICompatible,
    gemini,
    ollama,
};

template <> struct EnumCases<AIProviderType>
{
    static constexpr std::array all{
        AIProviderType::offlineOnly, AIProviderType::openAICompatible, AIProviderType::gemini, AIProviderType::ollama};
    // Matches `all` position by position: gemini is third in both.
    static constexpr std::array<std::string_view, 4> raw{"offline", "openai", "gemini", "ollama"};
};

constexpr std::string_view displayName(AIProviderType p)
{
    constexpr std::array<std::string_view, 4> names{
        "纯本地离线（本地 OCR + 智能规则）",
        "OpenAI 兼容接口（OpenAI / DeepSeek / 通义 / 硅基）",
        "Google Gemini API",
        "本地 Ollama 大模型",
    };
    // No range check: the value must be a declared enumerator. For example, gemini is 2 and gives
    // "Google Gemini API".
    return names[static_cast<std::size_t>(p)];
}

constexpr std::string_view shortName(AIProviderType p)
{
    constexpr std::array<std::string_view, 4> names{"本地离线", "OpenAI 兼容", "Gemini", "Ollama 本地"};
    return names[static_cast<std::size_t>(p)];
}

} // namespace tavrix
