/*
 * Runs the extraction of texts, images and conversations against a loopback HTTP server that plays
 * the model, and checks the drafts, engine label, raw text and warning that come back. A test
 * chooses the reply with answerWith, calls the service with settings whose base URL leads to that
 * server, and then reads the recorded requests. For offline and fallback results the expected
 * titles come from the offline parser, run on the same text at the same fixed time. The request
 * log grows during a test, so the order of calls matters: userContent fits only while exactly one
 * request has been made, and later checks look at the last one.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "core/conversations/LocalAIConversation.h"
#include "core/extraction/AIExtractionService.h"
#include "core/parser/LocalReminderParser.h"
#include "core/text/Text.h"
#include "tests/core/extraction/ModelAnswers.h"
#include "tests/support/LoopbackHttpServer.h"
#include "tests/support/TestSupport.h"

namespace tavrix {
namespace {

using nlohmann::json;
using test::at;
using test::chatAnswer;
using test::LoopbackHttpServer;
using testing::HasSubstr;
using testing::Not;
using testing::StartsWith;
namespace AI = AIExtractionService;

// 07:00Z is 15:00 in Shanghai, the zone of the fixture's calendar, so "明天" in the test texts means
// 20 December.
constexpr const char* kNow = "2026-12-19T07:00:00Z";
// 15:00+08:00 is the instant 07:00Z, the form in which the parsed due date is checked below.
constexpr const char* kOneReminder =
    R"({"reminders": [{"title": "开测试会议", "dueDate": "2026-12-20T15:00:00+08:00"}]})";
// The description of the model error follows this prefix directly, so the tests match it with
// StartsWith.
const std::string kWarning = "AI 接口调用失败，已自动切换本地离线提取：";

// Ignores the image bytes, so a string such as "PNG" will do as an image. An empty `text` means
// that nothing was recognised, an empty `jpeg` that the conversion failed.
class FakeRecognizer final : public ImageTextRecognizer
{
  public:
    std::optional<std::string> text;
    std::optional<std::string> jpeg = std::string("JPEG");
    // Kept per call, so that a test can check the conversion parameters and also that no
    // conversion was asked for.
    std::vector<std::pair<int, double>> jpegCalls;

    std::optional<std::string> recognizeText(std::string_view) override
    {
        return text;
    }
    std::optional<std::string> jpegData(std::string_view, int maxDimension, double quality) override
    {
        jpegCalls.emplace_back(maxDimension, quality);
        return jpeg;
    }
};

// The model that answers every request with `content`, and what it was asked.
class Extraction : public testing::Test
{
  protected:
    // Stays in force until the next call. With status 200 the content is wrapped in the provider's
    // answer format; with another status it is sent bare, as the error body.
    void answerWith(std::string content, int status = 200)
    {
        m_content = std::move(content);
        m_status = status;
    }
    // The provider decides the base path, the key and the model name. The space at the end of
    // "gpt-test " has to show up in engine labels but not in the Gemini URL.
    AppSettings settings(AIProviderType provider = AIProviderType::openAICompatible) const
    {
        AppSettings s;
        s.aiProvider = provider;
        s.apiBaseURL = server.baseUrl() + (provider == AIProviderType::gemini ? "/v1beta" : "/v1");
        s.apiKey = provider == AIProviderType::ollama ? "" : "sk-TESTKEY";
        s.modelName = provider == AIProviderType::ollama ? "qwen2.5" : "gpt-test ";
        s.defaultReminderHour = 10;
        return s;
    }
    // The user content of the one request the model got.
    json userContent() const
    {
        // Message 0 is the system prompt, hence index 1. This fits the chat-completions body only.
        // ASSERT cannot be used in a function that returns a value, so a wrong count is recorded
        // and the code goes on; with no request at all the result is a null json.
        const auto requests = server.requests();
        EXPECT_EQ(requests.size(), 1u);
        return requests.empty() ? json() : json::parse(requests.back().body)["messages"][1]["content"];
    }
    // The hour 10 repeats defaultReminderHour from settings(), and time and zone repeat those in
    // env. They have to change together, or the expectation no longer describes the same parse.
    std::vector<DraftReminder> offline(const std::string& text, const ReminderSource& source) const
    {
        return LocalReminderParser::extractReminders(text, source, at(kNow), 10, calendar);
    }
    // Reduces drafts to their titles, in order, so that two separate parses can be compared
    // without their other fields.
    static std::vector<std::string> titles(const std::vector<DraftReminder>& drafts)
    {
        std::vector<std::string> out;
        for (const auto& d : drafts) {
            out.push_back(d.title);
        }
        return out;
    }

    std::string m_content = R"({"reminders": []})";
    int m_status = 200;
    // The handler reads m_content and m_status when a request arrives, which is why answerWith
    // works after the server has started. Both are declared before the server, so they are
    // constructed earlier and destroyed later than the handler that uses them. The request path
    // alone decides which answer format is used.
    LoopbackHttpServer server{[this](const LoopbackHttpServer::Request& r) {
        const bool isGemini = r.target.find(":generateContent") != std::string::npos;
        const std::string body = isGemini ? test::geminiAnswer(m_content) : chatAnswer(m_content);
        return LoopbackHttpServer::Reply{m_status, m_status == 200 ? body : m_content};
    }};
    Calendar calendar = *Calendar::inZone("Asia/Shanghai");
    test::FixedClock clock{at(kNow)};
    FakeRecognizer recognizer;
    // Holds pointers to clock and recognizer, so both must be declared before it and outlive it.
    ExtractionEnvironment env{&clock, [] { return *Calendar::inZone("Asia/Shanghai"); }, &recognizer};
};

TEST_F(Extraction, BlankTextNeedsNoEngine)
{
    // The settings name an online provider, so the empty request log shows that blank text is
    // turned away before a provider is called.
    const auto r = AI::extractFromText(" \n\t \n", ReminderSource::chatText(), settings(), env);
    EXPECT_EQ(r, (ExtractionResult{{}, "", "无内容", std::nullopt}));
    EXPECT_TRUE(server.requests().empty());
}

TEST_F(Extraction, TextOffline)
{
    AppSettings s = settings();
    s.aiProvider = AIProviderType::offlineOnly;
    const std::string text = "明天下午3点开会\n记得买牛奶";
    // The spaces in front and the newline at the end must be gone from rawText, while the newline
    // between the two lines stays.
    const auto r = AI::extractFromText("  " + text + "\n", ReminderSource::chatText(), s, env);
    EXPECT_EQ(r.engineLabel, "本地离线智能解析");
    EXPECT_EQ(r.rawText, text);
    EXPECT_EQ(r.warningMessage, std::nullopt);
    EXPECT_EQ(titles(r.drafts), titles(offline(text, ReminderSource::chatText())));
    // Without this, two empty title lists would pass the comparison above.
    EXPECT_FALSE(r.drafts.empty());
    EXPECT_TRUE(server.requests().empty());
}

TEST_F(Extraction, TextThroughEachProvider)
{
    answerWith(kOneReminder);
    const ReminderSource source = ReminderSource::chatText("群聊");
    const auto openai = AI::extractFromText("明天下午3点开测试会议", source, settings(), env);
    EXPECT_EQ(openai.engineLabel, "OpenAI 兼容 (gpt-test )"); // the model name as stored
    EXPECT_EQ(openai.warningMessage, std::nullopt);
    ASSERT_EQ(openai.drafts.size(), 1u);
    EXPECT_EQ(openai.drafts[0].title, "开测试会议");
    EXPECT_EQ(openai.drafts[0].dueDate, at("2026-12-20T07:00:00Z"));
    EXPECT_EQ(openai.drafts[0].source, source);

    // From here on the log holds more than one request, so the checks use back().
    const auto ollama = AI::extractFromText("明天", source, settings(AIProviderType::ollama), env);
    EXPECT_EQ(ollama.engineLabel, "Ollama 本地 (qwen2.5)");
    EXPECT_EQ(server.requests().back().target, "/v1/chat/completions");

    // The same stored name "gpt-test " keeps its space in the label and loses it in the request
    // path.
    const auto gemini = AI::extractFromText("明天", source, settings(AIProviderType::gemini), env);
    EXPECT_EQ(gemini.engineLabel, "Gemini (gpt-test )");
    EXPECT_EQ(gemini.drafts.size(), 1u);
    EXPECT_EQ(server.requests().back().target, "/v1beta/models/gpt-test:generateContent");

    // An empty list is a valid answer: it gives no drafts and no warning, and the label stays that
    // of the model instead of the fallback.
    answerWith(R"({"reminders": []})");
    const auto none = AI::extractFromText("随便聊聊", source, settings(), env);
    EXPECT_TRUE(none.drafts.empty());
    EXPECT_EQ(none.engineLabel, "OpenAI 兼容 (gpt-test )");
    EXPECT_EQ(none.warningMessage, std::nullopt);
}

TEST_F(Extraction, TextFallsBackOnAnyModelFailure)
{
    const std::string text = "明天下午3点开会";
    struct Case
    {
        const char* name;
        std::string content;
        int status;
        std::string warningTail;
    };
    // One failure for each stage: content that does not parse, JSON without the expected key, and
    // an HTTP error. The last body repeats the key from settings(), so "quota exceeded for
    // sk-TESTKEY" must reach the user as "quota exceeded for ***".
    const std::vector<Case> cases = {
        {"not JSON", "抱歉，我无法完成。", 200, "返回的内容不是有效的 JSON。"},
        {"wrong shape", R"({"items": []})", 200, "无法解析模型返回的 JSON 提醒格式。"},
        {"http error", "quota exceeded for sk-TESTKEY", 429, "API 请求失败 (HTTP 429): quota exceeded for ***"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        answerWith(c.content, c.status);
        const auto r = AI::extractFromText(text, ReminderSource::chatText(), settings(), env);
        EXPECT_EQ(r.engineLabel, "本地离线智能解析（兜底）");
        ASSERT_TRUE(r.warningMessage.has_value());
        // A prefix match, because a syntax error adds the parser's detail in brackets after the
        // sentence.
        EXPECT_THAT(*r.warningMessage, StartsWith(kWarning + c.warningTail));
        EXPECT_THAT(*r.warningMessage, Not(HasSubstr("TESTKEY")));
        EXPECT_EQ(titles(r.drafts), titles(offline(text, ReminderSource::chatText())));
        EXPECT_EQ(r.rawText, text);
    }
}

TEST_F(Extraction, ImageWithAVisionModel)
{
    answerWith(kOneReminder);
    recognizer.text = "周五交报告";
    const auto withText = AI::extractFromImage("PNG", std::string("会议.png"), settings(), env);
    EXPECT_EQ(withText.engineLabel, "OpenAI 兼容 视觉模型 (gpt-test )");
    EXPECT_EQ(withText.rawText, "周五交报告");
    ASSERT_EQ(withText.drafts.size(), 1u);
    EXPECT_EQ(withText.drafts[0].source, ReminderSource::screenshot("会议.png"));
    // One conversion, with a largest dimension of 1600 and a quality of 0.78.
    EXPECT_EQ(recognizer.jpegCalls, (std::vector<std::pair<int, double>>{{1600, 0.78}}));
    const json content = userContent();
    // The recognised text follows the instruction after a newline, in the first part; the picture
    // is the second part.
    EXPECT_EQ(content[0]["text"], "以下是图片及辅助 OCR 文字，请以图片内容为准提取所有待办/提醒事项：\n周五交报告");
    // The fake's four bytes "JPEG" encode as "SlBF" for the first three and "Rw==" for the last.
    EXPECT_EQ(content[1]["image_url"]["url"], "data:image/jpeg;base64,SlBFRw==");
}

TEST_F(Extraction, ImageWithoutRecognisedText)
{
    answerWith(kOneReminder);
    // With no recognised text the instruction changes to one that speaks of the image alone, and
    // rawText is empty instead of missing.
    recognizer.text.reset();
    const auto r = AI::extractFromImage("PNG", std::nullopt, settings(), env);
    EXPECT_EQ(r.rawText, "");
    EXPECT_EQ(userContent()[0]["text"], "请查看图片内容，提取其中所有需要提醒或跟进的待办事项。");
    ASSERT_EQ(r.drafts.size(), 1u);
    EXPECT_EQ(r.drafts[0].source.label, "截图识别");
}

TEST_F(Extraction, ImageWithATextOnlyModel)
{
    answerWith(kOneReminder);
    AppSettings s = settings();
    s.modelSupportsVision = false;
    recognizer.text = "周五交报告";
    const auto r = AI::extractFromImage("PNG", std::nullopt, s, env);
    EXPECT_EQ(r.engineLabel, "本地 OCR + OpenAI 兼容 (gpt-test )");
    // Without an image the content is a plain string, not an array of parts.
    EXPECT_EQ(userContent(), "周五交报告");
    EXPECT_TRUE(recognizer.jpegCalls.empty());

    // Even with nothing recognised the request is sent, with an empty string as content. It is the
    // second request, so userContent() would fail here.
    recognizer.text.reset();
    AI::extractFromImage("PNG", std::nullopt, s, env);
    EXPECT_EQ(json::parse(server.requests().back().body)["messages"][1]["content"], "");

    // No JPEG could be made: the vision model gets the text instead.
    s.modelSupportsVision = true;
    recognizer.text = "周五交报告";
    recognizer.jpeg.reset();
    const auto noJpeg = AI::extractFromImage("PNG", std::nullopt, s, env);
    EXPECT_EQ(noJpeg.engineLabel, "本地 OCR + OpenAI 兼容 (gpt-test )");
    EXPECT_EQ(json::parse(server.requests().back().body)["messages"][1]["content"], "周五交报告");
}

TEST_F(Extraction, ImageOfflineAndFallback)
{
    recognizer.text = "明天上午10点交报告";
    AppSettings s = settings();
    s.aiProvider = AIProviderType::offlineOnly;
    const auto offlineResult = AI::extractFromImage("PNG", std::nullopt, s, env);
    EXPECT_EQ(offlineResult.engineLabel, "本地 OCR + 离线智能解析");
    EXPECT_EQ(titles(offlineResult.drafts), titles(offline("明天上午10点交报告", ReminderSource::screenshot())));
    // Has to come before the second half, which does send a request.
    EXPECT_TRUE(server.requests().empty());

    answerWith("not json");
    const auto fallback = AI::extractFromImage("PNG", std::string("a.png"), settings(), env);
    EXPECT_EQ(fallback.engineLabel, "本地 OCR（离线兜底）");
    EXPECT_THAT(fallback.warningMessage.value_or(""), StartsWith(kWarning));
    ASSERT_FALSE(fallback.drafts.empty());
    // The fallback drafts keep the screenshot's file name as their source.
    EXPECT_EQ(fallback.drafts[0].source, ReminderSource::screenshot("a.png"));

    // No recogniser at all: nothing recognised, and the offline parser gets nothing to read.
    ExtractionEnvironment bare = env;
    bare.recognizer = nullptr;
    const auto blind = AI::extractFromImage("PNG", std::nullopt, s, bare);
    EXPECT_EQ(blind.rawText, "");
    EXPECT_TRUE(blind.drafts.empty());
}

TEST_F(Extraction, ConversationUsesTheCutTranscriptAndItsSource)
{
    LocalAIConversation c;
    c.id = "claude:abc";
    c.title = "发布计划";
    c.sourceApp = AIChatSourceApp::claudeCode;
    // Filler of 15,707 characters in messages 0 to 38, well over the limit of 9000, so that the
    // transcript has to be cut.
    for (int i = 0; i < 40; ++i) {
        AIChatMessage m;
        m.role = i % 2 == 0 ? "user" : "assistant";
        m.text = std::to_string(i) + " " + std::string(400, i % 2 == 0 ? 'u' : 'a');
        c.messages.push_back(m);
    }
    c.messages.back().text = "明天下午3点发布";
    // A separate field that does not follow the vector, so it is set once all messages are in.
    c.messageCount = static_cast<int>(c.messages.size());
    answerWith(kOneReminder);
    const auto r = AI::extractFromConversation(c, settings(), env);
    // The limit must equal the one the service uses; otherwise the comparison with the sent
    // content fails.
    const std::string transcript = c.formattedTranscriptForExtraction(9000);
    // The limit counts graphemes, not bytes. The next check compares with a practically unlimited
    // transcript, to show that something was cut.
    EXPECT_LE(text::graphemeCount(transcript), 9000u);
    EXPECT_LT(transcript.size(), c.formattedTranscriptForExtraction(1000000).size());
    EXPECT_EQ(userContent(), transcript);
    EXPECT_EQ(r.rawText, transcript);
    ASSERT_EQ(r.drafts.size(), 1u);
    EXPECT_EQ(r.drafts[0].source,
              ReminderSource::aiConversation(
                  std::string(displayName(AIChatSourceApp::claudeCode)), "发布计划", "claude:abc"));
}

TEST_F(Extraction, ConnectionTest)
{
    AppSettings s = settings();
    s.aiProvider = AIProviderType::offlineOnly;
    EXPECT_EQ(AI::testConnection(s, env), "当前为纯本地离线模式（本地 OCR + 本地中文解析），无需联网即可使用。");
    EXPECT_TRUE(server.requests().empty());

    answerWith(kOneReminder);
    EXPECT_EQ(AI::testConnection(settings(), env), "连接成功！模型「gpt-test 」测试提取了 1 条示例提醒。");
    // The offline call above sent nothing, so this is still the only request.
    EXPECT_EQ(userContent(), "明天下午3点开测试会议，记得准备PPT");

    // "{}" is valid JSON without a reminders key. The connection test returns the error itself
    // instead of falling back to the offline parser.
    answerWith("{}");
    const auto failed = AI::testConnection(settings(), env);
    ASSERT_FALSE(failed.has_value());
    EXPECT_EQ(failed.error().kind, AIExtractionError::Kind::invalidJSON);
}

} // namespace
} // namespace tavrix
