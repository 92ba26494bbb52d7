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
    std::string method = "POST"; // any token: GET, PUT, DELETE, PROPFIND, REPORT, MKCALENDAR, ...
    std::string url;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    std::chrono::milliseconds timeout{45000};
    std::size_t maxResponseBytes = std::size_t{16} << 20;
    // Basic authentication; the password goes to libcurl only, never into a message.
    std::string userName;
    std::string password;
    // The server's certificate is verified against this PEM file instead of the system's
    // authorities (a certificate the user chose to trust); the host name is still checked.
    std::string caFile;
    // "sha256//<base64>": the server's public key must be this one (a self-signed server the
    // user trusts by its pin); the chain then need not lead to an authority, the key must match.
    std::string pinnedPublicKey;
    // Redirects followed (3xx with Location), same method and body kept for 307/308; 0: none.
    int maxRedirects = 0;
    // Plain http only to a loopback address (127.0.0.0/8, ::1, localhost); false: http anywhere.
    bool httpOnlyToLoopback = false;
};

struct HttpResponse
{
    long statusCode = 0;
    std::string body;
    // The answer's headers (of the last response when redirects were followed), names in lower
    // case, in order.
    std::vector<std::pair<std::string, std::string>> headers;
    std::string effectiveUrl; // where the answer came from after redirects

    // The first header named `name` (lower case), or nothing.
    const std::string* header(const std::string& name) const
    {
        for (const auto& [n, v] : headers) {
            if (n == name) {
                return &v;
            }
        }
        return nullptr;
    }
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
        tooManyRedirects,
        insecureUrl, // plain http to a host that is not loopback, when not allowed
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

// One request of request.method, with the same guarantees; redirects up to maxRedirects.
HttpResult<HttpResponse> httpRequest(const HttpRequest& request);

} // namespace tavrix::net
