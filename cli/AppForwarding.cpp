#include "cli/AppForwarding.h"

#include "cli/AppBusModuleTable.h"
#include "core/modules/ModuleLoader.h"

namespace tavrix::cli {

Forwarded forwardToApp(const StoreRequest& request, const AppForwarding& forwarding)
{
    // Built without the app there is no module, and no app to answer.
    const auto table = modules::loadTable<AppBusModuleTable>(kAppBusModuleName, kAppBusModuleEntry);
    if (!table) {
        return {};
    }
    return (*table)->forward(request, forwarding);
}

} // namespace tavrix::cli
