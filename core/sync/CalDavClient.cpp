/*
 * Carries one account's CalDAV requests over HTTP and turns each outcome into an Answer or a
 * SyncError. multistatus builds on send, which checks for cancellation, fills the request from the
 * stored account, password and options, and passes a failed transfer to transportError.
 * multistatus then insists on status 207, hands other statuses to statusError, parses the XML and
 * makes every href absolute. After construction these methods change only the request counter.
 */
#include "core/sync/CalDavClient.h"

namespace tavrix::sync {

CalDavClient::CalDavClient(SyncAccount account, std::string password, SyncOptions options)
    : m_account(std::move(account))
    , m_password(std::move(password))
    , m_options(std::move(options))
{}

SyncError transportError(const net::TransportError& e, const std::string& url)
{
    using K = net::TransportError::Kind;
    using S = SyncError::Kind;
    switch (e.kind) {
    case K::cannotResolveHost:
        return {S::cannotResolveHost, 0, url};
    case K::cannotConnect:
        return {S::cannotConnect, 0, url};
    case K::timedOut:
        return {S::timedOut, 0, url};
    case K::tlsFailure:
        return {S::tlsFailure, 0, url};
    case K::unsupportedURL:
        return {S::invalidUrl, 0, url};
    case K::connectionLost:
        return {S::connectionLost, 0, url};
    case K::responseTooLarge:
        return {S::responseTooLarge, 0, url};
    case K::tooManyRedirects:
        return {S::tooManyRedirects, 0, url};
    case K::insecureUrl:
        return {S::insecureUrl, 0, url};
    // No default label, so a compiler with switch warnings can point out a newly added Kind.
    case K::other:
        break;
    }
    // Unclassified failures count as cannotConnect, with the transport's own text preferred over
    // the URL. The status is 0 here as above, since no HTTP answer exists.
    return {S::cannotConnect, 0, e.detail.empty() ? url : e.detail};
}

std::optional<std::string> normalisedServerUrl(const std::string& typed)
{
    std::string url = typed;
    // Strips one space per pass, the end first: " a " becomes " a", then "a". The empty test must
    // come first, because back() on an empty string is undefined.
    while (!url.empty() && (url.back() == ' ' || url.front() == ' ')) {
        url = url.back() == ' ' ? url.substr(0, url.size() - 1) : url.substr(1);
    }
    if (url.empty()) {
        return std::nullopt;
    }
    if (url.find("://") == std::string::npos) {
        url = "https://" + url;
    }
    if (!url.starts_with("https://") && !url.starts_with("http://")) {
        return std::nullopt;
    }
    const std::size_t hostStart = url.find("://") + 3;
    // The search starts after "://", at index 8 for https, so the scheme's own slashes are not
    // taken for a path.
    if (url.find('/', hostStart) == std::string::npos) {
        url += "/";
    }
    if (!net::isWellFormedUrl(url)) {
        return std::nullopt;
    }
    return url;
}

std::string CalDavClient::absolute(const std::string& base, const std::string& href)
{
    if (href.starts_with("http://") || href.starts_with("https://")) {
        return href;
    }
    const std::size_t hostStart = base.find("://");
    const std::size_t pathStart = hostStart == std::string::npos ? std::string::npos : base.find('/', hostStart + 3);
    const std::string origin = pathStart == std::string::npos ? base : base.substr(0, pathStart);
    if (href.starts_with("/")) {
        return origin + href;
    }
    // Relative to the base's folder.
    const std::string folder = base.substr(0, base.rfind('/') + 1);
    return folder + href;
}

SyncResult<void> CalDavClient::checkCancelled() const
{
    // The callback is optional, and calling an empty std::function throws.
    if (m_options.cancelled && m_options.cancelled()) {
        return tl::unexpected(SyncError{SyncError::Kind::cancelled, 0, {}});
    }
    return {};
}

SyncResult<CalDavClient::Answer> CalDavClient::send(const std::string& method,
                                                    const std::string& url,
                                                    std::string body,
                                                    std::vector<std::pair<std::string, std::string>> headers,
                                                    bool followRedirects)
{
    // Checked before the counter moves, so a cancelled call is neither sent nor counted.
    if (auto c = checkCancelled(); !c) {
        return tl::unexpected(c.error());
    }
    net::HttpRequest request;
    request.method = method;
    request.url = url;
    request.headers = std::move(headers);
    request.body = std::move(body);
    request.timeout = m_options.timeout;
    request.maxResponseBytes = m_options.maxResponseBytes;
    request.userName = m_account.userName;
    request.password = m_password;
    request.httpOnlyToLoopback = true;
    request.maxRedirects = followRedirects ? m_options.maxRedirects : 0;
    // The prefix alone decides between a key pin and a PEM file, so at most one is set; an empty
    // value sets neither.
    if (m_account.trustedCertificate.starts_with("sha256//")) {
        request.pinnedPublicKey = m_account.trustedCertificate;
    } else if (!m_account.trustedCertificate.empty()) {
        request.caFile = m_account.trustedCertificate;
    }
    // Counted before the outcome is known, so failed transfers are included; redirects followed
    // within the call add nothing.
    ++m_requests;
    auto response = net::httpRequest(request);
    if (!response) {
        return tl::unexpected(transportError(response.error(), url));
    }
    Answer a;
    a.status = response->statusCode;
    a.body = std::move(response->body);
    if (const std::string* etag = response->header("etag")) {
        a.etag = *etag;
    }
    if (const std::string* location = response->header("location")) {
        a.location = *location;
    }
    // Relative hrefs depend on this address, so the requested URL stands in when none is reported.
    a.url = response->effectiveUrl.empty() ? url : response->effectiveUrl;
    return a;
}

SyncError CalDavClient::statusError(long status, const std::string& url)
{
    using S = SyncError::Kind;
    const int code = static_cast<int>(status);
    // 507 must be matched here, or the range test below would report it as a plain serverError.
    switch (status) {
    case 401:
        return {S::unauthorized, code, url};
    case 403:
        return {S::forbidden, code, url};
    case 404:
    case 410:
        return {S::calendarGone, code, url};
    case 507:
        return {S::insufficientStorage, code, url};
    default:
        break;
    }
    if (status >= 300 && status < 400) {
        // Followed only on the same host and for reads, so that the password goes nowhere else.
        return {S::redirected, code, url};
    }
    if (status >= 500) {
        return {S::serverError, code, url};
    }
    return {S::unexpectedStatus, code, url};
}

SyncResult<dav::Multistatus> CalDavClient::multistatus(const std::string& method,
                                                       const std::string& url,
                                                       const std::string& depth,
                                                       const std::string& body)
{
    auto answer = send(method,
                       url,
                       body,
                       {{"Depth", depth}, {"Content-Type", "application/xml; charset=utf-8"}},
                       /*followRedirects=*/true);
    if (!answer) {
        return tl::unexpected(answer.error());
    }
    // Even a 200 is refused: statusError turns it into unexpectedStatus with code 200.
    if (answer->status != 207) {
        return tl::unexpected(statusError(answer->status, url));
    }
    auto parsed = dav::parseMultistatus(answer->body);
    if (!parsed) {
        return tl::unexpected(SyncError{SyncError::Kind::malformedResponse, 0, url});
    }
    // Hrefs are resolved against where the answer came from.
    for (auto& r : parsed->responses) {
        r.href = absolute(answer->url, r.href);
    }
    // The move avoids copying the whole response list, as *parsed is an lvalue.
    return std::move(*parsed);
}

} // namespace tavrix::sync
