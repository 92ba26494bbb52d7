/*
 * Finds the user's home and configuration folders from the environment, looked up again on every
 * call.
 */
#include "core/files/UserFolders.h"

#include <cstdlib>
#include <pwd.h>
#include <unistd.h>

namespace tavrix::files {

std::filesystem::path homeDirectory()
{
    // An empty HOME counts as unset, so the password database decides.
    if (const char* home = std::getenv("HOME"); home && *home) {
        return home;
    }
    if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir) {
        return pw->pw_dir;
    }
    return "/";
}

std::filesystem::path configHome()
{
    if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg == '/') {
        return xdg;
    }
    return homeDirectory() / ".config";
}

} // namespace tavrix::files
