/*
 * Writes small logs, exports and notes into a temporary home and checks what the conversation
 * readers make of them. A source can be read in several ways: one file parsed in full, a folder
 * scanned, or a listing without messages whose entries loadConversation later reads from their
 * files. Many checks compare two of these ways, since they must agree on ids, titles, counts and
 * times. File times matter as well: they date conversations that carry no time of their own and so
 * decide the order of a scan. The later tests cover search, files that change after the scan, and
 * files that cannot be read.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include <gtest/gtest.h>

#include "core/conversations/AIConversationService.h"
#include "core/conversations/ReaderSupport.h"
#include "core/time/Iso8601.h"
#include "tests/support/TestSupport.h"

namespace tavrix {
namespace {

namespace svc = AIConversationService;
using test::at;
using Path = std::filesystem::path;

// A fixture home of our own: files are written by the test, never read from the real home.
class Home
{
  public:
    Path root() const
    {
        return m_dir.path();
    }
    // Creates the folders on the way and replaces a file that is already there, which the tests
    // for changed files rely on.
    Path put(const Path& relative, const std::string& content, std::optional<Instant> mtime = std::nullopt)
    {
        const Path p = root() / relative;
        std::filesystem::create_directories(p.parent_path());
        test::writeFile(p, content);
        if (mtime) {
            // Whole seconds only, so a time read back from the file compares equal to the Instant
            // that was given.
            const auto secs = std::chrono::duration_cast<std::chrono::seconds>(mtime->time_since_epoch()).count();
            const timespec times[2] = {{secs, 0}, {secs, 0}};
            ::utimensat(AT_FDCWD, p.c_str(), times, 0);
        }
        return p;
    }

  private:
    test::TempDir m_dir;
};

// Ends the last line with a line feed too. Logs put without this helper end in the middle of a
// line, and their last line must be read all the same.
std::string jsonl(std::initializer_list<const char*> lines)
{
    std::string out;
    for (const char* l : lines) {
        out += l;
        out += '\n';
    }
    return out;
}

// Where the transcript lies inside a conversation's folder; the folder's name becomes the id.
const char* kTranscript = ".system_generated/logs/transcript.jsonl";

TEST(AntigravityTest, TranscriptMessagesTimesAndTitles)
{
    Home home;
    const Path brain = home.root() / "brain";
    // Of these seven lines three are messages. The TOOL line is none, but its time still counts:
    // 10:00+08:00 is 02:00 UTC, and it becomes updatedAt although 09:31 UTC is later, because the
    // last one in the file is taken and not the greatest. The line without a type is ignored
    // altogether, or the year would be 2030.
    home.put(
        "brain/conv-one-123/" + std::string(kTranscript),
        jsonl(
            {R"({"type":"USER_INPUT","content":"ctx <USER_REQUEST>  hi  </USER_REQUEST>","created_at":"2025-05-01T09:30:00Z"})",
             R"({"type":"PLANNER_RESPONSE","content":"  好的  ","created_at":"2025-05-01T09:31:00Z"})",
             R"({"type":"USER_INPUT","content":"<USER_REQUEST>请帮我整理一下会议纪要"})",
             R"({"type":"TOOL","content":"x","created_at":"2025-05-01T10:00:00+08:00"})",
             R"({"content":"no type","created_at":"2030-01-01T00:00:00Z"})",
             "not json",
             "[1,2]"}));
    // A folder without a transcript and a hidden folder are both passed over, which leaves one
    // conversation.
    home.put("brain/no-transcript/notes.md", "# Ignored");
    home.put("brain/.hidden/" + std::string(kTranscript), R"({"type":"USER_INPUT","content":"hidden"})");
    const auto found = svc::scanAntigravityDirectory(brain);
    ASSERT_EQ(found.size(), 1u);
    const auto& c = found[0];
    EXPECT_EQ(c.id, "antigravity:conv-one-123");
    EXPECT_EQ(c.sourceApp, AIChatSourceApp::antigravity);
    ASSERT_EQ(c.messages.size(), 3u);
    EXPECT_EQ(c.messages[0].text, "hi");
    EXPECT_EQ(c.messages[0].timestamp, at("2025-05-01T09:30:00Z"));
    EXPECT_EQ(c.messages[1].role, "assistant");
    EXPECT_EQ(c.messages[2].text, "<USER_REQUEST>请帮我整理一下会议纪要"); // no closing tag: taken whole
    EXPECT_FALSE(c.messages[2].timestamp);
    EXPECT_EQ(c.updatedAt, at("2025-05-01T02:00:00Z"));         // the last readable time, whatever the type
    EXPECT_EQ(c.title, "<USER_REQUEST>请帮我整理一下会议纪要"); // 「hi」 is too short to be the title
    EXPECT_EQ(c.messageCount, 3);
    EXPECT_EQ(c.filePath, (brain / "conv-one-123" / kTranscript).string());
}

TEST(AntigravityTest, HeadingTitlesFallbacksAndFractionalTimes)
{
    Home home;
    const Instant mtime = at("2025-06-01T00:00:00Z");
    // Writes the transcript with a known file time and returns the conversation's folder, to which
    // a test may add a heading file.
    const auto folder = [&](const std::string& name, const std::string& transcript) {
        home.put("brain/" + name + "/" + kTranscript, transcript, mtime);
        return home.root() / "brain" / name;
    };
    const Path plan = folder("p", R"({"type":"USER_INPUT","content":"first message here"})");
    // The extension may be in capitals, and the spaces around the heading are dropped. The heading
    // wins over the first message.
    home.put("brain/p/a.MD", "intro\n   # Plan  \n");
    EXPECT_EQ(svc::parseAntigravityConversation(plan, plan / kTranscript)->title, "Plan");

    const Path tooShort = folder("s", R"({"type":"USER_INPUT","content":"first message here"})");
    // None of these gives the title: the first heading has 1 character, the second 61, and the
    // third stands on the sixth line. The first user message is used instead.
    home.put("brain/s/a.md", "# X\n# " + std::string(61, 'y') + "\n\n\n\n# Late heading\n");
    EXPECT_EQ(svc::parseAntigravityConversation(tooShort, tooShort / kTranscript)->title, "first message here");

    // Without a user message the title is made from the first eight characters of the folder name,
    // abcdefgh. The only time has fractions and is not read, so the file's own time dates the
    // conversation.
    const Path assistantOnly =
        folder("abcdefghijkl", R"({"type":"PLANNER_RESPONSE","content":"ok","created_at":"2025-05-01T09:30:00.123Z"})");
    const auto onlyAssistant = svc::parseAntigravityConversation(assistantOnly, assistantOnly / kTranscript);
    ASSERT_TRUE(onlyAssistant);
    EXPECT_EQ(onlyAssistant->title, "Antigravity 对话 (abcdefgh)");
    EXPECT_FALSE(onlyAssistant->messages[0].timestamp); // fractional seconds are not read
    EXPECT_EQ(onlyAssistant->updatedAt, mtime);

    // A blank request and an unknown type leave no message, and without a message there is no
    // conversation.
    const Path empty =
        folder("e", jsonl({R"({"type":"USER_INPUT","content":"   "})", R"({"type":"OTHER","content":"x"})"}));
    EXPECT_FALSE(svc::parseAntigravityConversation(empty, empty / kTranscript));
}

TEST(ClaudeCodeTest, SummariesContentRuleAndTitles)
{
    Home home;
    // Two messages come out of six lines. The tool_use part is skipped and the texts around it are
    // joined with a line feed, while the bare 5 in the next array makes that whole line count for
    // nothing. Of the two summaries the later one is the title.
    const Path a = home.put(
        "projects/x/abc.jsonl",
        jsonl(
            {R"({"summary":"First"})",
             R"({"type":"user","message":{"content":"  写一个函数  "}})",
             R"({"type":"assistant","message":{"content":[{"type":"text","text":"好"},{"type":"tool_use","id":"t"},{"type":"text","text":"的"}]}})",
             R"({"type":"assistant","message":{"content":[{"type":"text","text":"x"}, 5]}})",
             R"({"summary":"Later summary"})",
             R"({"type":"system","message":{"content":"ignored"}})"}));
    const auto c = svc::parseClaudeCodeFile(a);
    ASSERT_TRUE(c);
    EXPECT_EQ(c->id, "claude:abc");
    EXPECT_EQ(c->title, "Later summary");
    ASSERT_EQ(c->messages.size(), 2u);
    EXPECT_EQ(c->messages[1].text, "好\n的");
    // The preview is the last message with its line feed turned into a space.
    EXPECT_EQ(c->previewSnippet, "好 的");

    // Tool results and tool calls carry no text, so a log made only of them is no conversation,
    // even though it has user and assistant lines.
    const Path tools =
        home.put("projects/x/tools.jsonl",
                 jsonl({R"({"type":"user","message":{"content":[{"type":"tool_result","content":"r"}]}})",
                        R"({"type":"assistant","message":{"content":[{"type":"tool_use","name":"Bash"}]}})"}));
    EXPECT_FALSE(svc::parseClaudeCodeFile(tools));

    const std::string fifty(50, 'a');
    const Path longTitle =
        home.put("projects/long.jsonl", "{\"type\":\"user\",\"message\":{\"content\":\"" + fifty + "\"}}\n");
    // A title taken from a message is cut to 42 characters and an ellipsis is added: 50 become 42
    // + 1.
    EXPECT_EQ(svc::parseClaudeCodeFile(longTitle)->title, std::string(42, 'a') + "…");
    const Path noUser = home.put("projects/only-ai.jsonl", R"({"type":"assistant","message":{"content":"hello"}})");
    // With neither a summary nor a user message, the name of the file without its extension is the
    // title.
    EXPECT_EQ(svc::parseClaudeCodeFile(noUser)->title, "only-ai");
}

TEST(CodexTest, PayloadRolesAndTexts)
{
    Home home;
    // Only the user and assistant roles count. The image part has no text and is skipped without
    // harm to its neighbour, but a content that is not an array makes the line no message.
    const Path f = home.put(
        "sessions/2025/rollout-1.jsonl",
        jsonl({R"({"payload":{"role":"system","content":[{"type":"input_text","text":"sys"}]}})",
               R"({"payload":{"role":"user","content":[{"type":"input_text","text":"修复登录"},{"type":"image"}]}})",
               R"({"payload":{"role":"assistant","content":[{"type":"output_text","text":"已修复"}]}})",
               R"({"payload":{"role":"assistant","content":"not an array"}})"}));
    const auto c = svc::parseCodexFile(f);
    ASSERT_TRUE(c);
    EXPECT_EQ(c->id, "codex:rollout-1");
    EXPECT_EQ(c->title, "修复登录");
    ASSERT_EQ(c->messages.size(), 2u);
    EXPECT_EQ(c->messages[0].role, "user");
}

TEST(CodexTest, TheListingCountsWhatTheFullReaderReads)
{
    // The listing reads most lines without building their texts; each of these must count (or
    // not) as the full reader counts it, and the last one must be the preview.
    const std::string lines[] = {
        R"({"payload":{"role":"assistant","content":[{"text":"plain"}]}})",
        R"({"payload":{"role":"assistant","content":[{"text":"esc \"q\" \\ \/ \b\f\n\r\t \u4e2d \u00e9"}]}})",
        R"({"payload":{"role":"assistant","content":[{"text":" \t\n\u3000\u00a0\u2028 "}]}})",
        R"({"payload":{"role":"assistant","content":[{"text":"\u3000x"}]}})",
        R"({"payload":{"role":"assistant","content":[{"text":"\u0000"}]}})",
        R"({"payload":{"role":"assistant","content":[{"text":"\ud83d\ude00 pair"}]}})",
        R"({"payload":{"role":"assistant","content":[{"text":"\ud83d lone"}]}})",
        R"({"payload":{"role":"assistant","content":[{"text":"bad \x"}]}})",
        R"({"payload":{"role":"assistant","content":[{"text":"tab	raw"}]}})",
        R"({"payload":{"role":"assistant","content":[{"text":"  "},{"text":"second"}]}})",
        R"({"payload":{"role":"assistant","content":[{"text":"x"},"not an object"]}})",
        R"({"payload":{"role":"assistant","content":[{"text":1},{"text":"after a number"}]}})",
        R"({"payload":{"role":"assistant","content":[{"text":"first"},{"text":"x","text":"dup"}]}})",
        R"({"payload":{"content":[{"text":"role after"}],"role":"assistant"}})",
        R"({"payload":{"role":"assistant","role":"user","content":[{"text":"first role counts"}]}})",
        R"({"payload":{"role":"assist\u0061nt","content":[{"text":"escaped role"}]}})",
        R"({"payload":{"role":"system","content":[{"text":"system"}]}})",
        R"({"payload":"text","payload":{"role":"assistant","content":[{"text":"second payload"}]}})",
        R"({"n":[1,-0,0.5,-12.25e3,1E400,123456789012345678901,true,false,null],"payload":{"role":"assistant","content":[{"text":"numbers"}]}})",
        R"({"n":01,"payload":{"role":"assistant","content":[{"text":"leading zero"}]}})",
        R"({"n":tru,"payload":{"role":"assistant","content":[{"text":"bad literal"}]}})",
        R"({"payload":{"role":"assistant","content":[{"text":"trailing comma"},]}})",
        R"({"payload":{"role":"assistant","content":[{"text":"after the object"}]}} x)",
        R"({"payload":{"role":"assistant","content":[{"text":"unclosed"}]})",
        R"({"d":[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]],"payload":{"role":"assistant","content":[{"text":"deep"}]}})",
        R"({"\u0070ayload":{"role":"assistant","content":[{"text":"escaped key"}]}})",
        R"({"payload":{"role":"assistant","content":[{"text":"spaces around"}]}}   )",
        std::string(R"({"payload":{"role":"assistant","content":[{"text":"a NUL after"}]}})") + '\0' + R"(s"n":[1])",
    };
    // One file is rewritten for each case, so both readers see just the lines under test.
    Home home;
    int counted = 0;
    for (const std::string& line : lines) {
        // After a first user message, so that the line is neither the title nor always parsed.
        const std::string first = R"({"payload":{"role":"user","content":[{"text":"title"}]}})";
        // Gives no message itself, but puts the tested line in the middle of the file. The preview
        // must then still come from that line if it counts, and from the title line if it does
        // not.
        const std::string tail = R"({"payload":{"role":"system","content":[{"text":"no message"}]}})";
        for (const std::string& content : {first + "\n" + line + "\n", first + "\n" + line + "\n" + tail + "\n"}) {
            const Path f = home.put("log.jsonl", content);
            const auto full = svc::parseCodexFile(f);
            const auto listed = svc::summarizeCodexFile(f);
            // The first user line makes sure that both readers find a conversation, even when the
            // tested line is rejected.
            ASSERT_TRUE(full && listed) << line;
            EXPECT_EQ(listed->messageCount, full->messageCount) << line;
            EXPECT_EQ(listed->previewSnippet, full->previewSnippet) << line;
            EXPECT_EQ(listed->title, full->title) << line;
            // Leaves the title line out: a case adds 1 if its line gave a message and 0 if not.
            counted += full->messageCount - 1;
        }
    }
    // Not a table that counts nothing: most of the lines give a message.
    EXPECT_GT(counted, 20);
    // 28 lines in two files each could give 56 at most. Staying below that shows that some line
    // was refused, so the table covers both answers.
    EXPECT_LT(counted, 2 * static_cast<int>(std::size(lines)));
}

TEST(WalkLimitsTest, ClaudeEightyCodexSixtyNotesTwoHundred)
{
    Home home;
    for (int i = 0; i < 100; ++i) {
        // Spread over seven folders with 14 or 15 files each, so the limit of 80 must hold for the
        // walk as a whole and not for one folder.
        home.put("claude/p" + std::to_string(i % 7) + "/f" + std::to_string(i) + ".jsonl",
                 R"({"type":"user","message":{"content":"hello"}})");
        home.put("codex/" + std::to_string(i) + ".jsonl", R"({"payload":{"role":"user","content":[{"text":"hi"}]}})");
    }
    for (int i = 0; i < 300; ++i) {
        home.put("notes/n" + std::to_string(i) + ".md", "note " + std::to_string(i));
    }
    home.put("claude/.hidden/h.jsonl", R"({"type":"user","message":{"content":"hidden"}})");
    EXPECT_EQ(svc::scanClaudeCodeDirectory(home.root() / "claude").size(), 80u);
    EXPECT_EQ(svc::scanCodexDirectory(home.root() / "codex").size(), 60u);
    EXPECT_EQ(svc::scanCustomPath(home.root() / "notes").size(), 200u);
    // A folder that does not exist is no error, just an empty result.
    EXPECT_TRUE(svc::scanClaudeCodeDirectory(home.root() / "missing").empty());
}

TEST(ChatGPTExportTest, MappingNodesRolesPartsAndTimes)
{
    Home home;
    // The order of the nodes in the mapping means nothing: c1 gives f (no time), b (100) and a
    // (300). The null root, the system and tool roles and the node that holds only an image asset
    // give no message. An entry without a mapping, or with a node that is no object, is dropped
    // alone, and the entries beside it stay.
    const Path f = home.put("export/conversations.json", R"([
      {"id":"c1","title":"  周报  ","update_time":1741140000,"create_time":1,"mapping":{
        "root":{"message":null},
        "a":{"message":{"author":{"role":"assistant"},"create_time":300,"content":{"parts":["第三"]}}},
        "b":{"message":{"author":{"role":"user"},"create_time":100,"content":{"parts":["第一", {"image":1}, "续"]}}},
        "c":{"message":{"author":{"role":"system"},"create_time":50,"content":{"parts":["sys"]}}},
        "d":{"message":{"author":{"role":"tool"},"content":{"parts":["tool"]}}},
        "e":{"message":{"author":{"role":"user"},"content":{"parts":[{"asset":"img"}]}}},
        "f":{"message":{"author":{"role":"user"},"content":{"parts":["无时间"]}}}
      }},
      {"title":"no id","create_time":1741000000,"mapping":{"x":{"message":{"author":{"role":"user"},"content":{"parts":["hi"]}}}}},
      {"id":"no-mapping","title":"t"},
      {"id":"bad-node","title":"t","mapping":{"x":5}}
    ])");
    const auto found = svc::parseChatGPTExportJSON(f);
    ASSERT_EQ(found.size(), 2u);
    const auto& c = found[0];
    EXPECT_EQ(c.id, "chatgpt:c1");
    // Taken as it is, unlike the trimmed message texts of other sources.
    EXPECT_EQ(c.title, "  周报  ");
    EXPECT_EQ(c.updatedAt, fromUnixSeconds(1741140000));
    ASSERT_EQ(c.messages.size(), 3u);
    EXPECT_EQ(c.messages[0].text, "无时间"); // no create_time sorts first
    EXPECT_FALSE(c.messages[0].timestamp);
    EXPECT_EQ(c.messages[1].text, "第一\n续");
    EXPECT_EQ(c.messages[1].timestamp, fromUnixSeconds(100));
    EXPECT_EQ(c.messages[2].text, "第三");
    EXPECT_TRUE(found[1].id.starts_with("chatgpt:"));
    // No update_time here, so create_time dates it; c1 has both, and its update_time won.
    EXPECT_EQ(found[1].updatedAt, fromUnixSeconds(1741000000));
    EXPECT_NE(svc::parseChatGPTExportJSON(f)[1].id, found[1].id); // a new key on every read

    EXPECT_TRUE(svc::parseChatGPTExportJSON(home.put("export/object.json", R"({"a":[]})")).empty());
    // Here an element that is no object spoils the whole file, while an entry with a bad mapping
    // only loses itself.
    EXPECT_TRUE(
        svc::parseChatGPTExportJSON(home.put("export/mixed.json", R"([{"title":"t","mapping":{}}, 1])")).empty());
}

// Exports are split into their conversations before parsing; brackets, commas and escaped
// quotes inside strings must not fool the split, and a broken file still yields nothing.
TEST(ChatGPTExportTest, SplittingKeepsStringsWhole)
{
    Home home;
    const char* node = R"("mapping":{"n":{"message":{"author":{"role":"user"},"content":{"parts":["x"]}}}})";
    // The first title holds an escaped quote, a bracket and a comma. The second id ends in an
    // escaped backslash, so the quote after it does close the string; looking only at the
    // character before the quote would read on past the end.
    const Path f = home.put("e.json",
                            std::string("[ {\"id\":\"a\",\"title\":\"he said \\\"]\\\" [{,}\",") + node +
                                "} ,\n {\"id\":\"b\\\\\",\"title\":\"ends in a backslash \\\\\"," + node + "}\n]\n");
    const auto found = svc::parseChatGPTExportJSON(f);
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found[0].title, "he said \"]\" [{,}");
    EXPECT_EQ(found[1].id, "chatgpt:b\\");
    EXPECT_EQ(found[1].title, "ends in a backslash \\");
    // A stray word, text after the array, an unterminated string, a number in the array, a lone
    // comma and a missing bracket: the good conversations in front of the fault are not returned
    // either.
    for (const char* broken : {"[{\"title\":\"t\"} x]",
                               "[{\"title\":\"t\",\"mapping\":{}}] trailing",
                               "[{\"title\":\"unterminated}]",
                               "[1, {\"title\":\"t\",\"mapping\":{}}]",
                               "[,]",
                               "[{}"}) {
        EXPECT_TRUE(svc::parseChatGPTExportJSON(home.put("broken.json", broken)).empty()) << broken;
    }
    EXPECT_TRUE(svc::parseChatGPTExportJSON(home.put("empty.json", " [ ] ")).empty());
}

// An export that carries no time is dated by its file: the list and the loaded conversation agree.
TEST(ChatGPTExportTest, AnUndatedExportIsDatedByItsFile)
{
    Home home;
    // The message has a time but the conversation has none. The message's time is not used in its
    // place.
    const Path f = home.put("export/conversations.json",
                            R"([{"id":"c","title":"t","mapping":{"a":{"message":{"author":{"role":"user"},)"
                            R"("create_time":2,"content":{"parts":["x"]}}}}}])");
    const auto listed = svc::summarizeChatGPTExportJSON(f);
    ASSERT_EQ(listed.size(), 1u);
    const auto loaded = svc::loadConversation(listed[0]);
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->updatedAt, listed[0].updatedAt);
    // The span notes the file's modification time in nanoseconds; divided by 1000000000 it must
    // give the same second as updatedAt.
    EXPECT_EQ(std::chrono::duration_cast<std::chrono::seconds>(listed[0].updatedAt.time_since_epoch()).count(),
              listed[0].span.modifiedNs / 1000000000);
}

// A large export is read window by window from a mapping: every window a single conversation
// gives what reading the file whole gives, and a broken element still spoils the whole file.
TEST(ChatGPTExportTest, WindowsGiveWhatTheWholeFileGives)
{
    Home home;
    // Starts with a byte-order mark, which shifts each position in the file by three bytes.
    std::string text = "\xEF\xBB\xBF[";
    // Conversation i carries i × 300 filler characters, from 0 to 11700, so the conversations
    // differ in size. Each title holds a bracket, a comma and an escaped quote, so a window cannot
    // simply end at the next such character.
    for (int i = 0; i < 40; ++i) {
        text += std::string(i == 0 ? "" : ",\n ") + R"({"id":"c)" + std::to_string(i) +
                R"(","title":"t[,\"]","mapping":{)" + R"("n":{"message":{"author":{"role":"user"},"create_time":)" +
                std::to_string(100 + i) + R"(,"content":{"parts":[")" +
                std::string(static_cast<std::size_t>(i * 300), 'x') + R"(消息"]}}}}})";
    }
    const Path f = home.put("export/conversations.json", text + "]");
    const Path broken = home.put("export/broken.json", text + ",1]");
    // Puts the position and length in the file beside the id, title and text, so the comparison
    // also fails when a window counts its positions from its own start.
    const auto describe = [](const svc::Conversations& found) {
        std::vector<std::string> out;
        for (const auto& c : found) {
            out.push_back(c.id + " " + c.title + " " + std::to_string(c.span.offset) + "+" +
                          std::to_string(c.span.length) + " " + c.messages.at(0).text);
        }
        return out;
    };
    const auto whole = describe(svc::parseChatGPTExportJSON(f));
    ASSERT_EQ(whole.size(), 40u);
    // The setting outlives this test. Until it is set again below, results are only collected and
    // not asserted, since an ASSERT that failed here would leave the tiny windows to the tests
    // that follow.
    conversations::setExportWindowsForTesting(0, 1);
    const auto windowed = describe(svc::parseChatGPTExportJSON(f));
    const auto summaries = svc::summarizeChatGPTExportJSON(f);
    const bool brokenEmpty = svc::parseChatGPTExportJSON(broken).empty();
    conversations::setExportWindowsForTesting(std::uint64_t{32} << 20, std::size_t{16} << 20);
    EXPECT_EQ(windowed, whole);
    ASSERT_EQ(summaries.size(), 40u);
    const auto loaded = svc::loadConversation(summaries[7]);
    ASSERT_TRUE(loaded);
    // 7 × 300 = 2100: the summary's span leads to the right conversation in the file.
    EXPECT_EQ(loaded->messages.at(0).text, std::string(2100, 'x') + "消息");
    EXPECT_TRUE(brokenEmpty);
}

TEST(DocumentTest, TitlesLineEndingsAndExtensions)
{
    Home home;
    // The file is parsed right after it is written, and an empty result means that it is no
    // conversation.
    const auto doc = [&](const char* name, const std::string& content) {
        return svc::parseSingleCustomFile(home.put(std::string("docs/") + name, content));
    };
    // The first heading wins, though it is not on the first line, and its trailing space is
    // dropped from the title.
    auto d = doc("a.md", "\xEF\xBB\xBFintro\r\n# 周会纪要 \r\n# later\r\nline");
    ASSERT_EQ(d.size(), 1u);
    EXPECT_EQ(d[0].title, "周会纪要");
    EXPECT_EQ(d[0].messages[0].text, "intro\n# 周会纪要 \n# later\nline");
    // The text keeps the space at the end of the heading, and the line feed after it becomes
    // another one, hence the two spaces before "# later".
    EXPECT_EQ(d[0].previewSnippet, "intro # 周会纪要  # later line");
    EXPECT_EQ(d[0].id, "doc:" + (home.root() / "docs/a.md").string());
    EXPECT_EQ(d[0].messages[0].timestamp, d[0].updatedAt);

    // A blank first heading ends the search for a title: the later heading is not tried, and the
    // file name is used.
    EXPECT_EQ(doc("blank-heading.txt", "#    \n# Later")[0].title, "blank-heading");
    EXPECT_EQ(doc("second.markdown", "## Not a title")[0].title, "second");
    EXPECT_EQ(doc("UPPER.MD", "x")[0].sourceApp, AIChatSourceApp::localDocument);
    EXPECT_TRUE(doc("blank.txt", "\n \n\t\n").empty());
    EXPECT_TRUE(doc("file.pdf", "# not read").empty());
    EXPECT_TRUE(doc("bad.md", "ok \xFF\xFE").empty()); // not UTF-8
}

TEST(SearchTest, ScoresAndOrder)
{
    Home home;
    // Builds an entry whose title, preview and time are set by hand. With a body, a real file is
    // written, since messages are searched in the files; id + 4 skips "doc:", so doc:5 is kept in
    // 5.md. Without a body there is no file behind the entry.
    const auto conv =
        [&](const char* id, const char* title, const char* preview, const char* body, const char* updated) {
            AIConversationSummary c;
            if (*body) {
                // Messages are read from the files: a note holding the body.
                c = svc::summarizeCustomPath(home.put(std::string(id + 4) + ".md", body)).at(0);
            } else {
                c.id = id;
            }
            c.title = title;
            c.previewSnippet = preview;
            c.updatedAt = at(updated);
            c.sourceApp =
                std::string_view(id).starts_with("codex:") ? AIChatSourceApp::codex : AIChatSourceApp::localDocument;
            return c;
        };
    const svc::Summaries all{
        conv("doc:1", "Weekly Report", "", "", "2025-03-01T00:00:00Z"),
        conv("doc:2", "report weekly plan", "", "", "2025-03-02T00:00:00Z"),
        conv("codex:weekly report", "x", "", "", "2025-03-03T00:00:00Z"),
        conv("doc:4", "y", "the weekly report", "", "2025-03-04T00:00:00Z"),
        conv("doc:5", "z", "", "WEEKLY REPORT inside", "2025-03-05T00:00:00Z"),
        conv("doc:6", "z2", "", "weekly report again", "2025-03-06T00:00:00Z"),
        conv("doc:7", "weekly report draft", "", "", "2025-03-07T00:00:00Z"),
        conv("doc:8", "old weekly report", "", "", "2025-03-08T00:00:00Z"),
        conv("doc:9", "nothing", "", "", "2025-03-09T00:00:00Z"),
    };
    std::vector<std::string> titles;
    for (const auto& c : svc::search(" weekly REPORT ", all, std::nullopt)) {
        titles.push_back(c.title);
    }
    // The title equal to the query comes first, then a title that starts with it, one that
    // contains it, and one with its words in another order. After these come matches in the id,
    // the preview and the messages. Rank goes before date: the draft of March 7 precedes the old
    // report of March 8. Both message matches rank alike, so z2, the newer, comes first.
    EXPECT_EQ(
        titles,
        (std::vector<std::string>{
            "Weekly Report", "weekly report draft", "old weekly report", "report weekly plan", "x", "y", "z2", "z"}));
    EXPECT_EQ(svc::search("   ", all, std::nullopt), all); // unchanged, not re-sorted
    // An empty query still obeys the filter for one source.
    EXPECT_EQ(svc::search("", all, AIChatSourceApp::codex).size(), 1u);

    // In two steps: the matches in memory at once, the messages left to the files, newest first.
    const svc::SearchStart start = svc::startSearch(" weekly REPORT ", all, std::nullopt);
    EXPECT_EQ(start.query, "weekly report");
    EXPECT_EQ(start.ranked, (std::vector<std::size_t>{0, 6, 7, 1, 2, 3}));
    // What did not match in memory, by date: March 9, 6 and 5. Number 8 will turn out not to
    // match, but that cannot be known before its messages are searched.
    EXPECT_EQ(start.messageSearch, (std::vector<std::size_t>{8, 5, 4}));
    std::vector<std::size_t> found;
    // Matches may come in several batches, so they are appended; the second value says how many
    // entries are done.
    svc::searchMessages(start.query, all, start.messageSearch, [&](std::vector<std::size_t> m, std::size_t done) {
        EXPECT_LE(done, start.messageSearch.size());
        found.insert(found.end(), m.begin(), m.end());
    });
    EXPECT_EQ(found, (std::vector<std::size_t>{5, 4}));
    // A query that extends the last one skips what that one ruled out.
    EXPECT_TRUE(svc::refines("weekly report a", start.query));
    // A shorter query can match what the longer one ruled out, so nothing may be skipped.
    EXPECT_FALSE(svc::refines("weekly", start.query));
    // An empty query has ruled nothing out, so there is nothing to build on.
    EXPECT_FALSE(svc::refines("weekly", ""));
    // One flag for each entry of the list, by position. Numbers 8 and 4 are marked by hand here.
    std::vector<bool> ruledOut(all.size(), false);
    ruledOut[8] = ruledOut[4] = true;
    const svc::SearchStart refined = svc::startSearch("weekly report a", all, std::nullopt, &ruledOut);
    // The "a" is found inside "draft" and "plan". Both titles match in the same way, so the newer
    // one, number 6, comes first.
    EXPECT_EQ(refined.ranked, (std::vector<std::size_t>{6, 1})); // every word in the title
    // The entries that matched the shorter query in memory but not this one go back to the message
    // search, newest first; the two marked ones are left out.
    EXPECT_EQ(refined.messageSearch, (std::vector<std::size_t>{7, 5, 3, 2, 0}));
    // A cancelled search reads nothing more.
    std::atomic<bool> cancelled{true};
    svc::searchMessages(
        start.query, all, start.messageSearch, [](std::vector<std::size_t>, std::size_t) { FAIL(); }, &cancelled);
}

TEST(TranscriptTest, NewestFirstWithinTheBudget)
{
    // Ends with the newest message, as a log does; the budget is spent from that end backwards.
    LocalAIConversation c;
    const auto add = [&](const char* role, std::string text) {
        c.messages.push_back(AIChatMessage{Uuid::random(), role, std::move(text), std::nullopt});
    };
    add("user", "旧的问题");
    add("assistant", std::string(2000, 'x'));
    add("user", "  最新  ");
    // The texts are trimmed, a long one is cut to 1500 characters plus dots, and the result reads
    // from old to new although it was chosen from new to old.
    EXPECT_EQ(c.formattedTranscriptForExtraction(9000),
              "我: 旧的问题\n\nAI: " + std::string(1500, 'x') + "...\n\n我: 最新");
    // The choice stops at the first block that does not fit. The short 旧的问题 behind it would still
    // fit, but taking it would leave a gap in the conversation.
    EXPECT_EQ(c.formattedTranscriptForExtraction(1000), "我: 最新"); // the next block would exceed
    c.messages.back().text = std::string(50, 'y');
    EXPECT_EQ(c.formattedTranscriptForExtraction(10), "我: " + std::string(50, 'y')); // the newest always
}

TEST(ScanTest, AllSourcesNewestFirstWithoutDuplicates)
{
    Home home;
    // A home without any of the folders gives an empty list.
    EXPECT_TRUE(svc::scanAllConversations({}, home.root()).empty());
    home.put(
        ".claude/projects/p/c.jsonl", R"({"type":"user","message":{"content":"claude"}})", at("2025-03-01T00:00:00Z"));
    home.put(".codex/sessions/s.jsonl",
             R"({"payload":{"role":"user","content":[{"text":"codex"}]}})",
             at("2025-03-03T00:00:00Z"));
    home.put(".gemini/antigravity/brain/g/" + std::string(kTranscript),
             R"({"type":"USER_INPUT","content":"gemini"})",
             at("2025-03-02T00:00:00Z"));
    // Its update_time lies on March 9, 2025, so the export leads the list whatever time its file
    // has.
    const Path exportFile = home.put(
        "chats/conversations.json",
        R"([{"id":"e1","title":"导出","update_time":1741500000,"mapping":{"a":{"message":{"author":{"role":"user"},"content":{"parts":["x"]}}}}}])");
    home.put("chats/note.md", "# 笔记\n内容", at("2025-02-01T00:00:00Z"));
    // The export is reached twice, through its folder and by its own path, but must be listed
    // once. "~" stands for the home that is passed in, and the path that does not exist is
    // skipped.
    const auto all = svc::scanAllConversations({"~/chats", exportFile.string(), "/nonexistent/x"}, home.root());
    std::vector<std::string> ids;
    for (const auto& c : all) {
        ids.push_back(c.id);
    }
    EXPECT_EQ(
        ids,
        (std::vector<std::string>{
            "chatgpt:e1", "codex:s", "antigravity:g", "claude:c", "doc:" + (home.root() / "chats/note.md").string()}));
}

// The committed fixture home (tests/core/conversations/fixtures/home): one realistic tree per
// source, copied to a temp dir where the file times are set, so the order is fixed.
TEST(ScanTest, CommittedFixtureHome)
{
    test::TempDir dir;
    const Path home = dir.path() / "home";
    // The copies are made now, so without the times set below the order would depend on the run.
    std::filesystem::copy(TAVRIX_CONVERSATION_FIXTURES, home, std::filesystem::copy_options::recursive);
    const auto touch = [&](const std::string& relative, const char* iso) {
        const auto secs = std::chrono::duration_cast<std::chrono::seconds>(at(iso).time_since_epoch()).count();
        const timespec times[2] = {{secs, 0}, {secs, 0}};
        // ASSERT works here because the lambda returns nothing, but it ends only the lambda and
        // not the test.
        ASSERT_EQ(::utimensat(AT_FDCWD, (home / relative).c_str(), times, 0), 0) << relative;
    };
    // First one common time for each file, then the exceptions. The other way round, this loop
    // would overwrite them.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(home)) {
        if (entry.is_regular_file()) {
            touch(std::filesystem::relative(entry.path(), home).string(), "2026-12-10T00:00:00Z");
        }
    }
    touch(".claude/projects/-home-dev-shop/5f1e9a.jsonl", "2026-12-19T03:00:00Z");
    touch(".codex/sessions/2026/12/18/rollout-2026-12-18T09-00-00-a1b2.jsonl", "2026-12-18T01:01:00Z");
    touch("chats/notes/weekly.md", "2026-12-17T00:00:00Z");
    touch("chats/notes/todo.txt", "2026-12-16T00:00:00Z");

    const auto all = svc::scanAllConversations({"~/chats"}, home);
    struct Row
    {
        std::string id;
        std::string title;
        AIChatSourceApp app;
        std::string updatedAt;
        int messages;
    };
    // Newest first. The transcript and the export have the common file time of December 10, yet
    // are listed by the times they carry inside.
    const std::vector<Row> expected = {
        {"claude:5f1e9a", "购物车金额精度修复", AIChatSourceApp::claudeCode, "2026-12-19T03:00:00Z", 3},
        {"antigravity:7c1e2d44-release", "发布流程清单", AIChatSourceApp::antigravity, "2026-12-18T06:05:30Z", 4},
        {"codex:rollout-2026-12-18T09-00-00-a1b2",
         "把 README 里的安装步骤更新一下，下周一交给 Lily 审",
         AIChatSourceApp::codex,
         "2026-12-18T01:01:00Z",
         2},
        {"doc:" + (home / "chats/notes/weekly.md").string(),
         "周会记录",
         AIChatSourceApp::localDocument,
         "2026-12-17T00:00:00Z",
         1},
        {"doc:" + (home / "chats/notes/todo.txt").string(),
         "todo",
         AIChatSourceApp::localDocument,
         "2026-12-16T00:00:00Z",
         1},
        {"chatgpt:6751a0c2-trip", "出差行程", AIChatSourceApp::chatGPTExport, "2025-12-18T07:00:00Z", 2},
        {"", "没有编号的对话", AIChatSourceApp::chatGPTExport, "2025-12-16T15:46:40Z", 1},
    };
    // Has to stop the test on a mismatch, since the loop uses one index for both lists.
    ASSERT_EQ(all.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(expected[i].title);
        // An empty id in the table marks the conversation that gets a new one on each read; only
        // its prefix can be checked.
        if (!expected[i].id.empty()) {
            EXPECT_EQ(all[i].id, expected[i].id);
        }
        EXPECT_EQ(all[i].title, expected[i].title);
        EXPECT_EQ(all[i].sourceApp, expected[i].app);
        EXPECT_EQ(formatInternetDateTime(all[i].updatedAt), expected[i].updatedAt);
        EXPECT_EQ(all[i].messageCount, expected[i].messages);
    }
    EXPECT_TRUE(all[6].id.starts_with("chatgpt:")); // no id in the export: a fresh one

    // The list holds no messages: each is read from its file when asked for, the same as the
    // reader gives (the conversation without an id in its export keeps the one it was listed with).
    std::vector<LocalAIConversation> read;
    for (const auto& listed : all) {
        SCOPED_TRACE(listed.id);
        auto loaded = svc::loadConversation(listed);
        ASSERT_TRUE(loaded);
        read.push_back(*loaded);
        // Compares only the summary part, so the listing and the loaded conversation must agree on
        // each field that operator== covers there.
        EXPECT_EQ(static_cast<const AIConversationSummary&>(*loaded), listed);
        EXPECT_EQ(loaded->messageCount, int(loaded->messages.size()));
        const auto reread =
            svc::reloadConversation(listed.filePath, listed.id, std::string(displayName(listed.sourceApp)));
        // Holds even for an id that is not found, because an export then gives its first
        // conversation; the ids are compared next for that reason.
        ASSERT_TRUE(reread);
        if (reread->id != listed.id) {
            continue; // no id of its own: a fresh one on every read, so the reload cannot find it
        }
        // The sizes must agree before the loop indexes both lists.
        ASSERT_EQ(reread->messages.size(), loaded->messages.size());
        for (std::size_t m = 0; m < reread->messages.size(); ++m) {
            EXPECT_EQ(reread->messages[m].role, loaded->messages[m].role);
            EXPECT_EQ(reread->messages[m].text, loaded->messages[m].text);
            EXPECT_EQ(reread->messages[m].timestamp, loaded->messages[m].timestamp);
        }
        EXPECT_EQ(static_cast<const AIConversationSummary&>(*reread), listed);
    }

    // Tool calls and tool results are no messages; text around a tool call joins with a line feed.
    EXPECT_EQ(read[0].messages[1].text, "问题在浮点数相加。\n改用整数分计算即可。");
    // Only the request inside <USER_REQUEST> counts; a time with fractions is not read.
    EXPECT_EQ(read[1].messages[0].text, "帮我把发布流程整理成清单，周五下午3点前要给运维");
    EXPECT_EQ(read[1].messages[2].timestamp, std::nullopt);
    // Byte-order mark and CR LF / CR line endings are gone from documents.
    EXPECT_EQ(read[3].messages[0].text, "# 周会记录\n\n- 周三前提交预算\n- 记得预订会议室");
    EXPECT_EQ(read[4].messages[0].text, "买牛奶\n明天交水电费");
    // Export messages in create_time order, the null root and system node left out.
    EXPECT_EQ(read[5].messages[0].role, "user");
    EXPECT_EQ(read[5].messages[1].text, "好的，航班 CA1234 周四 08:15 起飞。");

    const auto found = svc::search("航班", all, std::nullopt);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].id, "chatgpt:6751a0c2-trip");
    EXPECT_TRUE(read[1].formattedTranscriptForExtraction(9000).starts_with("我: 帮我把发布流程整理成清单"));
}

// A file changed since the scan is read afresh, not from the bytes the scan saw.
TEST(ScanTest, LoadingAConversationWhoseFileChanged)
{
    Home home;
    const std::string one = R"({"type":"user","message":{"content":"第一条"}})";
    const Path log = home.put(".claude/projects/p/c.jsonl", jsonl({one.c_str()}), at("2025-03-01T00:00:00Z"));
    // Both conversations are kept apart as text, so that the export can be written again in
    // another order.
    const std::string a =
        R"({"id":"a","title":"A","mapping":{"n":{"message":{"author":{"role":"user"},"content":{"parts":["甲"]}}}}})";
    const std::string b =
        R"({"id":"b","title":"B","mapping":{"n":{"message":{"author":{"role":"user"},"content":{"parts":["乙"]}}}}})";
    const Path exportFile = home.put("e.json", "[" + a + "," + b + "]", at("2025-03-01T00:00:00Z"));
    const auto all = svc::scanAllConversations({exportFile.string()}, home.root());
    ASSERT_EQ(all.size(), 3u);
    // Returns a copy of the entry as the scan saw it. There must be one with this id, as the
    // result of find_if is used unchecked.
    const auto find = [&](const std::string& id) {
        return *std::find_if(all.begin(), all.end(), [&](const auto& c) { return c.id == id; });
    };
    // The log grows by a message and gets a later time, while the listed entry still describes the
    // shorter file.
    home.put(".claude/projects/p/c.jsonl",
             jsonl({one.c_str(), R"({"type":"assistant","message":{"content":"第二条"}})"}),
             at("2025-03-02T00:00:00Z"));
    // B moves to the front: the bytes where the scan found it now hold something else.
    home.put("e.json", "[" + b + "," + a + "," + a + "]", at("2025-03-02T00:00:00Z"));
    const auto claude = svc::loadConversation(find("claude:c"));
    ASSERT_TRUE(claude);
    ASSERT_EQ(claude->messages.size(), 2u);
    EXPECT_EQ(claude->messages[1].text, "第二条");
    // Found by its id and not by its old position, where the bytes now belong to something else.
    const auto exported = svc::loadConversation(find("chatgpt:b"));
    ASSERT_TRUE(exported);
    EXPECT_EQ(exported->title, "B");
    EXPECT_EQ(exported->messages.at(0).text, "乙");
    std::filesystem::remove(log);
    // A deleted file gives nothing; the old entry alone is not enough to build a conversation.
    EXPECT_FALSE(svc::loadConversation(find("claude:c")));
}

TEST(ScanTest, Reload)
{
    Home home;
    const Path t = home.put(".gemini/antigravity/brain/g/" + std::string(kTranscript),
                            R"({"type":"USER_INPUT","content":"gemini"})");
    // The name of the source, as shown to the user, goes along with the path and id.
    EXPECT_EQ(svc::reloadConversation(t.string(), "antigravity:g", "Antigravity")->id, "antigravity:g");
    const Path c = home.put("c.jsonl", R"({"type":"user","message":{"content":"x"}})");
    EXPECT_EQ(svc::reloadConversation(c.string(), "claude:c", "Claude Code")->id, "claude:c");
    // One file holds two conversations, so the path alone does not say which one is wanted.
    const Path e = home.put(
        "e.json",
        R"([{"id":"a","title":"A","mapping":{"n":{"message":{"author":{"role":"user"},"content":{"parts":["x"]}}}}},
                                {"id":"b","title":"B","mapping":{"n":{"message":{"author":{"role":"user"},"content":{"parts":["y"]}}}}}])");
    EXPECT_EQ(svc::reloadConversation(e.string(), "chatgpt:b", "ChatGPT 导出")->title, "B");
    // An id that the export does not hold falls back to its first conversation, so a caller who
    // needs the exact one must compare the ids.
    EXPECT_EQ(svc::reloadConversation(e.string(), "chatgpt:gone", "ChatGPT 导出")->title, "A");
    EXPECT_FALSE(svc::reloadConversation((home.root() / "gone.jsonl").string(), "claude:gone", "Claude Code"));
}

// Whatever lies on disk: fewer conversations, nothing else.
TEST(ReaderRobustnessTest, BadFilesLoopsAndSpecialFiles)
{
    Home home;
    const Path folder = home.root() / ".claude/projects";
    home.put(".claude/projects/good.jsonl", R"({"type":"user","message":{"content":"ok"}})");
    // 0xC3 opens a two-byte character, but 0x28 cannot continue it, so the line is not valid UTF-8
    // and the log gives no conversation.
    home.put(".claude/projects/bad-utf8.jsonl", "{\"type\":\"user\",\"message\":{\"content\":\"\xC3\x28\"}}\n");
    home.put(".claude/projects/truncated.jsonl", R"({"type":"user","message":{"content":"cut)");
    // 100000 open brackets would exhaust the stack of a parser that recurses without a limit. The
    // line must only be dropped, and the next one read.
    home.put(".claude/projects/deep.jsonl",
             std::string(100000, '[') + "\n" + R"({"type":"user","message":{"content":"after deep"}})");
    const Path fifo = folder / "fifo.jsonl";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // A writer waiting on the FIFO wakes only if someone opens it for reading: the readers never do.
    std::atomic<bool> woke{false};
    // No ASSERT may stand between here and the join: leaving the test with the thread still
    // joinable would end the whole program. The thread also uses woke and fifo by reference.
    std::thread writer([&] {
        const int fd = ::open(fifo.c_str(), O_WRONLY);
        woke = true;
        if (fd >= 0) {
            ::close(fd);
        }
    });
    // The folder contains itself through this link, so a walk that followed it would go round in
    // circles.
    std::filesystem::create_directory_symlink(folder, folder / "loop");
    // Has the right extension but no end, so reading it as a log would not finish.
    std::filesystem::create_symlink("/dev/zero", folder / "zero.jsonl");
    const auto found = svc::scanClaudeCodeDirectory(folder);
    std::vector<std::string> ids;
    for (const auto& c : found) {
        ids.push_back(c.id);
    }
    // Sorted because the files were made without set times, so the order of the scan is not fixed.
    std::sort(ids.begin(), ids.end());
    EXPECT_EQ(ids, (std::vector<std::string>{"claude:deep", "claude:good"}));
    // Balanced this time, so the depth is the only thing wrong with it.
    EXPECT_TRUE(svc::parseChatGPTExportJSON(home.put("deep.json", std::string(100000, '[') + std::string(100000, ']')))
                    .empty());
    EXPECT_FALSE(svc::parseMarkdownOrTextChat(fifo));
    EXPECT_FALSE(svc::parseClaudeCodeFile(fifo));
    // If a reader had opened the FIFO, the writer would need a moment to set its flag; looking at
    // once could miss that.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(woke);
    // Without a reader the writer stays blocked in open() and the join would hang. O_NONBLOCK lets
    // this open return at once, and the descriptor is closed only after the join, so the writer is
    // sure to meet it.
    const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK); // let the writer go
    writer.join();
    ::close(reader);
}

} // namespace
} // namespace tavrix
