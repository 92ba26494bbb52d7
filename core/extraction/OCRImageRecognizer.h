#pragma once

#include <cstddef>
#include <optional>

#include "core/extraction/AIExtractionService.h"
#include "core/ocr/Image.h"

namespace tavrix {

// Extraction's view of OCRService: recognition failures become "nothing recognised". The image
// of the last bytes it saw is kept, so recognising a screenshot and then preparing its JPEG
// decodes it once. One instance per extraction (not thread-safe).
class OCRImageRecognizer final : public ImageTextRecognizer
{
  public:
    std::optional<std::string> recognizeText(std::string_view image) override;
    std::optional<std::string> jpegData(std::string_view image, int maxDimension, double quality) override;

  private:
    const std::optional<Image>& decoded(std::string_view bytes);

    std::optional<std::size_t> m_key; // hash of the bytes last decoded
    std::size_t m_size = 0;
    std::optional<Image> m_image;
};

} // namespace tavrix
