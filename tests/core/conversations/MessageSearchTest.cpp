#include <numeric>

#include <gtest/gtest.h>

#include "core/conversations/AIConversationService.h"
#include "core/text/Text.h"
#include "tests/support/TestSupport.h"

namespace tavrix {
namespace {

namespace svc = AIConversationService;
using Path = std::filesystem::path;

std::string claudeLine(const std::string& type, const std::string& content)
{
    return R"({"type":")" + type + R"(","message":{"role":")" + type + R"(","content":")" + content + "\"}}\n";
}

// A home with every source, messages written literally and escaped, text that is no message
// next to them, and a log larger than the pieces its bytes are searched in.
class SearchHome
{
  public:
    SearchHome()
    {
        std::string claude = "\xEF\xBB\xBF" + claudeLine("user", "请检查一下日志里的错误");
        claude +=
            R"({"type":"user","message":{"role":"user","content":[{"type":"tool_result","content":"needle-in-tool"}]}})"
            "\n";
        claude += claudeLine("assistant", "\\u90e8\\u7f72\\u5230 Kubernetes \\u96C6\\u7FA4");
        claude += claudeLine("assistant", "Last line \\u00c9T\\u00c9");
        claude += R"({"type":"summary","summary":"总结"})"
                  "\n";
        put(".claude/projects/p/small.jsonl",
            claude + R"({"type":"user","message":{"content":"无换行"}})"); // no line feed at the end
        put(".claude/projects/p/big.jsonl", acrossFirstPiece(" " + std::string(2000, 'y') + " 后半段的话"));
        put(".claude/projects/p/big2.jsonl", acrossFirstPiece("跨越边界的消息 " + std::string(2000, 'y')));
        put(".codex/sessions/2025/05/01/rollout.jsonl",
            R"({"payload":{"role":"user","content":[{"type":"input_text","text":"周五之前提交\u5b63\u5EA6报告"}]}})"
            "\n"
            R"({"payload":{"role":"tool","content":[{"type":"output_text","text":"only-in-tool"}]}})"
            "\n");
        put(".gemini/antigravity/brain/conv/.system_generated/logs/transcript.jsonl",
            R"({"type":"USER_INPUT","content":"<USER_REQUEST>真正的请求</USER_REQUEST> outside-request"})"
            "\n"
            R"({"type":"PLANNER_RESPONSE","content":"计划 plan"})"
            "\n");
        put("exports/conversations.json",
            R"([{"id":"c1","title":"t1","update_time":1714550000,"mapping":{)"
            R"("a":{"message":{"author":{"role":"user"},"content":{"parts":["STRA\u1e9eE \u540d"]}}},)"
            R"("b":{"message":{"author":{"role":"system"},"content":{"parts":["system-only"]}}}}},)"
            R"({"id":"c2","title":"t2","update_time":1714550001,"mapping":{)"
            R"("a":{"message":{"author":{"role":"assistant"},"content":{"parts":["a\/b path"]}}}}}])");
        put("notes/n.md", "# 标题\r\nline one\r\nline two ΟΔΥΣΣΕΥΣ \"hi\"\r\n");
    }
    Path root() const
    {
        return m_dir.path();
    }
    // A log of tool output whose last message begins before the first piece ends and ends after.
    static std::string acrossFirstPiece(const std::string& message)
    {
        const std::string filler =
            R"({"type":"user","message":{"role":"user","content":[{"type":"tool_result","content":")" +
            std::string(1000, 'x') + "\"}]}}\n";
        std::string log;
        while (log.size() + filler.size() < (std::size_t{4} << 20) - 50) {
            log += filler;
        }
        return log + claudeLine("user", message);
    }

  private:
    void put(const Path& relative, const std::string& content)
    {
        const Path p = m_dir.path() / relative;
        std::filesystem::create_directories(p.parent_path());
        test::writeFile(p, content);
    }
    test::TempDir m_dir;
};

TEST(MessageSearchTest, FindsWhatDecodedMessagesHoldAndNothingElse)
{
    const SearchHome home;
    const svc::Summaries all =
        svc::scanAllConversations({(home.root() / "exports").string(), (home.root() / "notes").string()}, home.root());
    ASSERT_EQ(all.size(), 8u);
    std::vector<std::size_t> everyone(all.size());
    std::iota(everyone.begin(), everyone.end(), std::size_t{0});

    struct Query
    {
        const char* text;
        std::size_t matches; // how many conversations' decoded messages hold it
    };
    const Query queries[] = {
        {"日志里的错误", 1},
        {"kubernetes 集群", 1}, // escaped, with upper-case hex digits
        {"needle-in-tool", 0},  // in a tool result, no message
        {"跨越边界的消息", 1},  // in a line that runs past the first piece
        {"后半段的话", 1},      // past it, in a line that began before
        {"line été", 1},        // the last line, escaped
        {"总结", 0},            // a title, no message
        {"季度报告", 1},        // some characters escaped, some not
        {"only-in-tool", 0},
        {"straße", 1}, // ẞ lowers to ß
        {"system-only", 0},
        {"outside-request", 0}, // outside the request the transcript keeps
        {"真正的请求", 1},
        {"one\nline", 1}, // the note's CR LF read as a line feed
        {"a/b", 1},       // an escaped slash
        {"σσευς", 1},     // Σ lowers to σ, and to ς at the end of a word
        {"\"hi\"", 1},    // nothing to look for in raw bytes: every file decoded
        {"plan", 1},
        {"无换行", 1},
        {"i", 2},
    };
    for (const Query& q : queries) {
        const std::string query = text::toLower(q.text);
        SCOPED_TRACE(query);
        std::vector<std::size_t> expected;
        for (std::size_t i = 0; i < all.size(); ++i) {
            const auto c = svc::loadConversation(all[i]);
            ASSERT_TRUE(c);
            if (std::any_of(c->messages.begin(), c->messages.end(), [&](const AIChatMessage& m) {
                    return text::containsLowered(m.text, query);
                })) {
                expected.push_back(i);
            }
        }
        EXPECT_EQ(expected.size(), q.matches);
        std::vector<std::size_t> found;
        std::size_t looked = 0;
        svc::searchMessages(query, all, everyone, [&](std::vector<std::size_t> m, std::size_t done) {
            EXPECT_GE(done, looked);
            looked = done;
            found.insert(found.end(), m.begin(), m.end());
        });
        EXPECT_EQ(looked, all.size());
        EXPECT_EQ(found, expected);
    }
}

} // namespace
} // namespace tavrix
