// OCRService in front of the text-recognition module, which is opened on first use.
#include "core/ocr/OCRService.h"

#include "core/modules/ModuleLoader.h"
#include "core/ocr/OCRModuleTable.h"

namespace tavrix {

namespace {

// Each function here goes through this, so each one has to deal with a module that did not load.
Result<const ocr::ModuleTable*> module()
{
    return modules::loadTable<ocr::ModuleTable>(ocr::kModuleName, ocr::kModuleEntry);
}

} // namespace

std::optional<std::string> OCRService::unavailableReason()
{
    const auto m = module();
    return m ? std::nullopt : std::optional<std::string>(m.error().message);
}

// Nothing can mean either unreadable bytes or no module; unavailableReason tells them apart.
std::optional<Image> OCRService::decodeImage(std::string_view bytes)
{
    const auto m = module();
    return m ? (*m)->decodeImage(bytes) : std::nullopt;
}

OCRResult<std::vector<RecognizedLine>> OCRService::recognizeLines(const Image& image)
{
    const auto m = module();
    if (!m) {
        return tl::unexpected(OCRError::recognitionFailed(m.error().message));
    }
    return (*m)->recognizeLines(image);
}

OCRResult<std::string> OCRService::recognizeText(const Image& image)
{
    auto lines = recognizeLines(image);
    if (!lines) {
        return tl::unexpected(lines.error());
    }
    // The lines are in pixels of the image as passed in, even when it was reduced for recognition,
    // so its own width and height are the right ones to normalise by.
    return assembleReadingOrder(normalisedBoxes(*lines, image.width, image.height));
}

OCRResult<std::string> OCRService::recognizeText(std::string_view encodedImage)
{
    // Checked before decoding, because decodeImage also returns nothing without the module, and
    // that would be reported as an invalid image instead of the loader's message.
    if (const auto m = module(); !m) {
        return tl::unexpected(OCRError::recognitionFailed(m.error().message));
    }
    const auto image = decodeImage(encodedImage);
    if (!image) {
        return tl::unexpected(OCRError::invalidImage());
    }
    return recognizeText(*image);
}

std::optional<std::string> OCRService::jpegData(const Image& image, double maxDimension, double quality)
{
    const auto m = module();
    return m ? (*m)->jpegData(image, maxDimension, quality) : std::nullopt;
}

// Decodes first, so a failure to decode and a failure to encode both end as nothing.
std::optional<std::string> OCRService::jpegData(std::string_view encodedImage, double maxDimension, double quality)
{
    const auto image = decodeImage(encodedImage);
    return image ? jpegData(*image, maxDimension, quality) : std::nullopt;
}

std::optional<OCREngine> OCRService::activeEngine()
{
    const auto m = module();
    return m ? (*m)->activeEngine() : std::nullopt;
}

// Without the module the call has no effect and the choice is not remembered here.
void OCRService::setEngineOverride(std::optional<OCREngine> engine)
{
    if (const auto m = module()) {
        (*m)->setEngineOverride(engine);
    }
}

std::string OCRService::engineDescription()
{
    // A module that did not load and a module that finds no engine give the same text.
    const auto engine = activeEngine();
    if (!engine) {
        return "未安装文字识别引擎";
    }
    return *engine == OCREngine::ppocr ? "PP-OCRv4（OpenCV DNN）" : "Tesseract 5（chi_sim）";
}

} // namespace tavrix
