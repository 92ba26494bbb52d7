/*
 * Builds the extraction error values and turns them into user-facing text. Each factory sets only
 * the fields its kind uses and leaves the others at their defaults, and description() chooses the
 * wording by kind from those same fields. redact() rewrites the stored body and detail in place,
 * so it has to run before description() for the secret to be masked in that text.
 */
#include "core/extraction/AIExtractionError.h"

#include "core/text/Text.h"

namespace tavrix {

AIExtractionError AIExtractionError::http(int statusCode, std::string body)
{
    AIExtractionError e;
    e.kind = Kind::httpError;
    e.statusCode = statusCode;
    e.body = std::move(body);
    return e;
}

AIExtractionError AIExtractionError::invalidEndpoint()
{
    AIExtractionError e;
    e.kind = Kind::invalidEndpoint;
    return e;
}

AIExtractionError AIExtractionError::emptyResponse()
{
    AIExtractionError e;
    e.kind = Kind::emptyResponse;
    return e;
}

AIExtractionError AIExtractionError::invalidJSON()
{
    AIExtractionError e;
    e.kind = Kind::invalidJSON;
    return e;
}

AIExtractionError AIExtractionError::transportFailure(TransportKind kind, std::string detail)
{
    AIExtractionError e;
    e.kind = Kind::transport;
    e.transportKind = kind;
    e.detail = std::move(detail);
    return e;
}

AIExtractionError AIExtractionError::malformedJSON(std::string detail)
{
    AIExtractionError e;
    e.kind = Kind::malformedJSON;
    e.detail = std::move(detail);
    return e;
}

namespace {

// An empty reason adds nothing, so no message ends in an empty pair of brackets.
std::string withReason(std::string text, const std::string& reason)
{
    if (!reason.empty()) {
        text += "（" + reason + "）";
    }
    return text;
}

std::string transportText(AIExtractionError::TransportKind kind)
{
    using K = AIExtractionError::TransportKind;
    switch (kind) {
    case K::cannotResolveHost:
        return "无法解析服务器地址，请检查 API 地址和网络连接。";
    case K::cannotConnect:
        return "无法连接到服务器，请确认服务已启动、地址和端口正确。";
    case K::timedOut:
        return "请求超时，服务器没有在规定时间内完成响应。";
    case K::tlsFailure:
        return "安全连接（TLS）失败，无法验证服务器证书或完成加密握手。";
    case K::unsupportedURL:
        return "不支持的 API 地址，请使用 http:// 或 https:// 开头的地址。";
    case K::connectionLost:
        return "与服务器的连接意外中断。";
    case K::responseTooLarge:
        return "模型返回的内容超过 16 MiB，已停止接收。";
    case K::tooManyRedirects: // model requests follow no redirects
    case K::insecureUrl:      // nor refuse plain http
    case K::other:
        return "网络请求失败。";
    }
    // Reached only by a value that is none of the enumerators.
    return "网络请求失败。";
}

} // namespace

std::string AIExtractionError::description() const
{
    switch (kind) {
    case Kind::httpError:
        // The cut applies to the message only; body keeps the whole response.
        return "API 请求失败 (HTTP " + std::to_string(statusCode) + "): " + text::graphemePrefix(body, 160);
    case Kind::invalidEndpoint:
        return "API 地址格式无效，请在设置中检查。";
    case Kind::emptyResponse:
        return "模型未返回有效内容。";
    case Kind::invalidJSON:
        return "无法解析模型返回的 JSON 提醒格式。";
    case Kind::transport:
        return withReason(transportText(transportKind), detail);
    case Kind::malformedJSON:
        return withReason("返回的内容不是有效的 JSON。", detail);
    }
    return {};
}

void AIExtractionError::redact(const std::string& secret)
{
    // An empty string matches at every position, so the loop below would insert asterisks without
    // end.
    if (secret.empty()) {
        return;
    }
    for (std::string* s : {&body, &detail}) {
        // The search resumes after the three asterisks just written. With the secret "*" and the
        // text "a*", the match at 1 gives "a***" and the search goes on from 4; from 1 it would
        // match its own replacement forever.
        for (std::size_t at = s->find(secret); at != std::string::npos; at = s->find(secret, at + 3)) {
            s->replace(at, secret.size(), "***");
        }
    }
}

} // namespace tavrix
