#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include <tl/expected.hpp>

namespace tavrix::net {

struct HttpRequest
{
    std::string url;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    std::chrono::milliseconds timeout{45000};
    std::size_t maxResponseBytes = std::size_t{16} << 20;
};

struct HttpResponse
{
    long statusCode = 0;
    std::string body;
};

// What went wrong below HTTP: no usable response came.
struct TransportError
{
    enum class Kind
    {
        cannotResolveHost,
        cannotConnect,
        timedOut,
        tlsFailure,
        unsupportedURL,
        connectionLost,
        responseTooLarge,
        other,
    };

    Kind kind = Kind::other;
    std::string detail; // the client's technical reason (never a secret of the request)
};

template <class T> using HttpResult = tl::expected<T, TransportError>;

// Whether `url` is an absolute URL the client can be handed at all (nothing is sent).
bool isWellFormedUrl(const std::string& url);

// One POST over libcurl: http and https only, certificates and host names verified, no
// redirects, no proxy credentials from the URL.
HttpResult<HttpResponse> httpPost(const HttpRequest& request);

} // namespace tavrix::net
