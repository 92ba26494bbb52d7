// ocr: the recognised text of an image, in reading order.
#include <chrono>
#include <cmath>
#include <iostream>

#include "cli/CliSupport.h"
#include "cli/JsonOutput.h"
#include "cli/OcrCommand.h"
#include "core/ocr/OCRService.h"

namespace tavrix::cli {

// Checks come before the work: the file is read, the engine's availability asked and the image
// decoded, each failure ending the command with its own message before recognition starts.
int runOcr(const OcrOptions& o)
{
    std::string bytes;
    if (const int rc = readAll(o.image, bytes); rc != 0) {
        return rc;
    }
    if (const auto why = OCRService::unavailableReason()) {
        std::cerr << "tavrix-cli: " << *why << "\n";
        return kFailed;
    }
    // Any name other than "ppocr" selects tesseract. The choice has to be made before
    // `recognizeLines` runs.
    if (o.engine) {
        OCRService::setEngineOverride(*o.engine == "ppocr" ? OCREngine::ppocr : OCREngine::tesseract);
    }
    const auto image = OCRService::decodeImage(bytes);
    if (!image) {
        std::cerr << "tavrix-cli: " << OCRError::invalidImage().description() << "\n";
        return kFailed;
    }
    // Times recognition alone, without reading or decoding the file; the steady clock is
    // unaffected by changes to the system time.
    const auto started = std::chrono::steady_clock::now();
    const auto lines = OCRService::recognizeLines(*image);
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
    if (!lines) {
        std::cerr << "tavrix-cli: " << lines.error().description() << "\n";
        return kFailed;
    }
    // Reading order is worked out on boxes normalised by the image's size, while the JSON below
    // reports the boxes as recognised.
    const std::string text =
        OCRService::assembleReadingOrder(OCRService::normalisedBoxes(*lines, image->width, image->height));
    if (!o.json) {
        // An image without text prints nothing, not even an empty line, and still succeeds.
        std::cout << text << (text.empty() ? "" : "\n");
        return 0;
    }
    json boxes = json::array();
    for (const auto& l : *lines) {
        boxes.push_back({{"text", l.text},
                         {"x", l.x},
                         {"y", l.y},
                         {"width", l.width},
                         {"height", l.height},
                         {"confidence", l.confidence}});
    }
    json out = json::object();
    out["engine"] = OCRService::engineDescription();
    out["text"] = text;
    out["lines"] = std::move(boxes);
    out["width"] = image->width;
    out["height"] = image->height;
    // Rounded to whole milliseconds: 12.6 becomes 13.
    out["milliseconds"] = std::lround(ms);
    std::cout << dump(out) << "\n";
    return 0;
}

} // namespace tavrix::cli
