/*
 * Both operations start from one cached decode of the image bytes: text recognition, and
 * re-encoding as JPEG for a model that can see pictures.
 */
#include "core/extraction/OCRImageRecognizer.h"

#include <functional>

#include "core/ocr/OCRService.h"

namespace tavrix {

const std::optional<Image>& OCRImageRecognizer::decoded(std::string_view bytes)
{
    const std::size_t key = std::hash<std::string_view>{}(bytes);
    // The length is compared besides the hash, so bytes of another size are decoded afresh. A
    // failed decode is cached too, as an empty m_image, and is not retried for the same bytes.
    if (m_key != key || m_size != bytes.size()) {
        m_image = OCRService::decodeImage(bytes);
        m_key = key;
        m_size = bytes.size();
    }
    return m_image;
}

std::optional<std::string> OCRImageRecognizer::recognizeText(std::string_view image)
{
    const auto& bitmap = decoded(image);
    if (!bitmap) {
        return std::nullopt;
    }
    auto text = OCRService::recognizeText(*bitmap);
    if (!text || text->empty()) {
        return std::nullopt;
    }
    return std::move(*text);
}

std::optional<std::string> OCRImageRecognizer::jpegData(std::string_view image, int maxDimension, double quality)
{
    const auto& bitmap = decoded(image);
    return bitmap ? OCRService::jpegData(*bitmap, maxDimension, quality) : std::nullopt;
}

} // namespace tavrix
