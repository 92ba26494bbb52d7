#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/capture/CaptureProvider.h"

namespace tavrix {

// A capture program run directly (no shell): `arguments` with "{file}" replaced by the output
// path. A program with a `regionPicker` (grim with slurp) first runs the picker and passes what it
// printed in place of "{region}". An `x11Only` program cannot see a Wayland session's screen.
struct CaptureProgram
{
    std::string program;
    std::vector<std::string> arguments;
    std::optional<std::string> regionPicker;
    bool x11Only = false;
};

// The capture programs the desktop may have, found on the search path: the fallback of every
// capture provider when no portal answers.
namespace ScreenCaptureService {

// gnome-screenshot, spectacle, grim + slurp, maim, scrot, ImageMagick import — in this order.
const std::vector<CaptureProgram>& knownCapturePrograms();

// Finds `program` on `searchPath` (colon separated; empty: $PATH).
std::optional<std::filesystem::path> findProgram(const std::string& program, const std::string& searchPath = {});

// The session is a Wayland one (XDG_SESSION_TYPE, else WAYLAND_DISPLAY).
bool isWaylandSession();

// The first program of `programs` found on `searchPath`, as a provider; in a Wayland session
// none that is `x11Only`.
std::unique_ptr<CaptureProvider> firstInstalledProgram(const std::vector<CaptureProgram>& programs,
                                                       const std::string& searchPath = {},
                                                       bool waylandSession = false);

} // namespace ScreenCaptureService

} // namespace tavrix
