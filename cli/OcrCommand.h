#pragma once

#include <optional>
#include <string>

// ocr: the recognised text of an image, in reading order.
namespace tavrix::cli {

struct OcrOptions
{
    std::string image;
    bool json = false;
    std::optional<std::string> engine;
};

int runOcr(const OcrOptions& o);

} // namespace tavrix::cli
