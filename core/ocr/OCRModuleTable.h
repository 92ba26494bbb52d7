/*
 * The contract between OCRService and the recognition module: a plain table of function pointers,
 * found by name.
 */
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/ocr/OCRService.h"

namespace tavrix::ocr {

// The functions of the text-recognition module (libtavrix-ocr.so: OpenCV, Tesseract, libheif),
// behind OCRService.
struct ModuleTable
{
    // OCRModuleEntry.cpp fills the members by position, so their order here must match its
    // initialiser.
    static constexpr int kVersion = 1;
    int version;
    std::optional<Image> (*decodeImage)(std::string_view bytes);
    OCRResult<std::vector<RecognizedLine>> (*recognizeLines)(const Image& image);
    std::optional<std::string> (*jpegData)(const Image& image, double maxDimension, double quality);
    std::optional<OCREngine> (*activeEngine)();
    void (*setEngineOverride)(std::optional<OCREngine> engine);
};

inline constexpr const char* kModuleName = "tavrix-ocr";
// Must equal the name of the extern "C" function in OCRModuleEntry.cpp.
inline constexpr const char* kModuleEntry = "tavrix_ocr_module_v1";

} // namespace tavrix::ocr
