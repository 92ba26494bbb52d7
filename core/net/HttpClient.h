#pragma once

#include <chrono>
#include <string>
#include <utility>
#include <vector>

#include <tl/expected.hpp>

#include "core/extraction/AIExtractionError.h"

namespace tavrix::extraction {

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

// Whether `url` is an absolute URL the client can be handed at all (nothing is sent).
bool isWellFormedUrl(const std::string& url);

// One POST over libcurl: http and https only, certificates and host names verified, no
// redirects, no proxy credentials from the URL. A failure below HTTP is a `transport` error.
tl::expected<HttpResponse, AIExtractionError> httpPost(const HttpRequest& request);

} // namespace tavrix::extraction
