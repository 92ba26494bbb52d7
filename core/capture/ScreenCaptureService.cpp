#include "core/capture/ScreenCaptureService.h"

#include "core/files/AtomicFile.h"
#include "core/ocr/OCRService.h"
#include "core/text/Uuid.h"

namespace tavrix {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kMaxCaptureBytes = std::size_t{256} << 20;

} // namespace

fs::path ScreenCaptureService::newCapturePath(const fs::path& directory)
{
    std::error_code ec;
    const fs::path dir = directory.empty() ? fs::temp_directory_path(ec) : directory;
    return (ec ? fs::path("/tmp") : dir) / ("tavrix-capture-" + Uuid::random().toString() + ".png");
}

std::optional<std::string> ScreenCaptureService::captureInteractiveArea(CaptureProvider* provider,
                                                                        const fs::path& directory)
{
    if (!provider) {
        return std::nullopt;
    }
    const fs::path output = newCapturePath(directory);
    std::optional<std::string> bytes;
    if (provider->capture(output)) {
        auto read = files::readWholeFile(output, kMaxCaptureBytes);
        if (read && OCRService::decodeImage(*read)) {
            bytes = std::move(*read);
        }
    }
    std::error_code ignored;
    fs::remove(output, ignored);
    return bytes;
}

} // namespace tavrix
