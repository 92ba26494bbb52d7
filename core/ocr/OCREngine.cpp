/*
 * Chooses the recognition engine and runs it on an image. recognizeLines asks activeEngine for the
 * kind, gets the calling thread's own recognizer from threadEngine, and hands it a BGR bitmap
 * reduced to the pixel limit. The boxes that come back are scaled up again to the pixels of the
 * image passed in. The override is shared by all threads, while the recognizers are not shared at
 * all.
 */
#include <atomic>
#include <filesystem>
#include <mutex>

#include <opencv2/imgproc.hpp>

#include "core/ocr/OCRInternals.h"

namespace tavrix {

namespace {

// -1 means no override; other values are an OCREngine cast to int.
std::atomic<int> g_override{-1};

std::optional<OCREngine> defaultEngine()
{
    // Looked up once per process, so models installed later are not noticed until a restart.
    static const std::optional<OCREngine> engine = []() -> std::optional<OCREngine> {
        if (ocr::ppocrModelDirectory()) {
            return OCREngine::ppocr;
        }
        if (ocr::tesseractDataAvailable()) {
            return OCREngine::tesseract;
        }
        return std::nullopt;
    }();
    return engine;
}

// One engine of each kind per thread, made on first use and kept for the thread's life.
OCRResult<ocr::LineRecognizer*> threadEngine(OCREngine engine)
{
    thread_local std::unique_ptr<ocr::LineRecognizer> ppocr;
    thread_local std::unique_ptr<ocr::LineRecognizer> tesseract;
    auto& slot = engine == OCREngine::ppocr ? ppocr : tesseract;
    // A failed attempt leaves the slot empty, so the next call on this thread tries again.
    if (!slot) {
        if (engine == OCREngine::ppocr) {
            const auto directory = ocr::ppocrModelDirectory();
            if (!directory) {
                return tl::unexpected(OCRError::recognitionFailed("未找到 PP-OCR 模型文件"));
            }
            slot = ocr::makePPOCRRecognizer(*directory);
        } else {
            if (!ocr::tesseractDataAvailable()) {
                return tl::unexpected(OCRError::recognitionFailed("未安装 Tesseract 中文识别数据"));
            }
            slot = ocr::makeTesseractRecognizer();
        }
        if (!slot) {
            return tl::unexpected(OCRError::recognitionFailed("无法加载文字识别引擎"));
        }
    }
    // The slot keeps ownership: the pointer is for this thread only and ends with it.
    return slot.get();
}

} // namespace

std::optional<OCREngine> ocr::activeEngine()
{
    // A forced engine is returned without checking its data; threadEngine reports what is missing
    // when it is first made.
    const int forced = g_override.load();
    if (forced >= 0) {
        return static_cast<OCREngine>(forced);
    }
    return defaultEngine();
}

void ocr::setEngineOverride(std::optional<OCREngine> engine)
{
    g_override.store(engine ? static_cast<int>(*engine) : -1);
}

OCRResult<std::vector<RecognizedLine>> ocr::recognizeLines(const Image& image)
{
    if (image.isEmpty()) {
        return tl::unexpected(OCRError::invalidImage());
    }
    const auto engine = activeEngine();
    if (!engine) {
        return tl::unexpected(OCRError::recognitionFailed("未安装文字识别引擎"));
    }
    auto recognizer = threadEngine(*engine);
    if (!recognizer) {
        return tl::unexpected(recognizer.error());
    }
    try {
        cv::Mat bgr = ocr::toBGR(image);
        double scale = 1;
        // Widened before multiplying, since the product of two int sides could overflow.
        const long long pixels = static_cast<long long>(image.width) * image.height;
        if (pixels > OCRService::kMaxRecognitionPixels) {
            // The square root is there because the scale applies to both sides: 10000 x 8000 is 80
            // million pixels, so each side shrinks by about 0.79 to reach 50 million.
            scale = std::sqrt(static_cast<double>(OCRService::kMaxRecognitionPixels) / static_cast<double>(pixels));
            cv::Mat smaller;
            cv::resize(bgr, smaller, cv::Size(), scale, scale, cv::INTER_AREA);
            bgr = std::move(smaller);
        }
        auto lines = (*recognizer)->recognize(bgr);
        // With a scale of 0.5, a box at x 300 goes back to 600.
        if (lines && scale != 1) {
            for (auto& l : *lines) {
                l.x /= scale;
                l.y /= scale;
                l.width /= scale;
                l.height /= scale;
            }
        }
        return lines;
    } catch (const cv::Exception& e) {
        return tl::unexpected(OCRError::recognitionFailed(e.what()));
    } catch (const std::bad_alloc&) {
        return tl::unexpected(OCRError::recognitionFailed("内存不足"));
    }
}

} // namespace tavrix
