#pragma once

#include "core/extraction/AIExtractionService.h"

namespace tavrix {

// Extraction's view of OCRService: recognition failures become "nothing recognised".
class OCRImageRecognizer final : public ImageTextRecognizer
{
  public:
    std::optional<std::string> recognizeText(std::string_view image) override;
    std::optional<std::string> jpegData(std::string_view image, int maxDimension, double quality) override;
};

} // namespace tavrix
