#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <opencv2/core.hpp>

#include "core/ocr/OCRService.h"

namespace tavrix::ocr {

// The module's own versions of the OCRService functions of the same names.
std::optional<Image> decodeImage(std::string_view bytes);
OCRResult<std::vector<RecognizedLine>> recognizeLines(const Image& image);
std::optional<std::string> jpegData(const Image& image, double maxDimension, double quality);
std::optional<OCREngine> activeEngine();
void setEngineOverride(std::optional<OCREngine> engine);

// Width and height from the header of a PNG, JPEG, GIF, BMP, WebP or TIFF file, read before any
// decoder allocates a bitmap; nothing for other formats or a header that does not parse.
std::optional<std::pair<long long, long long>> headerDimensions(std::string_view bytes);

// The image flattened onto white as 8-bit BGR.
cv::Mat toBGR(const Image& image);

// An engine instance: not thread-safe; each thread gets its own.
class LineRecognizer
{
  public:
    virtual ~LineRecognizer() = default;
    virtual OCRResult<std::vector<RecognizedLine>> recognize(const cv::Mat& bgr) = 0;
};

// The folder with det.onnx, rec.onnx and keys.txt, if installed.
std::optional<std::string> ppocrModelDirectory();
bool tesseractDataAvailable();

// Makes the layers of our own that the converted models use known to OpenCV (once per process;
// before any of those models is read).
void registerOwnLayers();
// Puts our 1x1 convolution in the place of OpenCV's for the convolutions it runs (part of
// registerOwnLayers).
void registerPointwiseConvolution();
// Whether those convolutions run here (AVX2 and FMA). OpenCV's own layers fuse a batch norm into
// a convolution again each time a net is set up for a new input size, so a net of them must be
// loaded afresh for each size; ours fold it once.
bool ownConvolutionsRun();
// Tests: the depthwise convolution keeps to its SSE code even where AVX2 is there.
void useBaselineSimdOnlyForTesting(bool baselineOnly);

// A layer of ours that the convolution before it can take in: it then applies it to its output
// (`planes` planes of `length` values, `planeSize` apart) as it writes it, and the layer's own
// pass goes.
class FusedActivation
{
  public:
    virtual ~FusedActivation() = default;
    virtual void apply(float* data, int length, std::size_t planeSize, int planes) const = 0;
};

std::unique_ptr<LineRecognizer> makePPOCRRecognizer(const std::string& modelDirectory);
std::unique_ptr<LineRecognizer> makeTesseractRecognizer();

} // namespace tavrix::ocr
