#pragma once

#include <filesystem>
#include <string>

#include "core/Result.h"

namespace tavrix {

// Start at login through the XDG autostart folder: the entry
// $XDG_CONFIG_HOME/autostart/app.tavrix.Tavrix.desktop (~/.config by default) starts the app in the
// background. Written and removed only by the login switch; an entry turned off by the desktop's
// own settings (Hidden=true) counts as off.
class XdgAutostart
{
  public:
    static constexpr const char* kFileName = "app.tavrix.Tavrix.desktop";

    // `executable`: the program the entry starts (the running one's path).
    explicit XdgAutostart(std::filesystem::path executable);

    static std::filesystem::path autostartDirectory();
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
