#pragma once

#include <string>

#include "core/net/HttpClient.h"

namespace tavrix {

// Why a language-model call or its answer failed. The first four kinds are the engine's own
// errors; `transport` stands for the HTTP client's error (no usable response) and `malformedJSON`
// for the JSON reader's error (a body or answer that is not well-formed JSON). Every kind has a
// Chinese description shown to the user; none of them ever carries the API key.
struct AIExtractionError
{
    enum class Kind
    {
        httpError,
        invalidEndpoint,
        emptyResponse,
        invalidJSON,
        transport,
        malformedJSON,
    };

    // What went wrong below HTTP (only for `transport`).
    using TransportKind = net::TransportError::Kind;

    Kind kind = Kind::emptyResponse;
    int statusCode = 0; // httpError
    std::string body;   // httpError: the whole response body (UTF-8, else empty)
    TransportKind transportKind = TransportKind::other;
    std::string detail; // transport: the client's technical reason; malformedJSON: where it broke

    static AIExtractionError http(int statusCode, std::string body);
    static AIExtractionError invalidEndpoint();
    static AIExtractionError emptyResponse();
    static AIExtractionError invalidJSON();
    static AIExtractionError transportFailure(TransportKind kind, std::string detail);
    static AIExtractionError malformedJSON(std::string detail);

    // The user-facing text: "API 请求失败 (HTTP 401): …", "模型未返回有效内容。", …
    std::string description() const;

    // Replaces every occurrence of `secret` in the texts this error carries (a server may echo
    // the key back in its error body).
    void redact(const std::string& secret);

    friend bool operator==(const AIExtractionError&, const AIExtractionError&) = default;
};

} // namespace tavrix
