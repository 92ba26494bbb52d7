#pragma once

#include <filesystem>
#include <string>

#include "core/Result.h"

namespace tavrix {

// Start at login through the XDG autostart folder: the entry
// $XDG_CONFIG_HOME/autostart/app.tavrix.Tavrix.desktop (~/.config by default) starts the app in the
// background. Written and removed only by the login switch; an entry turned off by the desktop's
// own settings (Hidden=true) counts as off. The entry names the program in TryExec too, so that
// once the program is gone (the package removed) the desktop skips the entry instead of failing.
class XdgAutostart
{
  public:
    static constexpr const char* kFileName = "app.tavrix.Tavrix.desktop";

    // `executable`: the program the entry starts (the running one's path).
    explicit XdgAutostart(std::filesystem::path executable);

    static std::filesystem::path autostartDirectory();
    // Whether `executable` runs from a CMake build tree rather than an installed copy: its folder
    // or one of the two above it holds a CMakeCache.txt (build/app/tavrix). Such a program does
    // not turn the start at login on by itself: the entry would name a path that soon moves or
    // goes, outside any package's reach.
    static bool runsFromBuildTree(const std::filesystem::path& executable);
    std::filesystem::path entryPath() const
    {
        return autostartDirectory() / kFileName;
    }

    bool isEnabled() const;
    Result<void> setEnabled(bool enabled);
    // The entry's text.
    std::string entry() const;

  private:
    std::filesystem::path m_executable;
};

} // namespace tavrix
