// The heavy layers of the PP-OCRv4 models on matrix products of our own, in the place of
// OpenCV 4.6's, which run them at a half (1x1 convolutions), a third (3x3 convolutions), a sixth
// (the recognition net's 6625-class classifier) and under a tenth (the detection head's upsampling) of
// what one core does:
//
//   tavrix.PointwiseConv   1x1 convolution, out[m][p] = bias[m] + sum_k w[m][k] * in[k][p] over the
//                          pixels p: the weights packed once into panels of six output channels,
//                          each column block of the input into tiles of sixteen pixels, and an AVX2
//                          kernel keeps a 6x16 block of sums in registers over the whole depth.
//   tavrix.FullyConnected  a Gemm or MatMul by constant weights, the same kernel with the roles
//                          swapped (the weights are the tiles, the input rows the panels).
//   tavrix.BlockDeconv     a transposed convolution whose kernel is its stride, as a 1x1 one.
//   tavrix.KernelConv      3x3 and other small kernels (AVX-512), read straight from the padded
//                          input.
//
// They are registered over OpenCV's "Convolution", "Deconvolution" and "InnerProduct", so the
// models need no change; every layer they cannot run, and every one on a machine without the
// instructions, goes to OpenCV's own. A batch norm or scale after one is folded into it (once:
// OpenCV fuses again each time a net is set up for a new input size), an activation after it is
// applied to each block of output as it is written, as OpenCV does for its own convolution.
#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

#include <opencv2/core/utility.hpp>
#include <opencv2/dnn.hpp>
#include <opencv2/dnn/all_layers.hpp>
#include <opencv2/dnn/layer.details.hpp>
#include <opencv2/dnn/shape_utils.hpp>

#include "core/ocr/OCRInternals.h"

namespace tavrix::ocr {

namespace {

constexpr int kPanelRows = 6;    // output channels per weight panel
constexpr int kTileColumns = 16; // pixels per input tile (two AVX registers)
constexpr int kBlockTiles = 8;   // tiles per column block: one block's input stays in L2

bool allEqual(const cv::dnn::LayerParams& params, const char* name, int value)
{
    if (!params.has(name)) {
        return true;
    }
    const cv::dnn::DictValue v = params.get(name);
    for (int i = 0; i < v.size(); ++i) {
        if (v.get<int>(i) != value) {
            return false;
        }
    }
    return true;
}

// Whether a convolution as the ONNX importer describes it is one this layer runs.
bool isPointwise(const cv::dnn::LayerParams& params)
{
    if (params.blobs.empty() || params.blobs[0].dims != 4 || params.blobs[0].size[2] != 1 ||
        params.blobs[0].size[3] != 1) {
        return false;
    }
    if (params.has("pad_mode") && !params.get<cv::String>("pad_mode").empty()) {
        return false;
    }
    return allEqual(params, "kernel_size", 1) && allEqual(params, "stride", 1) && allEqual(params, "dilation", 1) &&
           allEqual(params, "pad", 0) && allEqual(params, "group", 1) && allEqual(params, "adj", 0);
}

// Packed weights shared by the layers of every net loaded from the same model: the recognition
// nets are one per worker thread, and each would otherwise hold its own copy. A layer that folds
// a batch norm into its weights takes a copy of its own first.
using Packed = std::shared_ptr<std::vector<float>>;

std::uint64_t fingerprint(const cv::Mat& weights)
{
    std::uint64_t h = 1469598103934665603ull; // FNV-1a over the bytes
    const auto* bytes = weights.ptr<unsigned char>();
    for (std::size_t i = 0; i < weights.total() * weights.elemSize(); ++i) {
        h = (h ^ bytes[i]) * 1099511628211ull;
    }
    return h;
}

Packed sharedPacking(const std::string& kind, const cv::Mat& weights, const std::function<std::vector<float>()>& pack)
{
    static std::mutex mutex;
    static auto* cache = new std::map<std::string, std::weak_ptr<std::vector<float>>>; // kept for the process's life
    std::string key = kind + ":" + std::to_string(fingerprint(weights));
    for (int d = 0; d < weights.dims; ++d) {
        key += "x" + std::to_string(weights.size[d]);
    }
    const std::lock_guard lock(mutex);
    for (auto it = cache->begin(); it != cache->end();) {
        it = it->second.expired() ? cache->erase(it) : std::next(it);
    }
    if (Packed found = (*cache)[key].lock()) {
        return found;
    }
    Packed made = std::make_shared<std::vector<float>>(pack());
    (*cache)[key] = made;
    return made;
}

#if defined(__x86_64__) || defined(__i386__)
bool hasAvx2()
{
    static const bool avx2 = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
    return avx2;
}

// out[r][0..16) = bias + sum_k panel[k][r] * tile[k][0..16) for the six rows r of a panel, the
// bias one value per row (rowBias) or one per column (columnBias, when given).
__attribute__((target("avx2,fma"))) void multiplyTile(const float* panel,
                                                      const float* tile,
                                                      int depth,
                                                      const float* rowBias,
                                                      const float* columnBias,
                                                      float* out,
                                                      std::ptrdiff_t outStride)
{
    __m256 s00, s01, s10, s11, s20, s21, s30, s31, s40, s41, s50, s51;
    if (columnBias) {
        s00 = s10 = s20 = s30 = s40 = s50 = _mm256_loadu_ps(columnBias);
        s01 = s11 = s21 = s31 = s41 = s51 = _mm256_loadu_ps(columnBias + 8);
    } else {
        s00 = s01 = _mm256_set1_ps(rowBias[0]);
        s10 = s11 = _mm256_set1_ps(rowBias[1]);
        s20 = s21 = _mm256_set1_ps(rowBias[2]);
        s30 = s31 = _mm256_set1_ps(rowBias[3]);
        s40 = s41 = _mm256_set1_ps(rowBias[4]);
        s50 = s51 = _mm256_set1_ps(rowBias[5]);
    }
    for (int k = 0; k < depth; ++k) {
        const __m256 x0 = _mm256_loadu_ps(tile);
        const __m256 x1 = _mm256_loadu_ps(tile + 8);
        __m256 w = _mm256_broadcast_ss(panel);
        s00 = _mm256_fmadd_ps(w, x0, s00);
        s01 = _mm256_fmadd_ps(w, x1, s01);
        w = _mm256_broadcast_ss(panel + 1);
        s10 = _mm256_fmadd_ps(w, x0, s10);
        s11 = _mm256_fmadd_ps(w, x1, s11);
        w = _mm256_broadcast_ss(panel + 2);
        s20 = _mm256_fmadd_ps(w, x0, s20);
        s21 = _mm256_fmadd_ps(w, x1, s21);
        w = _mm256_broadcast_ss(panel + 3);
        s30 = _mm256_fmadd_ps(w, x0, s30);
        s31 = _mm256_fmadd_ps(w, x1, s31);
        w = _mm256_broadcast_ss(panel + 4);
        s40 = _mm256_fmadd_ps(w, x0, s40);
        s41 = _mm256_fmadd_ps(w, x1, s41);
        w = _mm256_broadcast_ss(panel + 5);
        s50 = _mm256_fmadd_ps(w, x0, s50);
        s51 = _mm256_fmadd_ps(w, x1, s51);
        panel += kPanelRows;
        tile += kTileColumns;
    }
    _mm256_storeu_ps(out, s00);
    _mm256_storeu_ps(out + 8, s01);
    _mm256_storeu_ps(out + outStride, s10);
    _mm256_storeu_ps(out + outStride + 8, s11);
    _mm256_storeu_ps(out + 2 * outStride, s20);
    _mm256_storeu_ps(out + 2 * outStride + 8, s21);
    _mm256_storeu_ps(out + 3 * outStride, s30);
    _mm256_storeu_ps(out + 3 * outStride + 8, s31);
    _mm256_storeu_ps(out + 4 * outStride, s40);
    _mm256_storeu_ps(out + 4 * outStride + 8, s41);
    _mm256_storeu_ps(out + 5 * outStride, s50);
    _mm256_storeu_ps(out + 5 * outStride + 8, s51);
}
#else
bool hasAvx2()
{
    return false; // OpenCV's own layers run instead
}

void multiplyTile(const float* panel,
                  const float* tile,
                  int depth,
                  const float* rowBias,
                  const float* columnBias,
                  float* out,
                  std::ptrdiff_t outStride)
{
    for (int r = 0; r < kPanelRows; ++r) {
        for (int c = 0; c < kTileColumns; ++c) {
            float sum = columnBias ? columnBias[c] : rowBias[r];
            for (int k = 0; k < depth; ++k) {
                sum += panel[k * kPanelRows + r] * tile[k * kTileColumns + c];
            }
            out[r * outStride + c] = sum;
        }
    }
}
#endif

class PointwiseConvolutionLayer final : public cv::dnn::Layer
{
  public:
    explicit PointwiseConvolutionLayer(const cv::dnn::LayerParams& params)
        : cv::dnn::Layer(params)
    {
        // Not "Convolution": OpenCV's fusion code takes a layer of that type for its own.
        type = "tavrix.PointwiseConv";
        const cv::Mat& w = params.blobs[0];
        m_outputs = w.size[0];
        m_depth = w.size[1];
        cv::Mat weights;
        w.reshape(1, m_outputs).convertTo(weights, CV_32F);
        m_bias.assign(static_cast<std::size_t>(m_outputs), 0.0f);
        if (params.blobs.size() > 1 && params.get<bool>("bias_term", true)) {
            cv::Mat bias;
            params.blobs[1].convertTo(bias, CV_32F);
            CV_Assert(static_cast<int>(bias.total()) == m_outputs);
            std::copy_n(bias.ptr<float>(), m_outputs, m_bias.begin());
        }
        pack(weights);
    }

    bool getMemoryShapes(const std::vector<cv::dnn::MatShape>& inputs,
                         int,
                         std::vector<cv::dnn::MatShape>& outputs,
                         std::vector<cv::dnn::MatShape>&) const override
    {
        CV_Assert(inputs.size() == 1 && inputs[0].size() == 4 && inputs[0][1] == m_depth);
        outputs.assign(1, cv::dnn::MatShape{inputs[0][0], m_outputs, inputs[0][2], inputs[0][3]});
        return false;
    }

    // A batch norm or scale right after: folded into the weights and the bias. OpenCV fuses
    // again each time the input size changes, so a layer folded once is not folded again.
    bool tryFuse(cv::Ptr<cv::dnn::Layer>& top) override
    {
        if (std::find(m_folded.begin(), m_folded.end(), top->name) != m_folded.end()) {
            return true;
        }
        if (m_activation || m_fused) {
            return false;
        }
        // One of our activations (hard-swish): applied to each block as it is written.
        if (const auto* activation = dynamic_cast<const FusedActivation*>(top.get())) {
            m_fusedLayer = top;
            m_fused = activation;
            m_folded.push_back(top->name);
            return true;
        }
        cv::Mat scale;
        cv::Mat shift;
        top->getScaleShift(scale, shift);
        if (scale.empty() && shift.empty()) {
            return false;
        }
        if ((!scale.empty() && static_cast<int>(scale.total()) != m_outputs && scale.total() != 1) ||
            (!shift.empty() && static_cast<int>(shift.total()) != m_outputs && shift.total() != 1)) {
            return false;
        }
        for (int m = 0; m < m_outputs; ++m) {
            const float s = scale.empty() ? 1.0f : scale.at<float>(scale.total() == 1 ? 0 : m);
            const float t = shift.empty() ? 0.0f : shift.at<float>(shift.total() == 1 ? 0 : m);
            scaleRow(m, s);
            m_bias[static_cast<std::size_t>(m)] = m_bias[static_cast<std::size_t>(m)] * s + t;
            m_paddedBias[static_cast<std::size_t>(m)] = m_bias[static_cast<std::size_t>(m)];
        }
        m_folded.push_back(top->name);
        return true;
    }

    bool setActivation(const cv::Ptr<cv::dnn::ActivationLayer>& layer) override
    {
        m_activation = layer;
        return static_cast<bool>(layer);
    }

    void forward(cv::InputArrayOfArrays inputsArr, cv::OutputArrayOfArrays outputsArr, cv::OutputArrayOfArrays) override
    {
        std::vector<cv::Mat> inputs;
        std::vector<cv::Mat> outputs;
        inputsArr.getMatVector(inputs);
        outputsArr.getMatVector(outputs);
        const cv::Mat& input = inputs[0];
        cv::Mat& output = outputs[0];
        CV_Assert(input.type() == CV_32F && output.type() == CV_32F && input.isContinuous() && output.isContinuous());
        const int batch = input.size[0];
        const int pixels = input.size[2] * input.size[3];
        const int blockColumns = kBlockTiles * kTileColumns;
        const int blocks = (pixels + blockColumns - 1) / blockColumns;
        const float* src = input.ptr<float>();
        float* dst = output.ptr<float>();
        cv::parallel_for_(cv::Range(0, batch * blocks), [&](const cv::Range& range) {
            std::vector<float> tiles(static_cast<std::size_t>(kBlockTiles) * kTileColumns * m_depth);
            std::vector<float> spill(static_cast<std::size_t>(kPanelRows) * kTileColumns);
            for (int job = range.start; job < range.end; ++job) {
                const int b = job / blocks;
                const int first = (job % blocks) * blockColumns;
                const int columns = std::min(blockColumns, pixels - first);
                multiplyBlock(src + static_cast<std::ptrdiff_t>(b) * m_depth * pixels,
                              dst + static_cast<std::ptrdiff_t>(b) * m_outputs * pixels,
                              pixels,
                              first,
                              columns,
                              tiles.data(),
                              spill.data());
            }
        });
    }

  private:
    // Weights in panels of kPanelRows output channels, depth-major within a panel, the rows past
    // the last output zero; the bias padded likewise.
    // Output channel m's weights times s, where they lie in the panels.
    void scaleRow(int m, float s)
    {
        if (!m_ownPanels) {
            m_panels = std::make_shared<std::vector<float>>(*m_panels);
            m_ownPanels = true;
        }
        float* panel = m_panels->data() + static_cast<std::ptrdiff_t>(m / kPanelRows) * kPanelRows * m_depth;
        for (int k = 0; k < m_depth; ++k) {
            panel[static_cast<std::ptrdiff_t>(k) * kPanelRows + m % kPanelRows] *= s;
        }
    }

    void pack(const cv::Mat& weights)
    {
        const int panels = (m_outputs + kPanelRows - 1) / kPanelRows;
        m_panels = sharedPacking("pointwise", weights, [&] {
            std::vector<float> packed(static_cast<std::size_t>(panels) * kPanelRows * m_depth, 0.0f);
            for (int m = 0; m < m_outputs; ++m) {
                const float* row = weights.ptr<float>(m);
                float* panel = packed.data() + static_cast<std::ptrdiff_t>(m / kPanelRows) * kPanelRows * m_depth;
                for (int k = 0; k < m_depth; ++k) {
                    panel[static_cast<std::ptrdiff_t>(k) * kPanelRows + m % kPanelRows] = row[k];
                }
            }
            return packed;
        });
        m_paddedBias.assign(static_cast<std::size_t>(panels) * kPanelRows, 0.0f);
        std::copy(m_bias.begin(), m_bias.end(), m_paddedBias.begin());
    }

    void
    multiplyBlock(const float* in, float* out, int pixels, int first, int columns, float* tiles, float* spill) const
    {
        const int tileCount = (columns + kTileColumns - 1) / kTileColumns;
        // The block's input, tile by tile, depth-major within a tile, zero past the last pixel.
        for (int t = 0; t < tileCount; ++t) {
            const int x0 = first + t * kTileColumns;
            const int n = std::min(kTileColumns, first + columns - x0);
            float* tile = tiles + static_cast<std::ptrdiff_t>(t) * kTileColumns * m_depth;
            for (int k = 0; k < m_depth; ++k) {
                const float* row = in + static_cast<std::ptrdiff_t>(k) * pixels + x0;
                float* dstRow = tile + static_cast<std::ptrdiff_t>(k) * kTileColumns;
                std::copy_n(row, n, dstRow);
                std::fill(dstRow + n, dstRow + kTileColumns, 0.0f);
            }
        }
        const int panels = (m_outputs + kPanelRows - 1) / kPanelRows;
        for (int p = 0; p < panels; ++p) {
            const float* panel = m_panels->data() + static_cast<std::ptrdiff_t>(p) * kPanelRows * m_depth;
            const float* bias = m_paddedBias.data() + static_cast<std::ptrdiff_t>(p) * kPanelRows;
            const int rows = std::min(kPanelRows, m_outputs - p * kPanelRows);
            for (int t = 0; t < tileCount; ++t) {
                const int x0 = first + t * kTileColumns;
                const int n = std::min(kTileColumns, first + columns - x0);
                const float* tile = tiles + static_cast<std::ptrdiff_t>(t) * kTileColumns * m_depth;
                float* target = out + static_cast<std::ptrdiff_t>(p) * kPanelRows * pixels + x0;
                if (rows == kPanelRows && n == kTileColumns) {
                    multiplyTile(panel, tile, m_depth, bias, nullptr, target, pixels);
                    continue;
                }
                // A tile at the right or bottom edge: through a buffer, the part inside copied out.
                multiplyTile(panel, tile, m_depth, bias, nullptr, spill, kTileColumns);
                for (int r = 0; r < rows; ++r) {
                    std::copy_n(spill + static_cast<std::ptrdiff_t>(r) * kTileColumns,
                                n,
                                target + static_cast<std::ptrdiff_t>(r) * pixels);
                }
            }
        }
        if (m_fused) {
            m_fused->apply(out + first, columns, static_cast<std::size_t>(pixels), m_outputs);
        }
        if (m_activation) {
            m_activation->forwardSlice(out + first, out + first, columns, pixels, 0, m_outputs);
        }
    }

    int m_outputs = 0;
    int m_depth = 0;
    std::vector<float> m_bias;
    Packed m_panels;          // the weights, in panels of output channels, tap-major within a panel
    bool m_ownPanels = false; // m_panels not shared (a batch norm folded in)
    std::vector<float> m_paddedBias;
    cv::Ptr<cv::dnn::ActivationLayer> m_activation;
    cv::Ptr<cv::dnn::Layer> m_fusedLayer; // kept alive for m_fused
    const FusedActivation* m_fused = nullptr;
    std::vector<std::string> m_folded; // the layers taken in: folded into the weights or m_fused
};

// A fully connected layer with constant weights (the ONNX Gemm and MatMul by a constant):
// out[t][c] = bias[c] + sum_k in[t][k] * w[c][k] over the rows t of the input. The recognition
// net's last one (6625 classes for each of its output columns) is a tenth of its time in
// OpenCV's own layer. The weights are packed once into tiles of sixteen classes, the input rows
// into panels of six.
class FullyConnectedLayer final : public cv::dnn::Layer
{
  public:
    explicit FullyConnectedLayer(const cv::dnn::LayerParams& params)
        : cv::dnn::Layer(params)
        , m_axis(params.get<int>("axis", 1))
    {
        type = "tavrix.FullyConnected";
        const cv::Mat& w = params.blobs[0];
        m_outputs = w.size[0];
        m_depth = static_cast<int>(w.total() / static_cast<std::size_t>(m_outputs));
        cv::Mat weights;
        w.reshape(1, m_outputs).convertTo(weights, CV_32F);
        const int tiles = (m_outputs + kTileColumns - 1) / kTileColumns;
        m_tiles = sharedPacking("dense", weights, [&] {
            std::vector<float> packed(static_cast<std::size_t>(tiles) * kTileColumns * m_depth, 0.0f);
            for (int c = 0; c < m_outputs; ++c) {
                const float* row = weights.ptr<float>(c);
                float* tile = packed.data() + static_cast<std::ptrdiff_t>(c / kTileColumns) * kTileColumns * m_depth;
                for (int k = 0; k < m_depth; ++k) {
                    tile[static_cast<std::ptrdiff_t>(k) * kTileColumns + c % kTileColumns] = row[k];
                }
            }
            return packed;
        });
        m_bias.assign(static_cast<std::size_t>(tiles) * kTileColumns, 0.0f);
        if (params.blobs.size() > 1 && params.get<bool>("bias_term", true)) {
            cv::Mat bias;
            params.blobs[1].convertTo(bias, CV_32F);
            CV_Assert(static_cast<int>(bias.total()) == m_outputs);
            std::copy_n(bias.ptr<float>(), m_outputs, m_bias.begin());
        }
    }

    bool getMemoryShapes(const std::vector<cv::dnn::MatShape>& inputs,
                         int,
                         std::vector<cv::dnn::MatShape>& outputs,
                         std::vector<cv::dnn::MatShape>&) const override
    {
        CV_Assert(inputs.size() == 1);
        const int axis = cv::dnn::normalize_axis(m_axis, static_cast<int>(inputs[0].size()));
        CV_Assert(cv::dnn::total(inputs[0], axis) == m_depth);
        cv::dnn::MatShape shape(inputs[0].begin(), inputs[0].begin() + axis);
        shape.push_back(m_outputs);
        outputs.assign(1, shape);
        return false;
    }

    void forward(cv::InputArrayOfArrays inputsArr, cv::OutputArrayOfArrays outputsArr, cv::OutputArrayOfArrays) override
    {
        std::vector<cv::Mat> inputs;
        std::vector<cv::Mat> outputs;
        inputsArr.getMatVector(inputs);
        outputsArr.getMatVector(outputs);
        const cv::Mat& input = inputs[0];
        cv::Mat& output = outputs[0];
        CV_Assert(input.type() == CV_32F && output.type() == CV_32F && input.isContinuous() && output.isContinuous());
        const int rows = static_cast<int>(input.total() / static_cast<std::size_t>(m_depth));
        const int panels = (rows + kPanelRows - 1) / kPanelRows;
        // The input rows in panels of kPanelRows, depth-major within a panel, zero past the last.
        std::vector<float> packed(static_cast<std::size_t>(panels) * kPanelRows * m_depth, 0.0f);
        const float* src = input.ptr<float>();
        for (int t = 0; t < rows; ++t) {
            float* panel = packed.data() + static_cast<std::ptrdiff_t>(t / kPanelRows) * kPanelRows * m_depth;
            const float* row = src + static_cast<std::ptrdiff_t>(t) * m_depth;
            for (int k = 0; k < m_depth; ++k) {
                panel[k * kPanelRows + t % kPanelRows] = row[k];
            }
        }
        float* dst = output.ptr<float>();
        const int tiles = (m_outputs + kTileColumns - 1) / kTileColumns;
        const int blocks = (tiles + kBlockTiles - 1) / kBlockTiles;
        cv::parallel_for_(cv::Range(0, blocks), [&](const cv::Range& range) {
            float spill[kPanelRows * kTileColumns];
            for (int block = range.start; block < range.end; ++block) {
                for (int p = 0; p < panels; ++p) {
                    const float* panel = packed.data() + static_cast<std::ptrdiff_t>(p) * kPanelRows * m_depth;
                    const int panelRows = std::min(kPanelRows, rows - p * kPanelRows);
                    for (int j = block * kBlockTiles; j < std::min(tiles, (block + 1) * kBlockTiles); ++j) {
                        const float* tile = m_tiles->data() + static_cast<std::ptrdiff_t>(j) * kTileColumns * m_depth;
                        const float* bias = m_bias.data() + static_cast<std::ptrdiff_t>(j) * kTileColumns;
                        const int n = std::min(kTileColumns, m_outputs - j * kTileColumns);
                        float* target = dst + static_cast<std::ptrdiff_t>(p) * kPanelRows * m_outputs +
                                        static_cast<std::ptrdiff_t>(j) * kTileColumns;
                        if (panelRows == kPanelRows && n == kTileColumns) {
                            multiplyTile(panel, tile, m_depth, nullptr, bias, target, m_outputs);
                            continue;
                        }
                        multiplyTile(panel, tile, m_depth, nullptr, bias, spill, kTileColumns);
                        for (int r = 0; r < panelRows; ++r) {
                            std::copy_n(spill + static_cast<std::ptrdiff_t>(r) * kTileColumns,
                                        n,
                                        target + static_cast<std::ptrdiff_t>(r) * m_outputs);
                        }
                    }
                }
            }
        });
    }

  private:
    int m_axis;
    int m_outputs = 0;
    int m_depth = 0;
    Packed m_tiles;            // the weights, kTileColumns classes a tile, depth-major in it
    std::vector<float> m_bias; // padded to whole tiles
};

// A transposed convolution whose kernel equals its stride (the detection head's 2x2, stride 2
// upsampling): each input pixel spreads into its own kh x kw block of the output, so it is a 1x1
// convolution to out-channels x kh x kw planes, then those planes interleaved into the output.
// OpenCV's own layer ran it at a tenth of the speed of the 1x1 convolutions. A batch norm after
// it is folded in, an activation after it applied as the output is written.
class BlockDeconvolutionLayer final : public cv::dnn::Layer
{
  public:
    explicit BlockDeconvolutionLayer(const cv::dnn::LayerParams& params)
        : cv::dnn::Layer(params)
    {
        type = "tavrix.BlockDeconv";
        const cv::Mat& w = params.blobs[0]; // in-channels x out-channels x kh x kw
        m_inputs = w.size[0];
        m_outputs = w.size[1];
        m_kernelH = w.size[2];
        m_kernelW = w.size[3];
        const int taps = m_kernelH * m_kernelW;
        cv::Mat weights;
        w.reshape(1, m_inputs).convertTo(weights, CV_32F);
        // Row (o, dy, dx) of the product takes w[i][o][dy][dx] over the input channels i.
        const int rows = m_outputs * taps;
        const int sizes[] = {rows, m_inputs, 1, 1};
        cv::Mat product(4, sizes, CV_32F);
        for (int r = 0; r < rows; ++r) {
            for (int i = 0; i < m_inputs; ++i) {
                product.ptr<float>(r)[i] = weights.ptr<float>(i)[r];
            }
        }
        cv::dnn::LayerParams inner;
        inner.name = name + ".product";
        inner.type = "tavrix.PointwiseConv";
        inner.set("bias_term", false);
        inner.blobs = {product};
        m_product = cv::makePtr<PointwiseConvolutionLayer>(inner);
        m_scale.assign(static_cast<std::size_t>(m_outputs), 1.0f);
        m_shift.assign(static_cast<std::size_t>(m_outputs), 0.0f);
        if (params.blobs.size() > 1 && params.get<bool>("bias_term", false)) {
            cv::Mat bias;
            params.blobs[1].convertTo(bias, CV_32F);
            CV_Assert(static_cast<int>(bias.total()) == m_outputs);
            std::copy_n(bias.ptr<float>(), m_outputs, m_shift.begin());
        }
    }

    bool getMemoryShapes(const std::vector<cv::dnn::MatShape>& inputs,
                         int,
                         std::vector<cv::dnn::MatShape>& outputs,
                         std::vector<cv::dnn::MatShape>& internals) const override
    {
        CV_Assert(inputs.size() == 1 && inputs[0].size() == 4 && inputs[0][1] == m_inputs);
        const int h = inputs[0][2];
        const int w = inputs[0][3];
        outputs.assign(
            1, cv::dnn::MatShape{inputs[0][0], m_outputs, h > 0 ? h * m_kernelH : h, w > 0 ? w * m_kernelW : w});
        internals.assign(1, cv::dnn::MatShape{inputs[0][0], m_outputs * m_kernelH * m_kernelW, h, w});
        return false;
    }

    // A batch norm or scale right after: folded into the scale and shift of each output channel
    // (once: OpenCV fuses again on every new input size).
    bool tryFuse(cv::Ptr<cv::dnn::Layer>& top) override
    {
        if (std::find(m_folded.begin(), m_folded.end(), top->name) != m_folded.end()) {
            return true;
        }
        if (m_activation) {
            return false;
        }
        cv::Mat scale;
        cv::Mat shift;
        top->getScaleShift(scale, shift);
        if ((scale.empty() && shift.empty()) ||
            (!scale.empty() && static_cast<int>(scale.total()) != m_outputs && scale.total() != 1) ||
            (!shift.empty() && static_cast<int>(shift.total()) != m_outputs && shift.total() != 1)) {
            return false;
        }
        for (int o = 0; o < m_outputs; ++o) {
            const float s = scale.empty() ? 1.0f : scale.at<float>(scale.total() == 1 ? 0 : o);
            const float t = shift.empty() ? 0.0f : shift.at<float>(shift.total() == 1 ? 0 : o);
            m_scale[static_cast<std::size_t>(o)] *= s;
            m_shift[static_cast<std::size_t>(o)] = m_shift[static_cast<std::size_t>(o)] * s + t;
        }
        m_folded.push_back(top->name);
        return true;
    }

    bool setActivation(const cv::Ptr<cv::dnn::ActivationLayer>& layer) override
    {
        m_activation = layer;
        return static_cast<bool>(layer);
    }

    void forward(cv::InputArrayOfArrays inputsArr,
                 cv::OutputArrayOfArrays outputsArr,
                 cv::OutputArrayOfArrays internalsArr) override
    {
        std::vector<cv::Mat> inputs;
        std::vector<cv::Mat> outputs;
        std::vector<cv::Mat> internals;
        inputsArr.getMatVector(inputs);
        outputsArr.getMatVector(outputs);
        internalsArr.getMatVector(internals);
        std::vector<cv::Mat> planes{internals[0]};
        std::vector<cv::Mat> none;
        m_product->forward(inputs, planes, none);
        const cv::Mat& product = internals[0];
        cv::Mat& output = outputs[0];
        CV_Assert(output.type() == CV_32F && output.isContinuous() && product.isContinuous());
        const int batch = inputs[0].size[0];
        const int h = inputs[0].size[2];
        const int w = inputs[0].size[3];
        const int outW = w * m_kernelW;
        const int outPlane = h * m_kernelH * outW;
        const int taps = m_kernelH * m_kernelW;
        cv::parallel_for_(cv::Range(0, batch * m_outputs), [&](const cv::Range& range) {
            for (int job = range.start; job < range.end; ++job) {
                const int o = job % m_outputs;
                const float s = m_scale[static_cast<std::size_t>(o)];
                const float t = m_shift[static_cast<std::size_t>(o)];
                float* out = output.ptr<float>() + static_cast<std::ptrdiff_t>(job) * outPlane;
                const float* in = product.ptr<float>() + static_cast<std::ptrdiff_t>(job) * taps * h * w;
                // Row by row of the output, left to right: each output row takes kw planes in turn.
                for (int y = 0; y < h; ++y) {
                    for (int dy = 0; dy < m_kernelH; ++dy) {
                        float* row = out + static_cast<std::ptrdiff_t>(y * m_kernelH + dy) * outW;
                        const float* src = in + static_cast<std::ptrdiff_t>(dy * m_kernelW) * h * w +
                                           static_cast<std::ptrdiff_t>(y) * w;
                        if (m_kernelW == 2) {
                            const float* second = src + static_cast<std::ptrdiff_t>(h) * w;
                            for (std::ptrdiff_t x = 0; x < w; ++x) {
                                row[2 * x] = src[x] * s + t;
                                row[2 * x + 1] = second[x] * s + t;
                            }
                            continue;
                        }
                        for (int x = 0; x < w; ++x) {
                            for (int dx = 0; dx < m_kernelW; ++dx) {
                                row[x * m_kernelW + dx] = src[static_cast<std::ptrdiff_t>(dx) * h * w + x] * s + t;
                            }
                        }
                    }
                }
                if (m_activation) {
                    m_activation->forwardSlice(out, out, outPlane, static_cast<std::size_t>(outPlane), o, o + 1);
                }
            }
        });
    }

  private:
    int m_inputs = 0;
    int m_outputs = 0;
    int m_kernelH = 1;
    int m_kernelW = 1;
    cv::Ptr<PointwiseConvolutionLayer> m_product;
    std::vector<float> m_scale; // per output channel, after the product
    std::vector<float> m_shift;
    cv::Ptr<cv::dnn::ActivationLayer> m_activation;
    std::vector<std::string> m_folded;
};

cv::Ptr<cv::dnn::Layer> createDeconvolution(cv::dnn::LayerParams& params)
{
    const bool constantWeights = !params.blobs.empty() && params.blobs[0].dims == 4;
    if (hasAvx2() && constantWeights && params.has("kernel_size") && params.has("stride")) {
        const cv::dnn::DictValue kernel = params.get("kernel_size");
        const cv::dnn::DictValue stride = params.get("stride");
        const bool blocks = kernel.size() == 2 && stride.size() == 2 && kernel.get<int>(0) == stride.get<int>(0) &&
                            kernel.get<int>(1) == stride.get<int>(1) && params.blobs[0].size[2] == kernel.get<int>(0) &&
                            params.blobs[0].size[3] == kernel.get<int>(1);
        if (blocks && allEqual(params, "pad", 0) && allEqual(params, "adj", 0) && allEqual(params, "dilation", 1) &&
            allEqual(params, "group", 1) && !(params.has("pad_mode") && !params.get<cv::String>("pad_mode").empty())) {
            return cv::makePtr<BlockDeconvolutionLayer>(params);
        }
    }
    return cv::dnn::DeconvolutionLayer::create(params);
}

// A convolution with a kernel larger than 1x1 (stride 1, one group): the detection neck's 3x3
// convolutions to 24 channels are half its arithmetic. The input is padded once; then for each
// sixteen pixels of an output row, tap k (channel, kernel row, kernel column) is sixteen
// consecutive values at a fixed offset from the pixels' corner in the padded input, and an
// AVX-512 kernel keeps the sums of 24 output channels in registers over all taps, so each input
// value is loaded once for all 24 (a 6-row panel would read the taps four times, from L2).
constexpr int kWideRows = 24;

#if defined(__x86_64__) || defined(__i386__)
bool hasAvx512()
{
    static const bool avx512 = __builtin_cpu_supports("avx512f");
    return avx512;
}

__attribute__((target("avx512f"))) void multiplyWide(const float* panel,
                                                     const float* corner,
                                                     const std::ptrdiff_t* offsets,
                                                     int depth,
                                                     const float* bias,
                                                     float* out,
                                                     int outStride,
                                                     int rows,
                                                     int columns)
{
    __m512 s[kWideRows];
#pragma GCC unroll 24
    for (int r = 0; r < kWideRows; ++r) {
        s[r] = _mm512_set1_ps(bias[r]);
    }
    for (int k = 0; k < depth; ++k) {
        const __m512 x = _mm512_loadu_ps(corner + offsets[k]);
#pragma GCC unroll 24
        for (int r = 0; r < kWideRows; ++r) {
            s[r] = _mm512_fmadd_ps(_mm512_set1_ps(panel[r]), x, s[r]);
        }
        panel += kWideRows;
    }
    const auto mask = static_cast<__mmask16>((1u << columns) - 1u);
    for (int r = 0; r < rows; ++r) {
        _mm512_mask_storeu_ps(out + static_cast<std::ptrdiff_t>(r) * outStride, mask, s[r]);
    }
}
#else
bool hasAvx512()
{
    return false;
}

void multiplyWide(const float*, const float*, const std::ptrdiff_t*, int, const float*, float*, int, int, int) {}
#endif

class KernelConvolutionLayer final : public cv::dnn::Layer
{
  public:
    explicit KernelConvolutionLayer(const cv::dnn::LayerParams& params)
        : cv::dnn::Layer(params)
    {
        type = "tavrix.KernelConv";
        const cv::Mat& w = params.blobs[0];
        m_outputs = w.size[0];
        m_channels = w.size[1];
        m_kernelH = w.size[2];
        m_kernelW = w.size[3];
        const cv::dnn::DictValue pad = params.get("pad");
        if (pad.size() == 4) {
            m_pad = {pad.get<int>(0), pad.get<int>(1), pad.get<int>(2), pad.get<int>(3)};
        } else {
            m_pad = {pad.get<int>(0), pad.get<int>(1), pad.get<int>(0), pad.get<int>(1)};
        }
        m_depth = m_channels * m_kernelH * m_kernelW;
        cv::Mat weights;
        w.reshape(1, m_outputs).convertTo(weights, CV_32F);
        m_bias.assign(static_cast<std::size_t>(m_outputs), 0.0f);
        if (params.blobs.size() > 1 && params.get<bool>("bias_term", true)) {
            cv::Mat bias;
            params.blobs[1].convertTo(bias, CV_32F);
            CV_Assert(static_cast<int>(bias.total()) == m_outputs);
            std::copy_n(bias.ptr<float>(), m_outputs, m_bias.begin());
        }
        pack(weights);
    }

    bool getMemoryShapes(const std::vector<cv::dnn::MatShape>& inputs,
                         int,
                         std::vector<cv::dnn::MatShape>& outputs,
                         std::vector<cv::dnn::MatShape>&) const override
    {
        CV_Assert(inputs.size() == 1 && inputs[0].size() == 4 && inputs[0][1] == m_channels);
        int h = inputs[0][2];
        int w = inputs[0][3];
        if (h > 0 && w > 0) { // a model with a free input size is read before the size is known
            h += m_pad[0] + m_pad[2] - m_kernelH + 1;
            w += m_pad[1] + m_pad[3] - m_kernelW + 1;
            CV_Assert(h > 0 && w > 0);
        }
        outputs.assign(1, cv::dnn::MatShape{inputs[0][0], m_outputs, h, w});
        return false;
    }

    bool tryFuse(cv::Ptr<cv::dnn::Layer>& top) override
    {
        if (std::find(m_folded.begin(), m_folded.end(), top->name) != m_folded.end()) {
            return true;
        }
        if (m_activation) {
            return false;
        }
        cv::Mat scale;
        cv::Mat shift;
        top->getScaleShift(scale, shift);
        if ((scale.empty() && shift.empty()) ||
            (!scale.empty() && static_cast<int>(scale.total()) != m_outputs && scale.total() != 1) ||
            (!shift.empty() && static_cast<int>(shift.total()) != m_outputs && shift.total() != 1)) {
            return false;
        }
        for (int m = 0; m < m_outputs; ++m) {
            const float sc = scale.empty() ? 1.0f : scale.at<float>(scale.total() == 1 ? 0 : m);
            const float sh = shift.empty() ? 0.0f : shift.at<float>(shift.total() == 1 ? 0 : m);
            scaleRow(m, sc);
            m_bias[static_cast<std::size_t>(m)] = m_bias[static_cast<std::size_t>(m)] * sc + sh;
            m_paddedBias[static_cast<std::size_t>(m)] = m_bias[static_cast<std::size_t>(m)];
        }
        m_folded.push_back(top->name);
        return true;
    }

    bool setActivation(const cv::Ptr<cv::dnn::ActivationLayer>& layer) override
    {
        m_activation = layer;
        return static_cast<bool>(layer);
    }

    void forward(cv::InputArrayOfArrays inputsArr, cv::OutputArrayOfArrays outputsArr, cv::OutputArrayOfArrays) override
    {
        std::vector<cv::Mat> inputs;
        std::vector<cv::Mat> outputs;
        inputsArr.getMatVector(inputs);
        outputsArr.getMatVector(outputs);
        const cv::Mat& input = inputs[0];
        cv::Mat& output = outputs[0];
        CV_Assert(input.type() == CV_32F && output.type() == CV_32F && input.isContinuous() && output.isContinuous());
        const int batch = input.size[0];
        const int inH = input.size[2];
        const int inW = input.size[3];
        const int outH = output.size[2];
        const int outW = output.size[3];
        const int padW = inW + m_pad[1] + m_pad[3];
        const int padH = inH + m_pad[0] + m_pad[2];
        const std::ptrdiff_t padPlane = static_cast<std::ptrdiff_t>(padH) * padW;
        std::vector<std::ptrdiff_t> offsets;
        offsets.reserve(static_cast<std::size_t>(m_depth));
        for (int c = 0; c < m_channels; ++c) {
            for (int ky = 0; ky < m_kernelH; ++ky) {
                for (int kx = 0; kx < m_kernelW; ++kx) {
                    offsets.push_back(c * padPlane + static_cast<std::ptrdiff_t>(ky) * padW + kx);
                }
            }
        }
        // The last pixels of a row read on past it (into the next row, or this slack at the end);
        // what is computed from there is not stored.
        std::vector<float> padded(static_cast<std::size_t>(m_channels * padPlane + 16 + padW), 0.0f);
        const int pixels = outH * outW;
        const int panels = (m_outputs + kWideRows - 1) / kWideRows;
        for (int b = 0; b < batch; ++b) {
            const float* in = input.ptr<float>() + static_cast<std::ptrdiff_t>(b) * m_channels * inH * inW;
            float* out = output.ptr<float>() + static_cast<std::ptrdiff_t>(b) * m_outputs * pixels;
            cv::parallel_for_(cv::Range(0, m_channels), [&](const cv::Range& range) {
                for (int c = range.start; c < range.end; ++c) {
                    for (int y = 0; y < inH; ++y) {
                        std::copy_n(in + (static_cast<std::ptrdiff_t>(c) * inH + y) * inW,
                                    inW,
                                    padded.data() + c * padPlane + static_cast<std::ptrdiff_t>(y + m_pad[0]) * padW +
                                        m_pad[1]);
                    }
                }
            });
            cv::parallel_for_(cv::Range(0, outH), [&](const cv::Range& range) {
                for (int oy = range.start; oy < range.end; ++oy) {
                    for (int p = 0; p < panels; ++p) {
                        const float* panel = m_panels->data() + static_cast<std::ptrdiff_t>(p) * kWideRows * m_depth;
                        const float* bias = m_paddedBias.data() + static_cast<std::ptrdiff_t>(p) * kWideRows;
                        const int rows = std::min(kWideRows, m_outputs - p * kWideRows);
                        for (int ox = 0; ox < outW; ox += 16) {
                            multiplyWide(panel,
                                         padded.data() + static_cast<std::ptrdiff_t>(oy) * padW + ox,
                                         offsets.data(),
                                         m_depth,
                                         bias,
                                         out + static_cast<std::ptrdiff_t>(p) * kWideRows * pixels +
                                             static_cast<std::ptrdiff_t>(oy) * outW + ox,
                                         pixels,
                                         rows,
                                         std::min(16, outW - ox));
                        }
                    }
                    if (m_activation) {
                        float* row = out + static_cast<std::ptrdiff_t>(oy) * outW;
                        m_activation->forwardSlice(row, row, outW, pixels, 0, m_outputs);
                    }
                }
            });
        }
    }

  private:
    // Weights in panels of kWideRows output channels, tap-major within a panel, zero past the
    // last output.
    // Output channel m's weights times s, where they lie in the panels.
    void scaleRow(int m, float s)
    {
        if (!m_ownPanels) {
            m_panels = std::make_shared<std::vector<float>>(*m_panels);
            m_ownPanels = true;
        }
        float* panel = m_panels->data() + static_cast<std::ptrdiff_t>(m / kWideRows) * kWideRows * m_depth;
        for (int k = 0; k < m_depth; ++k) {
            panel[static_cast<std::ptrdiff_t>(k) * kWideRows + m % kWideRows] *= s;
        }
    }

    void pack(const cv::Mat& weights)
    {
        const int panels = (m_outputs + kWideRows - 1) / kWideRows;
        m_panels = sharedPacking("kernel", weights, [&] {
            std::vector<float> packed(static_cast<std::size_t>(panels) * kWideRows * m_depth, 0.0f);
            for (int m = 0; m < m_outputs; ++m) {
                const float* row = weights.ptr<float>(m);
                float* panel = packed.data() + static_cast<std::ptrdiff_t>(m / kWideRows) * kWideRows * m_depth;
                for (int k = 0; k < m_depth; ++k) {
                    panel[static_cast<std::ptrdiff_t>(k) * kWideRows + m % kWideRows] = row[k];
                }
            }
            return packed;
        });
        m_paddedBias.assign(static_cast<std::size_t>(panels) * kWideRows, 0.0f);
        std::copy(m_bias.begin(), m_bias.end(), m_paddedBias.begin());
    }

    int m_outputs = 0;
    int m_channels = 0;
    int m_kernelH = 1;
    int m_kernelW = 1;
    std::array<int, 4> m_pad{0, 0, 0, 0}; // top, left, bottom, right
    int m_depth = 0;                      // channels x kernel taps
    std::vector<float> m_bias;
    Packed m_panels;          // the weights, in panels of output channels, tap-major within a panel
    bool m_ownPanels = false; // m_panels not shared (a batch norm folded in)
    std::vector<float> m_paddedBias;
    cv::Ptr<cv::dnn::ActivationLayer> m_activation;
    std::vector<std::string> m_folded;
};

// Whether a convolution is one KernelConvolutionLayer runs: constant weights, a kernel larger
// than 1x1 up to 7x7, one group, stride and dilation 1, padding no wider than the kernel.
bool isKernelConvolution(const cv::dnn::LayerParams& params)
{
    if (params.blobs.empty() || params.blobs[0].dims != 4) {
        return false;
    }
    const int kh = params.blobs[0].size[2];
    const int kw = params.blobs[0].size[3];
    if (kh * kw <= 1 || kh > 7 || kw > 7 || !params.has("pad")) {
        return false;
    }
    if (params.has("pad_mode") && !params.get<cv::String>("pad_mode").empty()) {
        return false;
    }
    const cv::dnn::DictValue pad = params.get("pad");
    if (pad.size() != 2 && pad.size() != 4) {
        return false;
    }
    for (int i = 0; i < pad.size(); ++i) {
        if (pad.get<int>(i) < 0 || pad.get<int>(i) >= std::max(kh, kw)) {
            return false;
        }
    }
    return allEqual(params, "stride", 1) && allEqual(params, "dilation", 1) && allEqual(params, "group", 1) &&
           allEqual(params, "adj", 0);
}

cv::Ptr<cv::dnn::Layer> createConvolution(cv::dnn::LayerParams& params)
{
    if (hasAvx2() && isPointwise(params)) {
        return cv::makePtr<PointwiseConvolutionLayer>(params);
    }
    if (hasAvx512() && isKernelConvolution(params)) {
        return cv::makePtr<KernelConvolutionLayer>(params);
    }
    return cv::dnn::ConvolutionLayer::create(params);
}

cv::Ptr<cv::dnn::Layer> createInnerProduct(cv::dnn::LayerParams& params)
{
    const bool constantWeights = !params.blobs.empty() && params.blobs[0].dims == 2;
    if (hasAvx2() && constantWeights && !params.get<bool>("transpose", false)) {
        return cv::makePtr<FullyConnectedLayer>(params);
    }
    return cv::dnn::InnerProductLayer::create(params);
}

} // namespace

bool ownConvolutionsRun()
{
    return hasAvx2();
}

void registerPointwiseConvolution()
{
    cv::dnn::LayerFactory::registerLayer("Convolution", createConvolution);
    cv::dnn::LayerFactory::registerLayer("InnerProduct", createInnerProduct);
    cv::dnn::LayerFactory::registerLayer("Deconvolution", createDeconvolution);
}

} // namespace tavrix::ocr
