#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/net/HttpClient.h"
#include "core/sync/CalDavSync.h"
#include "core/sync/DavXml.h"

namespace tavrix::sync {

// The HTTP exchanges of CalDAV for one account: authentication, the trusted certificate,
// timeouts, size caps, and each failure turned into a SyncError. Counts its requests.
class CalDavClient
{
  public:
    CalDavClient(SyncAccount account, std::string password, SyncOptions options);

    struct Answer
    {
        long status = 0;
        std::string body;
        std::string etag;     // the ETag header, "" without one
        std::string location; // the Location header
        std::string url;      // where it came from after redirects
    };

    // One request; a transport failure or a refused URL is an error, every status an answer.
    SyncResult<Answer> send(const std::string& method,
                            const std::string& url,
                            std::string body = {},
                            std::vector<std::pair<std::string, std::string>> headers = {},
                            bool followRedirects = false);

    // PROPFIND/REPORT that must answer 207 with a multistatus; other statuses are errors
    // (statusError) with `url` as the detail.
    SyncResult<dav::Multistatus>
    multistatus(const std::string& method, const std::string& url, const std::string& depth, const std::string& body);

    // The error for an HTTP status that is not the one wanted.
    static SyncError statusError(long status, const std::string& url);

    // `href` (absolute, or a path on the server of `base`) as an absolute URL.
    static std::string absolute(const std::string& base, const std::string& href);

    int requests() const
    {
        return m_requests;
    }
    SyncResult<void> checkCancelled() const;

  private:
    SyncAccount m_account;
    std::string m_password;
    SyncOptions m_options;
    int m_requests = 0;
};

// A transport failure as a sync error.
SyncError transportError(const net::TransportError& e, const std::string& url);

// The server URL as typed, made a URL: a bare name becomes https://name/; nothing when it is not
// http(s) at all.
std::optional<std::string> normalisedServerUrl(const std::string& typed);

} // namespace tavrix::sync
