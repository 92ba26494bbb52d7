// The quick readers that spare the full parser work: splitting an export into its elements, and
// ruling out log lines that cannot give a message (the readers must answer the same with and
// without that).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/conversations/AIConversationService.h"
#include "core/conversations/JsonSkim.h"
#include "core/conversations/ReaderSupport.h"
#include "tests/support/TestSupport.h"

namespace tavrix::conversations {
namespace {

std::vector<std::string> elements(std::string_view text)
{
    const auto ranges = splitTopLevelArray(text);
    if (!ranges) {
        return {"<none>"};
    }
    std::vector<std::string> out;
    for (const auto& [at, length] : *ranges) {
        out.emplace_back(text.substr(at, length));
    }
    return out;
}

TEST(JsonSkimTest, SplitsTopLevelArraysAcrossBlockBoundaries)
{
    using V = std::vector<std::string>;
    // Strings that straddle the 64-byte blocks, with escaped quotes and backslash runs at the edge.
    const std::string pad(61, 'p');
    const std::string longString = "\"" + pad + "\\\"],\"";              // escaped quote at bytes 63/64
    const std::string runs = "\"" + std::string(62, 'q') + "\\\\\\\\\""; // four backslashes, then the end
    const struct
    {
        std::string text;
        V want;
    } cases[] = {
        {"[1, 2 ,3]", V{"1", "2", "3"}},
        {" \n[ {\"a\":[1,2],\"b\":{\"c\":\",]\"}} , [] ]\t", V{"{\"a\":[1,2],\"b\":{\"c\":\",]\"}}", "[]"}},
        {"[" + longString + "," + runs + "]", V{longString, runs}},
        {"[\"a\\\\\",\"b\"]", V{"\"a\\\\\"", "\"b\""}},
        {std::string(100, ' ') + "[{\"k\":\"" + std::string(130, 'x') + "\"}]",
         V{"{\"k\":\"" + std::string(130, 'x') + "\"}"}},
        {"[]", V{}},
        {" [ \n ] ", V{}},
        {"[,]", V{"<none>"}},
        {"[1,]", V{"<none>"}},
        {"[1 2}", V{"<none>"}},
        {"[1] x", V{"<none>"}},
        {"[\"never closed]", V{"<none>"}},
        {"[[1]", V{"<none>"}},
        {"{\"a\":1}", V{"<none>"}},
        {"", V{"<none>"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(elements(c.text), c.want) << c.text;
    }
}

TEST(JsonSkimTest, StepsOverStringsWithBackslashRunsAtEveryPlace)
{
    // A run of backslashes before a quote, at every place around the 64-byte steps, of every
    // length up to five: an odd run escapes the quote (the string goes on), an even one does not.
    for (std::size_t at = 0; at < 140; ++at) {
        for (std::size_t run = 0; run <= 5; ++run) {
            const std::string body = std::string(at, 'x') + std::string(run, '\\') + "\"";
            const std::string rest = run % 2 ? "more\\\\\"" : "";
            const std::string text = "\"" + body + rest + ",\"next\"";
            JsonSkim j(text);
            ASSERT_TRUE(j.skip()) << at << " " << run;
            EXPECT_EQ(j.peek(), ',') << at << " " << run;
        }
    }
    // The split reads quotes the same way: an escaped quote with brackets and a comma after it
    // stays inside its element.
    for (std::size_t at = 0; at < 140; ++at) {
        for (std::size_t run = 0; run <= 5; ++run) {
            const std::string inner = std::string(at, 'x') + std::string(run, '\\') + "\"" + (run % 2 ? "],[\"" : "");
            const std::string element = "{\"a\":\"" + inner + "}";
            const auto got = elements("[" + element + ",{\"b\":1}]");
            ASSERT_EQ(got.size(), 2u) << at << " " << run;
            EXPECT_EQ(got[0], element) << at << " " << run;
        }
    }
    const std::string unclosedText = "\"" + std::string(100, 'x') + "\\\"";
    JsonSkim unclosed(unclosedText);
    EXPECT_FALSE(unclosed.skip());
}

TEST(JsonSkimTest, LineFiltersNeverChangeWhatTheLogsGive)
{
    // Lines a quick read could get wrong: keys out of order, repeated or escaped, odd types,
    // text behind a tool result, whitespace everywhere, broken lines.
    const char* claudeLines[] = {
        R"({"type":"user","message":{"content":[{"type":"tool_result","content":"big \"quoted\" {[output"}]}})",
        R"({"message":{"content":[{"type":"tool_result","content":"x"},{"type":"text","text":"after a tool"}]},"type":"user"})",
        R"({"message":{"content":"message before its type"},"type":"assistant"})",
        R"({"type":"system","type":"user","message":{"content":"first type wins: none"}})",
        R"({"type":"user","message":{"content":"first message wins"},"message":5})",
        R"({"type":"user","message":7,"message":{"content":"a message that is not the first"}})",
        R"({"\u0074ype":"user","message":{"content":"escaped key"}})",
        R"({"type":"us\u0065r","message":{"content":"escaped value"}})",
        R"({"type":"user","message":{"content":[{"text":"no type","type":"text"}]}})",
        R"({"type":"user","message":{"content":[{"type":"text"}, {"type":"text","text":"second"}]}})",
        R"({"type":"user","message":{"content":[{"type":"tool_use"}, "a string part"]}})",
        R"({"type":"assistant","message":{"content":[{"type":"text","type":"tool_use","text":"first part type"}]}})",
        R"( { "type" : "user" , "message" : { "content" : [ { "type" : "text" , "text" : "spaced" } ] } } )",
        R"({"summary":""})",
        R"({"summary":"real summary","type":"summary"})",
        R"({"summary":"s\"q"})",
        R"({"type":"user","message":{"content":"broken line")",
        R"({"type":"user","message":{"content":"trailing"}} x)",
        R"(["type","user"])",
        R"({"type":"user","message":{"content":"cr line"}})"
        "\r",
        R"({"type":"user","message":{"content":[{"type":"tool_result","content":"\\"},{"type":"text","text":"after backslashes"}]}})",
    };
    const char* codexLines[] = {
        R"({"type":"response_item","payload":{"type":"function_call_output","output":"lots \"of\" output"}})",
        R"({"payload":{"content":[{"type":"input_text","text":"content before role"}],"role":"user"}})",
        R"({"payload":{"role":"user","role":"system","content":[{"text":"first role wins"}]}})",
        R"({"payload":{"role":"user","content":[{"type":"image"},{"text":"second part"}]}})",
        R"({"payload":{"role":"user","content":[5,{"text":"a number spoils the array"}]}})",
        R"({"payload":{"role":"assistant","content":[{"text":7}]}})",
        R"({"payload":5,"payload":{"role":"user","content":[{"text":"second payload"}]}})",
        R"({"payload":{"role":"user","content":[{"text":"x"}]},"payload":5})",
        R"({"payload":{"role":"user","content":"not an array","content":[{"text":"second content"}]}})",
        R"({"payload":{"role":"user","content":[{"text":"esc\u0061ped text"}]}})",
        R"({"payload":{"role":"user","content":[{"text":"broken)",
    };
    test::TempDir dir;
    std::string claude, codex;
    for (const char* l : claudeLines) {
        claude += l;
        claude += '\n';
    }
    // A long tool output: escaped quotes and backslash runs on every side of the 64-byte steps.
    std::string output;
    for (int i = 0; i < 40; ++i) {
        output += std::string(static_cast<std::size_t>(i % 7), 'o') + (i % 3 == 0 ? "\\\\" : "\\\"");
    }
    claude += R"({"type":"user","message":{"content":[{"type":"tool_result","content":")" + output +
              R"("},{"type":"text","text":"after a long output"}]}})" + "\n";
    for (const char* l : codexLines) {
        codex += l;
        codex += '\n';
    }
    const auto claudeFile = dir.path() / "claude.jsonl";
    const auto codexFile = dir.path() / "codex.jsonl";
    test::writeFile(claudeFile, claude);
    test::writeFile(codexFile, codex);

    const auto texts = [](const std::optional<LocalAIConversation>& c) {
        std::vector<std::string> out;
        if (c) {
            out.push_back("title: " + c->title);
            for (const auto& m : c->messages) {
                out.push_back(m.role + ": " + m.text);
            }
        }
        return out;
    };
    setLineFiltersForTesting(false);
    const auto claudeParsed = texts(AIConversationService::parseClaudeCodeFile(claudeFile));
    const auto codexParsed = texts(AIConversationService::parseCodexFile(codexFile));
    setLineFiltersForTesting(true);
    EXPECT_EQ(texts(AIConversationService::parseClaudeCodeFile(claudeFile)), claudeParsed);
    EXPECT_EQ(texts(AIConversationService::parseCodexFile(codexFile)), codexParsed);
    // Lines a careless quick read would drop.
    using ::testing::Contains;
    EXPECT_THAT(claudeParsed, Contains("user: after a tool"));
    EXPECT_THAT(claudeParsed, Contains("assistant: message before its type"));
    EXPECT_THAT(claudeParsed, Contains("user: escaped key"));
    EXPECT_THAT(claudeParsed, Contains("user: after backslashes"));
    EXPECT_THAT(claudeParsed, Contains("user: after a long output"));
    EXPECT_THAT(claudeParsed, Contains("title: s\"q")); // the last summary, escapes and all
    EXPECT_THAT(codexParsed, Contains("user: content before role"));
    EXPECT_THAT(codexParsed, Contains("user: second part"));
}

} // namespace
} // namespace tavrix::conversations
