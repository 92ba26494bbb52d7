// HttpClient in front of the HTTP module, which is opened on first use.
#include "core/net/HttpClient.h"

#include "core/modules/ModuleLoader.h"
#include "core/net/HttpModuleTable.h"

namespace tavrix::net {

namespace {

Result<const HttpModuleTable*> module()
{
    return modules::loadTable<HttpModuleTable>(kHttpModuleName, kHttpModuleEntry);
}

} // namespace

bool isWellFormedUrl(const std::string& url)
{
    // Without the module the request goes on to httpPost, which says what is missing.
    const auto m = module();
    return !m || (*m)->isWellFormedUrl(url);
}

HttpResult<HttpResponse> httpPost(const HttpRequest& request)
{
    const auto m = module();
    if (!m) {
        return tl::unexpected(TransportError{TransportError::Kind::other, m.error().message});
    }
    return (*m)->httpPost(request);
}

HttpResult<HttpResponse> httpRequest(const HttpRequest& request)
{
    const auto m = module();
    if (!m) {
        return tl::unexpected(TransportError{TransportError::Kind::other, m.error().message});
    }
    return (*m)->httpRequest(request);
}

} // namespace tavrix::net
