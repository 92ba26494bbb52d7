// scan, transcript and search: the conversations local AI assistants and chat exports leave.
#include <iostream>

#include "cli/ConversationCommands.h"
#include "cli/JsonOutput.h"
#include "core/conversations/AIConversationService.h"
#include "core/time/DateFormat.h"
#include "core/time/Iso8601.h"

namespace tavrix::cli {

namespace {

// A message without a timestamp keeps the key with the value null, so each entry has the same
// three keys.
json conversationJson(const LocalAIConversation& c)
{
    json messages = json::array();
    for (const auto& m : c.messages) {
        messages.push_back({{"role", m.role},
                            {"text", m.text},
                            {"timestamp", m.timestamp ? json(formatInternetDateTime(*m.timestamp)) : json(nullptr)}});
    }
    return {{"id", c.id},
            {"title", c.title},
            {"sourceApp", rawValue(c.sourceApp)},
            {"updatedAt", formatInternetDateTime(c.updatedAt)},
            {"filePath", c.filePath},
            {"messageCount", c.messageCount},
            {"previewSnippet", c.previewSnippet},
            {"messages", messages}};
}

void printConversations(const ConversationOptions& c,
                        const Calendar& calendar,
                        const AIConversationService::Summaries& list)
{
    if (c.json) {
        // One array, written a conversation at a time: each one's messages are read from its file
        // only while it is printed.
        std::cout << '[';
        bool first = true;
        for (const auto& listed : list) {
            const auto conversation = AIConversationService::loadConversation(listed);
            if (!conversation) {
                continue; // gone since the scan
            }
            std::cout << (first ? "" : ",") << dump(conversationJson(*conversation));
            // Cleared only once a conversation has been printed. If the first of three can no
            // longer be loaded, the second is still written without a comma, giving [b,c] and not
            // [,b,c].
            first = false;
        }
        std::cout << "]\n";
        return;
    }
    // Belongs to the table alone: with --json an empty list has already been printed as [].
    if (list.empty()) {
        std::cout << "（没有找到对话）\n";
        return;
    }
    // The rows below must use the same widths, 16, 18, 6 and 46, to line up with this header. The
    // time format fills 16 of its 18 columns. The ID comes last and unpadded, so it is printed
    // exactly as transcript expects it.
    std::cout << pad("来源", 16) << pad("更新时间", 18) << pad("消息", 6) << pad("标题", 46) << "ID\n";
    for (const auto& conversation : list) {
        std::cout << pad(std::string(displayName(conversation.sourceApp)), 16)
                  << pad(formatZhCN(conversation.updatedAt, "yyyy-MM-dd HH:mm", calendar), 18)
                  << pad(std::to_string(conversation.messageCount), 6) << pad(conversation.title, 46) << conversation.id
                  << "\n";
    }
}

} // namespace

int runConversationCommand(const CommonOptions& o, const ConversationOptions& c)
{
    const auto home = c.home ? std::filesystem::path(*c.home) : AIConversationService::homeDirectory();
    const auto all = AIConversationService::scanAllConversations(c.customPaths, home);
    if (c.name == "scan") {
        printConversations(c, o.calendar(), all);
        return 0;
    }
    if (c.name == "search") {
        printConversations(c, o.calendar(), AIConversationService::search(c.key, all, c.sourceApp));
        return 0;
    }
    // Any name other than scan and search is handled as transcript. The ID must match in full; a
    // prefix is not enough. When the matching conversation can't be loaded, the break leads to the
    // same message and kFailed as an unknown ID.
    for (const auto& listed : all) {
        if (listed.id == c.key) {
            if (const auto conversation = AIConversationService::loadConversation(listed)) {
                std::cout << conversation->formattedTranscriptForExtraction(c.maxChars) << "\n";
                return 0;
            }
            break;
        }
    }
    std::cerr << "tavrix-cli: 找不到对话：" << c.key << "\n";
    return kFailed;
}

} // namespace tavrix::cli
