// The HTTP client on libcurl: the module libtavrix-http.so behind HttpClient.h.
#include "core/net/HttpClient.h"
#include "core/net/HttpModuleTable.h"

#include <memory>
#include <mutex>
#include <optional>
#include <string_view>

#include <curl/curl.h>

namespace tavrix::net::curlhttp {

namespace {

// curl_global_init has to run before other libcurl work. call_once makes concurrent first callers
// wait until it has finished.
void initialiseCurlOnce()
{
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct EasyDeleter
{
    void operator()(CURL* c) const
    {
        curl_easy_cleanup(c);
    }
};
struct SlistDeleter
{
    void operator()(curl_slist* l) const
    {
        curl_slist_free_all(l);
    }
};
struct UrlDeleter
{
    void operator()(CURLU* u) const
    {
        curl_url_cleanup(u);
    }
};

// Collects the body of one exchange. The overflow flag lets performOnce tell a transfer stopped
// for size from other failures.
struct Sink
{
    std::string body;
    std::size_t limit = 0;
    bool overflowed = false;
};

// libcurl treats a return value other than the count it passed as an error and ends the transfer.
// A piece that would pass the limit is dropped whole: with 8 bytes held and a limit of 10, 2 more
// fit and 3 abort. The pieces arrive already decompressed, so the limit bounds the decoded size.
size_t writeBody(char* data, size_t size, size_t count, void* user)
{
    auto* sink = static_cast<Sink*>(user);
    const size_t n = size * count;
    if (sink->body.size() + n > sink->limit) {
        sink->overflowed = true;
        return 0; // aborts the transfer
    }
    sink->body.append(data, n);
    return n;
}

// Folds libcurl's many codes into the kinds callers tell apart. A callback's abort would land in
// the default, which is why performOnce looks at the overflow flags first.
TransportError::Kind classify(CURLcode code)
{
    using K = TransportError::Kind;
    switch (code) {
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
        return K::cannotResolveHost;
    case CURLE_COULDNT_CONNECT:
        return K::cannotConnect;
    case CURLE_OPERATION_TIMEDOUT:
        return K::timedOut;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_SSL_ENGINE_NOTFOUND:
    case CURLE_SSL_ENGINE_SETFAILED:
    case CURLE_SSL_ENGINE_INITFAILED:
    case CURLE_SSL_CRL_BADFILE:
    case CURLE_SSL_SHUTDOWN_FAILED:
    case CURLE_USE_SSL_FAILED:
        return K::tlsFailure;
    case CURLE_UNSUPPORTED_PROTOCOL:
    case CURLE_URL_MALFORMAT:
        return K::unsupportedURL;
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
    case CURLE_GOT_NOTHING:
    case CURLE_PARTIAL_FILE:
    case CURLE_HTTP2:
    case CURLE_HTTP2_STREAM:
        return K::connectionLost;
    default:
        return K::other;
    }
}

} // namespace

bool isWellFormedUrl(const std::string& url)
{
    initialiseCurlOnce();
    std::unique_ptr<CURLU, UrlDeleter> parsed(curl_url());
    if (!parsed || curl_url_set(parsed.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK) {
        return false;
    }
    char* host = nullptr;
    const bool hasHost = curl_url_get(parsed.get(), CURLUPART_HOST, &host, 0) == CURLUE_OK && host && *host;
    curl_free(host);
    return hasHost;
}

namespace {

// The byte count runs over the whole exchange: it is not reset when a new response clears the
// headers, so interim responses use up the same limit.
struct HeaderSink
{
    std::vector<std::pair<std::string, std::string>> headers;
    std::size_t bytes = 0;
    std::size_t limit = 0;
    bool overflowed = false;
};

// libcurl calls this once for each complete header line, status lines and the closing blank line
// included. As in writeBody, returning 0 aborts the transfer.
size_t writeHeader(char* data, size_t size, size_t count, void* user)
{
    auto* sink = static_cast<HeaderSink*>(user);
    const size_t n = size * count;
    sink->bytes += n;
    if (sink->bytes > sink->limit) {
        sink->overflowed = true;
        return 0;
    }
    std::string_view line(data, n);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) {
        line.remove_suffix(1);
    }
    if (line.starts_with("HTTP/")) {
        sink->headers.clear(); // a new response (after a 100 or an authentication round)
        return n;
    }
    const auto colon = line.find(':');
    // The blank line that ends the headers has no colon and is skipped here.
    if (colon == std::string_view::npos) {
        return n;
    }
    std::string name(line.substr(0, colon));
    // Header names are case-insensitive; storing them in lower case lets httpRequest ask for
    // "location" however the server wrote it. Only ASCII letters change, whatever the locale.
    for (char& c : name) {
        c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
    }
    std::string_view value = line.substr(colon + 1);
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) {
        value.remove_prefix(1);
    }
    while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) {
        value.remove_suffix(1);
    }
    sink->headers.emplace_back(std::move(name), std::string(value));
    return n;
}

struct ParsedUrl
{
    std::string scheme;
    std::string host;
};

std::optional<ParsedUrl> parseUrl(const std::string& url)
{
    std::unique_ptr<CURLU, UrlDeleter> parsed(curl_url());
    if (!parsed || curl_url_set(parsed.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK) {
        return std::nullopt;
    }
    ParsedUrl out;
    char* part = nullptr;
    if (curl_url_get(parsed.get(), CURLUPART_SCHEME, &part, 0) == CURLUE_OK && part) {
        out.scheme = part;
    }
    curl_free(part);
    // Cleared so that the second curl_free does not depend on what a failed lookup leaves in the
    // pointer.
    part = nullptr;
    if (curl_url_get(parsed.get(), CURLUPART_HOST, &part, 0) == CURLUE_OK && part) {
        out.host = part;
    }
    curl_free(part);
    return out;
}

// Compares the text only and resolves no names. The bracketed form is how libcurl returns an IPv6
// host.
bool isLoopbackHost(const std::string& host)
{
    return host == "localhost" || host == "[::1]" || host == "::1" || host.starts_with("127.");
}

// `location` resolved against `base`; nothing when it does not make a URL.
std::optional<std::string> resolved(const std::string& base, const std::string& location)
{
    std::unique_ptr<CURLU, UrlDeleter> parsed(curl_url());
    if (!parsed || curl_url_set(parsed.get(), CURLUPART_URL, base.c_str(), 0) != CURLUE_OK ||
        curl_url_set(parsed.get(), CURLUPART_URL, location.c_str(), 0) != CURLUE_OK) {
        return std::nullopt;
    }
    char* url = nullptr;
    if (curl_url_get(parsed.get(), CURLUPART_URL, &url, 0) != CURLUE_OK || !url) {
        return std::nullopt;
    }
    std::string out(url);
    curl_free(url);
    return out;
}

// One exchange, no redirects followed.
HttpResult<HttpResponse> performOnce(const HttpRequest& request, const std::string& url)
{
    std::unique_ptr<CURL, EasyDeleter> easy(curl_easy_init());
    if (!easy) {
        return tl::unexpected(TransportError{TransportError::Kind::other, "无法初始化网络组件"});
    }
    CURL* c = easy.get();

    curl_slist* raw = nullptr;
    for (const auto& [name, value] : request.headers) {
        std::string line = name;
        line.append(": ").append(value);
        // The list keeps its own copy of the string, so the local line may go.
        raw = curl_slist_append(raw, line.c_str());
    }
    raw = curl_slist_append(raw, "Expect:"); // no 100-continue round trip for large bodies
    std::unique_ptr<curl_slist, SlistDeleter> headers(raw);

    // Both sinks and the error buffer are handed to libcurl by address and must outlive
    // curl_easy_perform.
    Sink sink;
    sink.limit = request.maxResponseBytes;
    HeaderSink headerSink;
    // 1 MiB for all header lines together.
    headerSink.limit = std::size_t{1} << 20;
    char errorBuffer[CURL_ERROR_SIZE] = {};

    curl_easy_setopt(c, CURLOPT_URL, url.c_str());
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
    if (request.method == "POST") {
        curl_easy_setopt(c, CURLOPT_POST, 1L);
    } else if (request.method == "GET") {
        curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
    } else {
        // This changes only the verb; a body, if there is one, is attached below.
        curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, request.method.c_str());
    }
    // A POST sets its fields even when empty, since libcurl would otherwise ask its read callback
    // for the body. A GET never sends one, and other methods do only when it is not empty.
    if (request.method != "GET" && (request.method == "POST" || !request.body.empty())) {
        // libcurl does not copy these bytes, so the request must stay alive during the transfer.
        // The explicit size lets a body contain zero bytes.
        curl_easy_setopt(c, CURLOPT_POSTFIELDS, request.body.data());
        curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
    }
    if (!request.userName.empty() || !request.password.empty()) {
        curl_easy_setopt(c, CURLOPT_HTTPAUTH, CURLAUTH_BASIC);
        curl_easy_setopt(c, CURLOPT_USERNAME, request.userName.c_str());
        curl_easy_setopt(c, CURLOPT_PASSWORD, request.password.c_str());
    }
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
    // The limit covers one exchange, not a chain of redirects: with 10 seconds and two redirects
    // followed, httpRequest may take up to 30.
    curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(request.timeout.count()));
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(request.timeout.count()));
    // Keeps libcurl from using signals for its timeouts, which does not go well with threads.
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    // httpRequest follows redirects itself, so that it can check each target before anything is
    // sent there.
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!request.caFile.empty()) {
        curl_easy_setopt(c, CURLOPT_CAINFO, request.caFile.c_str());
    }
    // Has to come after the general verification options above, because the last value set for an
    // option counts.
    if (!request.pinnedPublicKey.empty()) {
        // The pinned key stands in for the chain: it is checked whatever signed the certificate.
        curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 0L);
        curl_easy_setopt(c, CURLOPT_PINNEDPUBLICKEY, request.pinnedPublicKey.c_str());
    }
    curl_easy_setopt(c, CURLOPT_ACCEPT_ENCODING, ""); // whatever the library can decode
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &writeBody);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &sink);
    curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, &writeHeader);
    curl_easy_setopt(c, CURLOPT_HEADERDATA, &headerSink);
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errorBuffer);
    curl_easy_setopt(c, CURLOPT_USERAGENT, "Tavrix/1.0");

    const CURLcode code = curl_easy_perform(c);
    if (code != CURLE_OK) {
        // An abort from a callback reaches us as a plain write error, so the flags are what
        // identifies a response that was too large.
        if (sink.overflowed || headerSink.overflowed) {
            return tl::unexpected(TransportError{TransportError::Kind::responseTooLarge, {}});
        }
        // The buffer holds the more specific text but may stay empty; the general text for the
        // code fills in then.
        std::string reason = errorBuffer[0] ? std::string(errorBuffer) : std::string(curl_easy_strerror(code));
        while (!reason.empty() && (reason.back() == '\n' || reason.back() == ' ')) {
            reason.pop_back();
        }
        return tl::unexpected(TransportError{classify(code), std::move(reason)});
    }
    // An HTTP error status is no transport failure: a 404 gets here and is returned as a response.
    HttpResponse response;
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &response.statusCode);
    response.body = std::move(sink.body);
    response.headers = std::move(headerSink.headers);
    response.effectiveUrl = url;
    return response;
}

} // namespace

// Sends the request, then follows redirects one exchange at a time until a response is final, a
// redirect may not be followed or an error occurs. With maxRedirects 2, hops 0 and 1 may each be
// followed, and a redirect received at hop 2 gives tooManyRedirects. With 0, the redirect response
// itself is returned.
HttpResult<HttpResponse> httpRequest(const HttpRequest& request)
{
    initialiseCurlOnce();
    std::string url = request.url;
    for (int hop = 0;; ++hop) {
        const auto parsed = parseUrl(url);
        if (!parsed) {
            return tl::unexpected(TransportError{TransportError::Kind::unsupportedURL, {}});
        }
        // Inside the loop, so it holds for redirect targets as well as for the first URL, and
        // before the request is sent.
        if (request.httpOnlyToLoopback && parsed->scheme == "http" && !isLoopbackHost(parsed->host)) {
            return tl::unexpected(TransportError{TransportError::Kind::insecureUrl, parsed->host});
        }
        auto response = performOnce(request, url);
        if (!response) {
            return response;
        }
        const long status = response->statusCode;
        const bool redirect = status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
        const std::string* location = response->header("location");
        if (!redirect || !location || request.maxRedirects <= 0) {
            return response;
        }
        if (hop >= request.maxRedirects) {
            return tl::unexpected(TransportError{TransportError::Kind::tooManyRedirects, {}});
        }
        auto next = resolved(url, *location);
        const auto target = next ? parseUrl(*next) : std::nullopt;
        // Never from https down to http, and the credentials only to the same host.
        if (!target || (parsed->scheme == "https" && target->scheme != "https") || target->host != parsed->host) {
            // A target that is refused is not an error: the caller gets the redirect response as
            // it came. Going from http up to https on the same host is allowed.
            return response;
        }
        url = std::move(*next);
    }
}

// Works on a copy, since the caller's request is const. One exchange only: a redirect status comes
// back as the response.
HttpResult<HttpResponse> httpPost(const HttpRequest& request)
{
    HttpRequest post = request;
    post.method = "POST";
    post.maxRedirects = 0;
    initialiseCurlOnce();
    return performOnce(post, post.url);
}

} // namespace tavrix::net::curlhttp

namespace {

// The values are matched to the table's fields by position, so their order must follow
// HttpModuleTable. loadTable compares the version before the table is handed out.
const tavrix::net::HttpModuleTable kTable{
    tavrix::net::HttpModuleTable::kVersion,
    &tavrix::net::curlhttp::isWellFormedUrl,
    &tavrix::net::curlhttp::httpPost,
    &tavrix::net::curlhttp::httpRequest,
};

} // namespace

// C linkage keeps the name unmangled and default visibility exports it, both needed for dlsym to
// find it. The table has static storage and the loader never closes the module, so the pointer
// stays valid.
extern "C" __attribute__((visibility("default"))) const void* tavrix_http_module_v3()
{
    return &kTable;
}
