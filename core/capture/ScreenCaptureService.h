#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "core/capture/CaptureProgram.h"
#include "core/capture/CaptureProvider.h"

// The interactive screen capture of the import window: the XDG portal when one answers, else the
// first installed capture program. Blocks the calling thread for as long as the user takes; run it
// off the UI thread. Two captures at once use two files.
namespace tavrix::ScreenCaptureService {

// A fresh "tavrix-capture-<uuid>.png" in `directory` (default: the temporary directory).
std::filesystem::path newCapturePath(const std::filesystem::path& directory = {});

// Lets the user pick a region with `provider` and returns the bytes of the file it wrote when it
// reported success and the file reads as an image. Nothing on cancel, on any failure and without
// a provider. The output file is always removed before this returns.
std::optional<std::string> captureInteractiveArea(CaptureProvider* provider,
                                                  const std::filesystem::path& directory = {});

} // namespace tavrix::ScreenCaptureService
