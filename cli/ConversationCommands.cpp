// scan, transcript and search: the conversations local AI assistants and chat exports leave.
#include <iostream>
#include <memory>

#include "cli/Commands.h"
#include "core/conversations/AIConversationService.h"
#include "core/time/DateFormat.h"
#include "core/time/Iso8601.h"

namespace tavrix::cli {

namespace {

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
                        const AIConversationService::Conversations& list)
{
    if (c.json) {
        json out = json::array();
        for (const auto& conversation : list) {
            out.push_back(conversationJson(conversation));
        }
        std::cout << dump(out) << "\n";
        return;
    }
    if (list.empty()) {
        std::cout << "（没有找到对话）\n";
        return;
    }
    std::cout << pad("来源", 16) << pad("更新时间", 18) << pad("消息", 6) << pad("标题", 46) << "ID\n";
    for (const auto& conversation : list) {
        std::cout << pad(std::string(displayName(conversation.sourceApp)), 16)
                  << pad(formatZhCN(conversation.updatedAt, "yyyy-MM-dd HH:mm", calendar), 18)
                  << pad(std::to_string(conversation.messageCount), 6) << pad(conversation.title, 46) << conversation.id
                  << "\n";
    }
}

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
    for (const auto& conversation : all) {
        if (conversation.id == c.key) {
            std::cout << conversation.formattedTranscriptForExtraction(c.maxChars) << "\n";
            return 0;
        }
    }
    std::cerr << "tavrix-cli: 找不到对话：" << c.key << "\n";
    return kFailed;
}

std::shared_ptr<ConversationOptions>
addConversationCommand(CommandLine& line, const std::string& name, const std::string& description)
{
    auto c = std::make_shared<ConversationOptions>();
    c->name = name;
    CLI::App* command = addCommand(line.app, name, description);
    if (name == "transcript") {
        command->add_option("ID", c->key, "scan 列出的对话 ID")->required();
        command
            ->add_option_function<long long>(
                "--max-chars",
                [c](long long n) { c->maxChars = static_cast<std::size_t>(n); },
                "最多输出的字符数，从最近的消息算起（默认 9000）")
            ->type_name("N")
            ->check(checked([](const std::string& v) {
                char* end = nullptr;
                const long long n = std::strtoll(v.c_str(), &end, 10);
                return v.empty() || *end != '\0' || n < 1 || n > 100000000 ? std::string("需要一个正整数")
                                                                           : std::string();
            }));
    }
    if (name == "search") {
        command->add_option("QUERY", c->key, "要找的文字")->required();
        command
            ->add_option_function<std::string>(
                "--source",
                [c](const std::string& v) { c->sourceApp = fromRaw<AIChatSourceApp>(std::string_view(v)); },
                "只找一种来源：antigravity、claude_code、codex、chatgpt_export 或 local_document")
            ->type_name("APP")
            ->check(checked([](const std::string& v) {
                return fromRaw<AIChatSourceApp>(std::string_view(v))
                           ? std::string()
                           : std::string(
                                 "来源只能是 antigravity、claude_code、codex、chatgpt_export 或 local_document");
            }));
    }
    if (name != "transcript") {
        command->add_flag("--json", c->json, "以 JSON 输出（含每条消息）");
    }
    command
        ->add_option_function<std::string>(
            "--home", [c](const std::string& v) { c->home = absolutePath(v); }, "在此目录中查找，代替主目录")
        ->type_name("DIR");
    command
        ->add_option_function<std::string>(
            "--custom",
            [c](const std::string& v) { c->customPaths.push_back(absolutePath(v)); },
            "另外读取的聊天文件或文件夹（可多次给出；~ 表示主目录）")
        ->type_name("PATH")
        ->allow_extra_args(false)
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
    addZoneOption(*command, line.common);
    command->callback(
        [&line, c] { line.run = [&common = line.common, c] { return runConversationCommand(common, *c); }; });
    return c;
}

} // namespace

void addConversationCommands(CommandLine& line)
{
    addConversationCommand(line, "scan", "列出本机 AI 助手与聊天导出留下的对话");
    addConversationCommand(line, "transcript", "输出一段对话供提取的文字（我: … / AI: …）");
    addConversationCommand(line, "search", "按关键词查找对话");
}

} // namespace tavrix::cli
