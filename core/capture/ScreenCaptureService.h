#pragma once

#include <filesystem>
#include <functional>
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

// The interactive screen capture of the import window: the XDG portal when one answers, else the
// first installed capture program. Blocks the calling thread for as long as the user takes; run it
// off the UI thread. Two captures at once use two files.
namespace ScreenCaptureService {

// gnome-screenshot, spectacle, grim + slurp, maim, scrot, ImageMagick import — in this order.
const std::vector<CaptureProgram>& knownCapturePrograms();

// Finds `program` on `searchPath` (colon separated; empty: $PATH).
std::optional<std::filesystem::path> findProgram(const std::string& program, const std::string& searchPath = {});

// The first program of `programs` found on `searchPath`, as a provider.
std::unique_ptr<CaptureProvider> firstInstalledProgram(const std::vector<CaptureProgram>& programs,
                                                       const std::string& searchPath = {});

// A fresh "tavrix-capture-<uuid>.png" in `directory` (default: the temporary directory).
std::filesystem::path newCapturePath(const std::filesystem::path& directory = {});

// Lets the user pick a region with `provider` and returns the bytes of the file it wrote when it
// reported success and the file reads as an image. Nothing on cancel, on any failure and without
// a provider. The output file is always removed before this returns.
std::optional<std::string> captureInteractiveArea(CaptureProvider* provider,
                                                  const std::filesystem::path& directory = {});

} // namespace ScreenCaptureService

} // namespace tavrix
