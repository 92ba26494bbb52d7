/*
 * Checks the exchange with chat-completions and Gemini services: how the URL is built, which
 * headers and body are sent, which text is taken out of the answer, and which error kind and
 * description a failure gets. Where an exchange is needed, the test starts its own loopback server
 * with a fixed reply, points the settings at its port, makes the call and then reads the recorded
 * request. Clock and zone are fixed, so the system prompt built in the fixture equals the one
 * inside the request. The request timeout is state shared beyond a single test and has to be put
 * back after use.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "core/extraction/AIExtractionService.h"
#include "core/text/Base64.h"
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
namespace AI = AIExtractionService;
using K = AIExtractionError::Kind;
using T = AIExtractionError::TransportKind;

class ProviderRequests : public testing::Test
{
  protected:
    // The override is set through a free function and so outlives the fixture. Clearing it here
    // also covers a test that a failed ASSERT leaves early.
    void TearDown() override
    {
        AI::detail::setRequestTimeoutForTesting(std::nullopt);
    }

    test::FixedClock clock{at("2026-12-19T07:00:00Z")};
    // No recogniser is needed, since these calls take the JPEG bytes directly.
    ExtractionEnvironment env{&clock, [] { return *Calendar::inZone("Asia/Shanghai"); }, nullptr};
    // Must use the same instant and zone as clock and env, because the exact body comparisons
    // contain this text.
    std::string prompt = AI::buildSystemPrompt(at("2026-12-19T07:00:00Z"), *Calendar::inZone("Asia/Shanghai"));

    // Key and model name carry white space at their ends, so that the request checks also show the
    // trimming. `base` lets a test vary the path and its slashes.
    AppSettings openAI(const LoopbackHttpServer& server, std::string base = "/v1") const
    {
        AppSettings s;
        s.aiProvider = AIProviderType::openAICompatible;
        s.apiBaseURL = server.baseUrl() + base;
        s.apiKey = " sk-TESTKEY\n";
        s.modelName = " gpt-test ";
        return s;
    }
    // The slash at the end of the base must not double in the request path, which is checked as
    // "/v1beta/models/...".
    AppSettings gemini(const LoopbackHttpServer& server) const
    {
        AppSettings s;
        s.aiProvider = AIProviderType::gemini;
        s.apiBaseURL = server.baseUrl() + "/v1beta/";
        s.apiKey = "sk-TESTKEY";
        s.modelName = "gemini-test";
        return s;
    }
};

TEST_F(ProviderRequests, UrlsAreBuiltFromTheTrimmedBase)
{
    struct Case
    {
        std::string base;
        std::optional<std::string> url;
    };
    const std::vector<Case> openAICases = {
        {"https://api.example.test/v1", "https://api.example.test/v1/chat/completions"},
        {" https://api.example.test/v1/// \n", "https://api.example.test/v1/chat/completions"},
        {"https://api.example.test/v1/chat/completions", "https://api.example.test/v1/chat/completions"},
        {"https://api.example.test/v1/chat/completions//", "https://api.example.test/v1/chat/completions"},
        {"", std::nullopt},
        {"   ", std::nullopt},
        {"api.example.test/v1", std::nullopt},
        {"http://exa mple.test/v1", std::nullopt},
    };
    for (const auto& c : openAICases) {
        AppSettings s;
        s.apiBaseURL = c.base;
        EXPECT_EQ(AI::detail::openAICompatibleURL(s), c.url) << c.base;
    }

    AppSettings g;
    g.modelName = " gemini-2.0-flash ";
    // Unlike the chat-completions URL, an empty base is no error here: the public Google endpoint
    // takes its place.
    g.apiBaseURL = "";
    EXPECT_EQ(AI::detail::geminiURL(g),
              "https://generativelanguage.googleapis.com/v1beta/models/gemini-2.0-flash:generateContent");
    g.apiBaseURL = "https://proxy.example.test/v1beta//";
    EXPECT_EQ(AI::detail::geminiURL(g), "https://proxy.example.test/v1beta/models/gemini-2.0-flash:generateContent");
}

TEST_F(ProviderRequests, OpenAICompatibleTextRequestIsExact)
{
    // The content ends in a code fence mark and has to come back unchanged. Cleaning is left to
    // parseLLMJSONResponse, not to this call.
    LoopbackHttpServer server([](const auto&) { return LoopbackHttpServer::Reply{200, chatAnswer("答案 ```")}; });
    const auto answer = AI::callOpenAICompatible("明天开会", std::nullopt, openAI(server, "/v1//"), env);
    ASSERT_TRUE(answer.has_value()) << answer.error().description();
    EXPECT_EQ(*answer, "答案 ```");

    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    const auto& r = requests[0];
    EXPECT_EQ(r.method, "POST");
    EXPECT_EQ(r.target, "/v1/chat/completions");
    EXPECT_EQ(r.headers.at("content-type"), "application/json");
    EXPECT_EQ(r.headers.at("authorization"), "Bearer sk-TESTKEY");
    // With an Expect header a client may hold the body back until the server sends an interim
    // reply.
    EXPECT_EQ(r.headers.count("expect"), 0u);
    // Compared as a whole, so an additional field fails the test as well. The order of keys in an
    // object does not matter to the comparison.
    const json expected = {
        {"model", "gpt-test"},
        {"temperature", 0.1},
        {"messages",
         json::array({{{"role", "system"}, {"content", prompt}}, {{"role", "user"}, {"content", "明天开会"}}})},
    };
    EXPECT_EQ(json::parse(r.body), expected);
    EXPECT_THAT(r.body, Not(HasSubstr("\n  "))); // not pretty-printed
}

TEST_F(ProviderRequests, OpenAICompatibleImageRequestAndEmptyKey)
{
    LoopbackHttpServer server([](const auto&) { return LoopbackHttpServer::Reply{200, chatAnswer("")}; });
    AppSettings s = openAI(server, "/v1/chat/completions/");
    // Trims to nothing, and then no Authorization header is sent at all, instead of a "Bearer "
    // without a key.
    s.apiKey = "  \n ";
    // The length has to be given because the bytes contain a zero: 4 marker bytes, 12 of text and
    // 2 at the end make 18. Without it the string would stop at 16.
    const std::string jpeg("\xFF\xD8\xFF\xE0 jpeg bytes \x00\x01", 18);
    const auto answer = AI::callOpenAICompatible("看图", std::string_view(jpeg), s, env);
    ASSERT_TRUE(answer.has_value()) << answer.error().description();
    EXPECT_EQ(*answer, ""); // an empty content is an answer

    const auto r = server.requests().at(0);
    EXPECT_EQ(r.target, "/v1/chat/completions");
    EXPECT_EQ(r.headers.count("authorization"), 0u);
    const json body = json::parse(r.body);
    // With an image the content turns from a string into an array, text part first.
    const json expectedContent = json::array({
        {{"type", "text"}, {"text", "看图"}},
        {{"type", "image_url"}, {"image_url", {{"url", "data:image/jpeg;base64," + text::base64Encode(jpeg)}}}},
    });
    EXPECT_EQ(body["messages"][1]["content"], expectedContent);
    // Model, temperature and messages, nothing else.
    EXPECT_EQ(body.size(), 3u);
}

TEST_F(ProviderRequests, GeminiRequestIsExactAndKeepsTheKeyOutOfTheUrl)
{
    // The first part has no text and must be skipped. The answer is the first text found, not the
    // texts joined, so "第三段" is left out.
    LoopbackHttpServer server([](const auto&) {
        return LoopbackHttpServer::Reply{
            200,
            R"({"candidates": [{"content": {"parts": [{"inline_data": {}}, {"text": "第二段"}, {"text": "第三段"}]}}]})"};
    });
    const std::string jpeg = "JPEGDATA";
    const auto answer = AI::callGemini("截图文字", std::string_view(jpeg), gemini(server), env);
    ASSERT_TRUE(answer.has_value()) << answer.error().description();
    EXPECT_EQ(*answer, "第二段");

    const auto r = server.requests().at(0);
    EXPECT_EQ(r.method, "POST");
    // The whole target is compared, so a key added as a query parameter would fail here.
    EXPECT_EQ(r.target, "/v1beta/models/gemini-test:generateContent");
    EXPECT_EQ(r.headers.at("x-goog-api-key"), "sk-TESTKEY");
    EXPECT_EQ(r.headers.count("authorization"), 0u);
    // This request has no system message: the prompt and the user's text share one part, with a
    // heading between them. The 8 bytes "JPEGDATA" encode to 12 characters with one padding sign.
    const json expected = {
        {"contents",
         json::array({{{"role", "user"},
                       {"parts",
                        json::array({{{"text", prompt + "\n\n输入内容：\n截图文字"}},
                                     {{"inline_data", {{"mime_type", "image/jpeg"}, {"data", "SlBFR0RBVEE="}}}}})}}})},
        {"generationConfig", {{"temperature", 0.1}, {"responseMimeType", "application/json"}}},
    };
    EXPECT_EQ(json::parse(r.body), expected);
}

TEST_F(ProviderRequests, AnswersWithoutTheExpectedPath)
{
    struct Case
    {
        const char* name;
        bool gemini;
        int status;
        std::string body;
        K kind;
    };
    // A body that parses but has no string at the expected place is emptyResponse; a body that
    // does not parse is malformedJSON. Status 204 counts as success, so its empty body fails only
    // at parsing, while 500 is httpError whatever the body holds.
    const std::vector<Case> cases = {
        {"empty choices", false, 200, R"({"choices": []})", K::emptyResponse},
        {"no choices", false, 200, R"({"id": "x"})", K::emptyResponse},
        {"content not a string", false, 200, R"({"choices": [{"message": {"content": null}}]})", K::emptyResponse},
        {"message missing", false, 200, R"({"choices": [{"text": "旧格式"}]})", K::emptyResponse},
        {"top-level array", false, 200, R"([1, 2])", K::emptyResponse},
        {"not JSON", false, 200, "<html>gateway</html>", K::malformedJSON},
        {"empty body", false, 204, "", K::malformedJSON},
        {"server error", false, 500, "oops", K::httpError},
        {"empty candidates", true, 200, R"({"candidates": []})", K::emptyResponse},
        {"parts without text",
         true,
         200,
         R"({"candidates": [{"content": {"parts": [{"x": 1}, {"text": 2}]}}]})",
         K::emptyResponse},
        {"no content", true, 200, R"({"candidates": [{"finishReason": "SAFETY"}]})", K::emptyResponse},
        {"gemini not JSON", true, 200, "not json", K::malformedJSON},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new server for each case. It is destroyed at the end of the round, so the handler's
        // reference to `c` stays valid for as long as it is used.
        LoopbackHttpServer server([&](const auto&) { return LoopbackHttpServer::Reply{c.status, c.body}; });
        const auto answer = c.gemini ? AI::callGemini("x", std::nullopt, gemini(server), env)
                                     : AI::callOpenAICompatible("x", std::nullopt, openAI(server), env);
        ASSERT_FALSE(answer.has_value());
        EXPECT_EQ(answer.error().kind, c.kind) << answer.error().description();
    }
}

TEST_F(ProviderRequests, HttpErrorShowsStatusAndTheFirst160CharactersAndNeverTheKey)
{
    // These 63 bytes are followed by 145 characters of three bytes each, which gives 498, and the
    // closing two make 500. Masking shortens the key from 10 characters to 3, leaving 203, so the
    // text is still longer than the 160 shown.
    std::string body = "{\"error\": \"Incorrect API key provided: sk-TESTKEY\", \"detail\": \"";
    while (body.size() < 498) {
        body += "错";
    }
    body += "\"}";
    LoopbackHttpServer server([&](const auto&) { return LoopbackHttpServer::Reply{401, body}; });
    const auto answer = AI::callOpenAICompatible("x", std::nullopt, openAI(server), env);
    ASSERT_FALSE(answer.has_value());
    const AIExtractionError& e = answer.error();
    EXPECT_EQ(e.kind, K::httpError);
    EXPECT_EQ(e.statusCode, 401);
    const std::string description = e.description();
    EXPECT_THAT(description,
                testing::StartsWith("API 请求失败 (HTTP 401): {\"error\": \"Incorrect API key provided: ***"));
    EXPECT_THAT(description, Not(HasSubstr("TESTKEY")));
    EXPECT_THAT(e.body, Not(HasSubstr("TESTKEY")));
    // Cuts off the fixed prefix, so that only the quoted part of the body is counted.
    const std::string shown = description.substr(std::string("API 请求失败 (HTTP 401): ").size());
    // Characters, not bytes: 56 of ASCII and 104 Chinese ones. A cut at 160 bytes would fall
    // inside a character.
    EXPECT_EQ(text::graphemeCount(shown), 160u);
    EXPECT_TRUE(e.body.starts_with(shown));
}

TEST_F(ProviderRequests, TransportFailuresHaveChineseDescriptionsWithTheReason)
{
    // A port that nobody listens on: bind one, note it, close it.
    int closedPort = 0;
    {
        // The inner scope closes the server again while closedPort keeps its number.
        LoopbackHttpServer probe([](const auto&) { return LoopbackHttpServer::Reply{}; });
        closedPort = probe.port();
    }
    AppSettings refused;
    refused.aiProvider = AIProviderType::ollama;
    refused.apiBaseURL = "http://127.0.0.1:" + std::to_string(closedPort) + "/v1";
    refused.modelName = "qwen";
    const auto a = AI::callOpenAICompatible("x", std::nullopt, refused, env);
    ASSERT_FALSE(a.has_value());
    EXPECT_EQ(a.error().kind, K::transport);
    EXPECT_EQ(a.error().transportKind, T::cannotConnect);
    // MatchesRegex has to match the whole description, so a reason that is not empty must stand in
    // the full-width brackets at the end.
    EXPECT_THAT(a.error().description(), testing::MatchesRegex("无法连接到服务器.*（.+）"));

    // https to a server that speaks plain HTTP: the handshake fails, and nothing falls back to http.
    LoopbackHttpServer plain([](const auto&) { return LoopbackHttpServer::Reply{200, chatAnswer("不该收到")}; });
    AppSettings tls = refused;
    tls.apiBaseURL = "https://127.0.0.1:" + std::to_string(plain.port()) + "/v1";
    const auto t = AI::callOpenAICompatible("x", std::nullopt, tls, env);
    ASSERT_FALSE(t.has_value());
    EXPECT_EQ(t.error().transportKind, T::tlsFailure) << t.error().description();
    EXPECT_THAT(t.error().description(), testing::StartsWith("安全连接（TLS）失败"));

    // The address is well formed and only its scheme is not supported, so this is a transport
    // failure, while the blank address below is an invalidEndpoint.
    AppSettings ftp = refused;
    ftp.apiBaseURL = "ftp://127.0.0.1:" + std::to_string(closedPort);
    const auto b = AI::callOpenAICompatible("x", std::nullopt, ftp, env);
    ASSERT_FALSE(b.has_value());
    EXPECT_EQ(b.error().transportKind, T::unsupportedURL);

    AppSettings empty = refused;
    empty.apiBaseURL = " ";
    const auto c = AI::callOpenAICompatible("x", std::nullopt, empty, env);
    ASSERT_FALSE(c.has_value());
    EXPECT_EQ(c.error().kind, K::invalidEndpoint);
    EXPECT_EQ(c.error().description(), "API 地址格式无效，请在设置中检查。");

    // The model name becomes part of the Gemini path, so the space in it spoils the URL. The kind
    // is invalidEndpoint and not transport, although the base itself is fine.
    AppSettings badModel;
    badModel.apiBaseURL = "http://127.0.0.1:1/v1beta";
    badModel.modelName = "a model";
    EXPECT_EQ(AI::callGemini("x", std::nullopt, badModel, env).error().kind, K::invalidEndpoint);
}

TEST_F(ProviderRequests, SlowResetAndOversizedAnswersFail)
{
    // 300 ms against a reply that is held back for 3 seconds.
    AI::detail::setRequestTimeoutForTesting(std::chrono::milliseconds(300));
    {
        LoopbackHttpServer slow([](const auto&) {
            return LoopbackHttpServer::Reply{200, chatAnswer("迟到"), "application/json", std::chrono::seconds(3)};
        });
        const auto a = AI::callOpenAICompatible("x", std::nullopt, openAI(slow), env);
        ASSERT_FALSE(a.has_value());
        EXPECT_EQ(a.error().transportKind, T::timedOut);
        EXPECT_THAT(a.error().description(), testing::StartsWith("请求超时"));
    }
    // Cleared before the next exchanges, so that these end for their own reasons and not by the
    // short timeout, above all the large download.
    AI::detail::setRequestTimeoutForTesting(std::nullopt);
    {
        // The connection breaks without an answer, which must be told apart from one that could
        // never be opened (cannotConnect).
        LoopbackHttpServer reset([](const auto&) {
            LoopbackHttpServer::Reply r;
            r.reset = true;
            return r;
        });
        const auto a = AI::callOpenAICompatible("x", std::nullopt, openAI(reset), env);
        ASSERT_FALSE(a.has_value());
        EXPECT_EQ(a.error().kind, K::transport);
        EXPECT_EQ(a.error().transportKind, T::connectionLost) << a.error().description();
    }
    {
        // 20 << 20 is 20,971,520 bytes, 4 MiB over the limit even before the JSON around it. The
        // string is declared before the server, whose handler refers to it.
        const std::string huge = chatAnswer(std::string(20u << 20, 'x'));
        LoopbackHttpServer big([&](const auto&) { return LoopbackHttpServer::Reply{200, huge}; });
        const auto a = AI::callOpenAICompatible("x", std::nullopt, openAI(big), env);
        ASSERT_FALSE(a.has_value());
        EXPECT_EQ(a.error().transportKind, T::responseTooLarge);
        EXPECT_EQ(a.error().description(), "模型返回的内容超过 16 MiB，已停止接收。");
    }
}

} // namespace
} // namespace tavrix
