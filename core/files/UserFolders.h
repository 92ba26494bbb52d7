#pragma once

#include <filesystem>

namespace tavrix::files {

// The user's home folder: $HOME, else the password database's entry, else "/".
std::filesystem::path homeDirectory();

// $XDG_CONFIG_HOME (an absolute one; a relative value is invalid and ignored), else ~/.config.
std::filesystem::path configHome();

} // namespace tavrix::files
