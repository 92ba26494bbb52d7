/*
 * Takes one capture from a fresh file path to image bytes in memory. captureArea hands the path to
 * the provider, reads the file back, checks that it decodes and removes it; captureInteractiveArea
 * reduces that result to the bytes of a picked region.
 */
#include "core/capture/ScreenCaptureService.h"

#include "core/files/AtomicFile.h"
#include "core/ocr/OCRService.h"
#include "core/text/Uuid.h"

namespace tavrix {

namespace fs = std::filesystem;

namespace {

// 256 * 2^20 = 268435456 bytes, the limit given to readWholeFile.
constexpr std::size_t kMaxCaptureBytes = std::size_t{256} << 20;

} // namespace

fs::path ScreenCaptureService::newCapturePath(const fs::path& directory)
{
    std::error_code ec;
    const fs::path dir = directory.empty() ? fs::temp_directory_path(ec) : directory;
    return (ec ? fs::path("/tmp") : dir) / ("tavrix-capture-" + Uuid::random().toString() + ".png");
}

ScreenCaptureService::CaptureResult ScreenCaptureService::captureArea(CaptureProvider* provider,
                                                                      const fs::path& directory)
{
    if (!provider) {
        return {};
    }
    const fs::path output = newCapturePath(directory);
    CaptureResult result{provider->capture(output), {}};
    if (result.outcome == CaptureOutcome::taken || result.outcome == CaptureOutcome::wholeScreen) {
        auto read = files::readWholeFile(output, kMaxCaptureBytes);
        // On failure `bytes` stays empty, so a caller sees data only with a successful outcome.
        if (read && OCRService::decodeImage(*read)) {
            result.bytes = std::move(*read);
        } else {
            result.outcome = CaptureOutcome::failed;
        }
    }
    // Done for every outcome, as a cancelled program may have left a file; the error_code overload
    // keeps a failed removal from throwing.
    std::error_code ignored;
    fs::remove(output, ignored);
    return result;
}

std::optional<std::string> ScreenCaptureService::captureInteractiveArea(CaptureProvider* provider,
                                                                        const fs::path& directory)
{
    auto result = captureArea(provider, directory);
    if (result.outcome != CaptureOutcome::taken) {
        return std::nullopt;
    }
    return std::move(result.bytes);
}

} // namespace tavrix
