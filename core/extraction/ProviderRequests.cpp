/*
 * Sends one extraction request to a Gemini or OpenAI-compatible server and returns the model's
 * answer as text, not yet read as reminders. Each call function trims its settings, checks the URL
 * before anything is sent and shapes the body for its API. Both then go through exchange, which
 * does the shared work of headers, timeout, status check, JSON parsing and removing the key from
 * errors. The two APIs nest the answer differently, so each passes its own function for picking it
 * out. The timeout override is process-wide state read at the start of each exchange.
 */
#include <atomic>

#include "core/extraction/AIExtractionService.h"
#include "core/extraction/Environment.h"
#include "core/extraction/JsonSupport.h"
#include "core/net/HttpClient.h"

#include "core/model/AIModelPreset.h"
#include "core/text/Base64.h"
#include "core/text/Text.h"

namespace tavrix::AIExtractionService {

namespace {

using extraction::child;
using nlohmann::json;

// Zero means no override. It is atomic so that it can be set while another thread is starting a
// request.
std::atomic<long long> g_timeoutOverrideMs{0};

std::chrono::milliseconds requestTimeout()
{
    const long long ms = g_timeoutOverrideMs.load();
    // Zero and negative overrides both give kRequestTimeout.
    return ms > 0 ? std::chrono::milliseconds(ms) : std::chrono::milliseconds(kRequestTimeout);
}

std::string withoutTrailingSlashes(std::string s)
{
    // Removes the whole run of slashes, so "v1//" becomes "v1" and a path can be appended with
    // exactly one.
    while (!s.empty() && s.back() == '/') {
        s.pop_back();
    }
    return s;
}

std::string dumpCompact(const json& body)
{
    // Input text that is not valid UTF-8 (a damaged transcript) is sent with U+FFFD, not refused.
    return body.dump(-1, ' ', false, json::error_handler_t::replace);
}

// Gives null for a null pointer, a non-array or an empty array. One element that is not an object
// rejects the whole array, even when the first element is fine. The pointer refers into the parsed
// document and lives no longer than it.
const json* firstObject(const json* array)
{
    if (!array || !array->is_array() || array->empty() ||
        !std::all_of(array->begin(), array->end(), [](const json& e) { return e.is_object(); })) {
        return nullptr;
    }
    return &array->front();
}

// Posts `body` to `url` (with the key in `keyHeader` when there is one), reads the answer out of
// a 2xx body with `answerOf`, and keeps the key out of every error text: servers echo it back.
ModelResult<std::string> exchange(const std::string& url,
                                  const char* keyHeader,
                                  const std::string& keyValue,
                                  const std::string& key,
                                  const json& body,
                                  ModelResult<std::string> (*answerOf)(const json&))
{
    net::HttpRequest request;
    request.url = url;
    request.headers.emplace_back("Content-Type", "application/json");
    // A server without a key, such as a local one, gets no key header at all rather than an empty
    // one.
    if (!key.empty()) {
        request.headers.emplace_back(keyHeader, keyValue);
    }
    request.body = dumpCompact(body);
    request.timeout = requestTimeout();
    request.maxResponseBytes = kMaxAnswerBytes;

    // The lambda gathers transport, status, JSON and missing-answer failures into one value, so
    // that the redaction after it covers them all. A new early return belongs inside it.
    ModelResult<std::string> answer = [&]() -> ModelResult<std::string> {
        auto response = net::httpPost(request);
        if (!response) {
            return tl::unexpected(
                AIExtractionError::transportFailure(response.error().kind, std::move(response.error().detail)));
        }
        // Only 200 to 299 count as success; a redirect status that arrives here is an error like a
        // 404 or 500.
        if (response->statusCode < 200 || response->statusCode > 299) {
            // A body that is not valid UTF-8 is left out of the error, but its status code is
            // still reported.
            std::string text = text::isValidUtf8(response->body) ? std::move(response->body) : std::string();
            return tl::unexpected(AIExtractionError::http(static_cast<int>(response->statusCode), std::move(text)));
        }
        auto parsed = extraction::parseStrictJson(response->body);
        if (!parsed) {
            return tl::unexpected(std::move(parsed.error()));
        }
        return answerOf(*parsed);
    }();
    if (!answer) {
        // The bare key is redacted, not keyValue, so it is also found where a server repeats it
        // without the "Bearer " prefix.
        answer.error().redact(key);
    }
    return answer;
}

// choices[0].message.content
ModelResult<std::string> chatCompletionAnswer(const json& root)
{
    const json* value = child(child(firstObject(child(&root, "choices")), "message"), "content");
    // A content that is null or a list of parts is not a string and is reported as an empty
    // response.
    if (!value || !value->is_string()) {
        return tl::unexpected(AIExtractionError::emptyResponse());
    }
    return value->get<std::string>();
}

// The first string "text" of candidates[0].content.parts.
ModelResult<std::string> generateContentAnswer(const json& root)
{
    const json* parts = child(child(firstObject(child(&root, "candidates")), "content"), "parts");
    // Every part must be an object, although only one is used. For parts [{"inline_data": {}},
    // {"text": "a"}, {"text": "b"}] the loop below returns "a"; an empty list passes this check
    // and ends as an empty response.
    if (!parts || !parts->is_array() ||
        !std::all_of(parts->begin(), parts->end(), [](const json& p) { return p.is_object(); })) {
        return tl::unexpected(AIExtractionError::emptyResponse());
    }
    for (const json& part : *parts) {
        if (const json* t = child(&part, "text"); t && t->is_string()) {
            return t->get<std::string>();
        }
    }
    return tl::unexpected(AIExtractionError::emptyResponse());
}

} // namespace

namespace detail {
std::optional<std::string> openAICompatibleURL(const AppSettings& settings)
{
    // Trimming comes first, because a space after the last slash would keep that slash from being
    // stripped.
    const std::string base = withoutTrailingSlashes(text::trim(settings.apiBaseURL));
    constexpr std::string_view kPath = "/chat/completions";
    // A setting that already holds the full endpoint is kept: "v1" and "v1/chat/completions/" both
    // end as "v1/chat/completions".
    std::string url = base.ends_with(kPath) ? base : base + std::string(kPath);
    return net::isWellFormedUrl(url) ? std::optional(std::move(url)) : std::nullopt;
}

std::optional<std::string> geminiURL(const AppSettings& settings)
{
    std::string base = text::trim(settings.apiBaseURL);
    // The setting is trimmed before this test, so one made of spaces alone also selects the
    // default address.
    if (base.empty()) {
        base = std::string(kGeminiBaseURL);
    }
    // The key goes in a header, never into the URL: URLs end up in proxy, server and error logs.
    std::string url =
        withoutTrailingSlashes(std::move(base)) + "/models/" + text::trim(settings.modelName) + ":generateContent";
    return net::isWellFormedUrl(url) ? std::optional(std::move(url)) : std::nullopt;
}

void setRequestTimeoutForTesting(std::optional<std::chrono::milliseconds> timeout)
{
    // An empty optional stores zero and so restores the normal timeout. The override stays for
    // every later request until it is changed.
    g_timeoutOverrideMs.store(timeout ? timeout->count() : 0);
}
} // namespace detail

ModelResult<std::string> callOpenAICompatible(std::string_view text,
                                              std::optional<std::string_view> imageJPEG,
                                              const AppSettings& settings,
                                              const ExtractionEnvironment& env)
{
    // Trimmed once here, so the key in the header and the key redacted from errors are the same
    // string.
    const std::string key = text::trim(settings.apiKey);
    const auto url = detail::openAICompatibleURL(settings);
    if (!url) {
        return tl::unexpected(AIExtractionError::invalidEndpoint());
    }

    json content;
    if (imageJPEG) {
        // nlohmann reads a braced list of pairs that start with a string as an object, so lists
        // that must stay arrays are spelled json::array.
        content = json::array({
            {{"type", "text"}, {"text", text}},
            {{"type", "image_url"},
             {"image_url", {{"url", "data:image/jpeg;base64," + text::base64Encode(*imageJPEG)}}}},
        });
    } else {
        // Without a picture the content is a plain string rather than a list holding one text
        // part.
        content = text;
    }
    const json body = {
        {"model", text::trim(settings.modelName)},
        {"temperature", 0.1},
        {"messages",
         json::array({
             {{"role", "system"}, {"content", buildSystemPrompt(nowOf(env), calendarOf(env))}},
             {{"role", "user"}, {"content", std::move(content)}},
         })},
    };

    return exchange(*url, "Authorization", "Bearer " + key, key, body, &chatCompletionAnswer);
}

ModelResult<std::string> callGemini(std::string_view text,
                                    std::optional<std::string_view> imageJPEG,
                                    const AppSettings& settings,
                                    const ExtractionEnvironment& env)
{
    const std::string key = text::trim(settings.apiKey);
    const auto url = detail::geminiURL(settings);
    if (!url) {
        return tl::unexpected(AIExtractionError::invalidEndpoint());
    }

    // This body has no system message: instructions and input share one text part, with a heading
    // line to separate them.
    std::string instructions = buildSystemPrompt(nowOf(env), calendarOf(env));
    instructions += "\n\n输入内容：\n";
    instructions += text;
    json parts = json::array({{{"text", std::move(instructions)}}});
    if (imageJPEG) {
        // The picture follows the text as a second part, as bare base64 without the "data:" prefix
        // the other API needs.
        parts.push_back({{"inline_data", {{"mime_type", "image/jpeg"}, {"data", text::base64Encode(*imageJPEG)}}}});
    }
    const json body = {
        {"contents", json::array({{{"role", "user"}, {"parts", std::move(parts)}}})},
        {"generationConfig", {{"temperature", 0.1}, {"responseMimeType", "application/json"}}},
    };

    // This header takes the key without a prefix, so the value sent and the text to redact are
    // equal.
    return exchange(*url, "x-goog-api-key", key, key, body, &generateContentAnswer);
}

} // namespace tavrix::AIExtractionService
