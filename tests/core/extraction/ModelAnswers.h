#pragma once

#include <string>

#include <nlohmann/json.hpp>

namespace tavrix::test {

// The bodies a chat-completions and a generate-content service answer with.
inline std::string chatAnswer(const std::string& content)
{
    using nlohmann::json;
    return json{{"choices", json::array({{{"message", {{"role", "assistant"}, {"content", content}}}}})}}.dump();
}

inline std::string geminiAnswer(const std::string& content)
{
    using nlohmann::json;
    return json{{"candidates", json::array({{{"content", {{"parts", json::array({{{"text", content}}})}}}}})}}.dump();
}

} // namespace tavrix::test
