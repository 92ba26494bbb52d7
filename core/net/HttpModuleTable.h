#pragma once

#include "core/extraction/HttpClient.h"

namespace tavrix::extraction {

// The functions of the HTTP module (libtavrix-http.so, libcurl), behind HttpClient.h.
struct HttpModuleTable
{
    static constexpr int kVersion = 1;
    int version;
    bool (*isWellFormedUrl)(const std::string& url);
    tl::expected<HttpResponse, AIExtractionError> (*httpPost)(const HttpRequest& request);
};

inline constexpr const char* kHttpModuleName = "tavrix-http";
inline constexpr const char* kHttpModuleEntry = "tavrix_http_module_v1";

namespace curlhttp {
bool isWellFormedUrl(const std::string& url);
tl::expected<HttpResponse, AIExtractionError> httpPost(const HttpRequest& request);
} // namespace curlhttp

} // namespace tavrix::extraction
