#pragma once

#include "cli/AppForwarding.h"

namespace tavrix::cli {

// The session bus as a module (libtavrix-appbus.so: QtDBus), so that the command line loads Qt
// only to hand a command to the running app.
struct AppBusModuleTable
{
    static constexpr int kVersion = 2;
    int version;
    Forwarded (*forward)(const StoreRequest& request, const AppForwarding& forwarding);
};

inline constexpr const char* kAppBusModuleName = "tavrix-appbus";
inline constexpr const char* kAppBusModuleEntry = "tavrix_appbus_module_v1";

} // namespace tavrix::cli
