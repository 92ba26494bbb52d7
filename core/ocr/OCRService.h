#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <tl/expected.hpp>

#include "core/ocr/Image.h"

namespace tavrix {

struct OCRError
{
    enum class Kind
    {
        invalidImage,      // "无法读取图片数据，请确认图片格式有效。"
        recognitionFailed, // the engine could not run (models unreadable, no engine installed)
    };
    Kind kind = Kind::invalidImage;
    std::string detail;

    static OCRError invalidImage();
    static OCRError recognitionFailed(std::string detail);
    std::string description() const;

    friend bool operator==(const OCRError&, const OCRError&) = default;
};

template <typename T> using OCRResult = tl::expected<T, OCRError>;

// One recognised line in image pixels (origin top left), as an engine reports it.
struct RecognizedLine
{
    std::string text;
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;
    double confidence = 1; // 0...1
};

// One line for the reading-order assembly, in normalised coordinates: 0...1 across the image,
// origin at the lower left (a larger midY is higher up).
struct LineBox
{
    std::string text;
    double minX = 0;
    double midY = 0;
    double height = 0;
};

enum class OCREngine
{
    ppocr,     // PP-OCRv4 detection + recognition on OpenCV DNN
    tesseract, // Tesseract 5, chi_sim
};

// Text recognition of screenshots and their preparation for vision models. Every function is
// synchronous and thread-safe; recognition is slow (hundreds of milliseconds), so callers run it
// off the UI thread. Engines are loaded on first use, once per thread, and kept.
namespace OCRService {

// The bitmap of an encoded image: PNG, JPEG, GIF (first frame), BMP, TIFF, WebP, HEIC/HEIF.
// Nothing for bytes that are not a readable image, or one larger than kMaxDecodedPixels. A PNG
// or JPEG above kMaxRecognitionPixels comes back reduced to it (recognition would scale it down
// anyway); other formats above it are refused, so that no image is ever held larger.
std::optional<Image> decodeImage(std::string_view bytes);
inline constexpr long long kMaxDecodedPixels = 150'000'000;
// Images above this are scaled down before recognition.
inline constexpr long long kMaxRecognitionPixels = 50'000'000;

// The text of the image in reading order; the empty text when it holds none.
OCRResult<std::string> recognizeText(const Image& image);
// Decodes first; undecodable bytes fail with invalidImage.
OCRResult<std::string> recognizeText(std::string_view encodedImage);
// The engine's lines (pixel boxes), for the command line and the benchmark.
OCRResult<std::vector<RecognizedLine>> recognizeLines(const Image& image);

// Scaled to fit `maxDimension` (never enlarged, each side at least 1) with area averaging,
// flattened onto white and encoded as JPEG at `quality` (0...1). Nothing when it cannot be made.
std::optional<std::string> jpegData(const Image& image, double maxDimension, double quality);
std::optional<std::string> jpegData(std::string_view encodedImage, double maxDimension, double quality);
// The target size of jpegData (exposed for tests).
std::pair<int, int> jpegTargetSize(int width, int height, double maxDimension);

// Lines to text: trimmed, empty ones dropped, rows from the top (a box joins a row when its midY
// is within 0.55 x the larger height of the row's first box), each row left to right joined with
// spaces, rows joined with line feeds.
std::string assembleReadingOrder(std::vector<LineBox> boxes);
// Pixel boxes of an image of that size as normalised boxes.
std::vector<LineBox> normalisedBoxes(const std::vector<RecognizedLine>& lines, int width, int height);

// Which engine recognition uses: PP-OCR when its models are installed, else Tesseract when its
// Chinese data is, else none.
std::optional<OCREngine> activeEngine();
// "PP-OCRv4（OpenCV DNN）", "Tesseract 5（chi_sim）" or "未安装文字识别引擎".
std::string engineDescription();
// For the command line and the benchmark: use this engine (nothing: the default choice).
void setEngineOverride(std::optional<OCREngine> engine);

// Recognition and decoding live in a module opened on first use: why it cannot be used (in
// Chinese), or nothing when it can. Without it images decode to nothing and recognition fails
// with this text.
std::optional<std::string> unavailableReason();

} // namespace OCRService

} // namespace tavrix
