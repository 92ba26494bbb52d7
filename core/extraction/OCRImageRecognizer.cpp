#include "core/extraction/OCRImageRecognizer.h"

#include "core/services/OCRService.h"

namespace tavrix {

std::optional<std::string> OCRImageRecognizer::recognizeText(std::string_view image)
{
    auto text = OCRService::recognizeText(image);
    if (!text || text->empty()) {
        return std::nullopt;
    }
    return std::move(*text);
}

std::optional<std::string> OCRImageRecognizer::jpegData(std::string_view image, int maxDimension, double quality)
{
    return OCRService::jpegData(image, maxDimension, quality);
}

} // namespace tavrix
