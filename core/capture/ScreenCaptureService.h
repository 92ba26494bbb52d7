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

// What a capture gave: the outcome, and with `taken` or `wholeScreen` the bytes of an image.
struct CaptureResult
{
    CaptureOutcome outcome = CaptureOutcome::unavailable;
    std::string bytes;
};

// Lets the user pick a region with `provider`. A picture the provider reports that does not read
// as an image is a failure; without a provider the capture is unavailable. The output file is
// always removed before this returns.
CaptureResult captureArea(CaptureProvider* provider, const std::filesystem::path& directory = {});

// The same, only the picked region's bytes: nothing on cancel, on any failure, without a provider,
// and for a whole screen still to be cut.
std::optional<std::string> captureInteractiveArea(CaptureProvider* provider,
                                                  const std::filesystem::path& directory = {});

} // namespace tavrix::ScreenCaptureService
