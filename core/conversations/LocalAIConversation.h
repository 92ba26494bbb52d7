#pragma once

#include <cstdint>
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

// Where a conversation's messages lie in its file, and that file as it was when they were read:
// enough to read them again without a scan, and to tell that the file changed since.
struct MessageSpan
{
    std::uint64_t offset = 0; // the bytes that hold the messages (a whole log, one export element)
    std::uint64_t length = 0;
    std::uint64_t fileSize = 0;
    std::int64_t modifiedNs = 0; // the file's modification time, nanoseconds since 1970

    friend bool operator==(const MessageSpan&, const MessageSpan&) = default;
};

// A conversation as its list shows it: everything but the messages, which stay in the file.
struct AIConversationSummary
{
    std::string id; // source prefix + source key ("claude:abc", "doc:/path/note.md")
    std::string title;
    AIChatSourceApp sourceApp = AIChatSourceApp::localDocument;
    Instant updatedAt;
    std::string filePath;
    int messageCount = 0; // the number of messages
    std::string previewSnippet;
    MessageSpan span;

    friend bool operator==(const AIConversationSummary&, const AIConversationSummary&) = default;
};

// One conversation found on disk, with its messages; read again on every scan, never stored.
struct LocalAIConversation : AIConversationSummary
{
    std::vector<AIChatMessage> messages; // oldest first, never empty; messageCount is their number

    // The newest messages that fit `maxChars` (the newest always), oldest first, as
    // "我: ..." / "AI: ..." blocks separated by blank lines.
    std::string formattedTranscriptForExtraction(std::size_t maxChars) const;

    friend bool operator==(const LocalAIConversation&, const LocalAIConversation&) = default;
};

} // namespace tavrix
