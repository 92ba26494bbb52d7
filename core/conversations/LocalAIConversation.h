#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/conversations/AIChatSourceApp.h"
#include "core/text/Uuid.h"
#include "core/time/Instant.h"

namespace tavrix {

struct AIChatMessage
{
    Uuid id;          // new on every read
    std::string role; // "user" or "assistant"
    std::string text; // trimmed, never empty
    std::optional<Instant> timestamp;

    friend bool operator==(const AIChatMessage&, const AIChatMessage&) = default;
};

// One conversation found on disk; read again on every scan, never stored.
struct LocalAIConversation
{
    std::string id; // source prefix + source key ("claude:abc", "doc:/path/note.md")
    std::string title;
    AIChatSourceApp sourceApp = AIChatSourceApp::localDocument;
    Instant updatedAt;
    std::string filePath;
    int messageCount = 0; // always messages.size()
    std::string previewSnippet;
    std::vector<AIChatMessage> messages; // oldest first, never empty

    // The newest messages that fit `maxChars` (the newest always), oldest first, as
    // "我: ..." / "AI: ..." blocks separated by blank lines.
    std::string formattedTranscriptForExtraction(std::size_t maxChars) const;

    friend bool operator==(const LocalAIConversation&, const LocalAIConversation&) = default;
};

} // namespace tavrix
