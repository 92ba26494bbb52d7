/*
 * Describes an HTTP implementation as a version number and three function pointers, whose
 * signatures match the functions of HttpClient.h and of curlhttp.
 */
#pragma once

#include "core/net/HttpClient.h"

namespace tavrix::net {

// The functions of the HTTP module (libtavrix-http.so, libcurl), behind HttpClient.h.
struct HttpModuleTable
{
    static constexpr int kVersion = 3;
    int version;
    // C++ library types cross these pointers, so both sides need the same ABI and type layouts.
    bool (*isWellFormedUrl)(const std::string& url);
    HttpResult<HttpResponse> (*httpPost)(const HttpRequest& request);
    HttpResult<HttpResponse> (*httpRequest)(const HttpRequest& request);
};

inline constexpr const char* kHttpModuleName = "tavrix-http";
// The suffix repeats kVersion by hand; no compile-time check ties them.
inline constexpr const char* kHttpModuleEntry = "tavrix_http_module_v3";

namespace curlhttp {
bool isWellFormedUrl(const std::string& url);
HttpResult<HttpResponse> httpPost(const HttpRequest& request);
HttpResult<HttpResponse> httpRequest(const HttpRequest& request);
} // namespace curlhttp

} // namespace tavrix::net
