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
// printed in place of "{region}".
struct CaptureProgram
{
    std::string program;
    std::vector<std::string> arguments;
    std::optional<std::string> regionPicker;
};

// The capture programs the desktop may have, found on the search path: the fallback of every
// capture provider when no portal answers.
namespace ScreenCaptureService {

// gnome-screenshot, spectacle, grim + slurp, maim, scrot, ImageMagick import — in this order.
const std::vector<CaptureProgram>& knownCapturePrograms();

// Finds `program` on `searchPath` (colon separated; empty: $PATH).
std::optional<std::filesystem::path> findProgram(const std::string& program, const std::string& searchPath = {});

// The first program of `programs` found on `searchPath`, as a provider.
std::unique_ptr<CaptureProvider> firstInstalledProgram(const std::vector<CaptureProgram>& programs,
                                                       const std::string& searchPath = {});

} // namespace ScreenCaptureService

} // namespace tavrix
