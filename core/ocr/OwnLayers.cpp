// OpenCV DNN layers of our own for what OpenCV 4.6 runs slowly in the PP-OCRv4 models; the model
// converter writes these node types.
//
// tavrix.DepthwiseConv: depthwise convolution with kernels larger than 3x3 (same weights, bias
// and attributes as the ONNX Conv). OpenCV has a fast path only for 3x3 depthwise kernels; its
// general path ran the 5x5 ones at under 1 GMAC/s, two thirds of the recognition time.
//
// tavrix.HardSwish: scale * x * clip(x + 3, 0, 6) / 6 + shift in one pass, where the exported
// graph takes six elementwise layers.
//
// tavrix.ChannelGate: x * gate (+ x when residual), gate one value per channel ([N, C, 1, 1]):
// the squeeze-and-excitation product, which OpenCV broadcasts element by element.
#include <algorithm>
#include <atomic>
#include <mutex>
#include <vector>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

#include <opencv2/core/utility.hpp>
#include <opencv2/dnn.hpp>
#include <opencv2/dnn/layer.details.hpp>
#include <opencv2/dnn/shape_utils.hpp>

#include "core/ocr/OCRInternals.h"

namespace tavrix::ocr {

namespace {

// Registers with OpenCV DNN the layers the converted models name, so registerOwnLayers has to run
// before such a model is read. A depthwise convolution copies each input plane into a zero-padded
// buffer of its worker, runs a kernel over it through convolvePlane, and then applies the
// hard-swish it has fused, if there is one. The kernels find their inputs through one table of tap
// offsets, built per forward call and only read by the workers. A hard-swish therefore runs either
// plane by plane inside a convolution or in chunks as a layer of its own, through the same
// arithmetic. The channel gate multiplies each plane by one factor.
struct Geometry
{
    int kernelH = 0, kernelW = 0;
    int strideH = 1, strideW = 1;
    int padTop = 0, padLeft = 0, padBottom = 0, padRight = 0;
};

// One channel, zero-padded and split by column phase: column c of the padded plane is element
// c / strideW of phase c % strideW, so the taps of strided outputs are contiguous loads too.
// offsets[t] is where tap t (ky * kernelW + kx) of output (0, 0) reads.
struct Phases
{
    // The phases lie one after another, each holding all padded rows, so a tap's offset can jump
    // from one phase to another. The memory belongs to the worker in forward and has to outlive
    // this view.
    const float* data;
    int width; // elements per row of one phase
    const std::ptrdiff_t* offsets;
};

// A step of one output moves strideW padded columns, which is a single element inside every phase;
// a step down moves strideH rows. With strideW 2, tap kx = 1 of output ox = 3 reads padded column
// 7, which is element 3 of phase 1: ox gives the 3 and the tap's offset gives the phase.
inline const float* rowStart(const Phases& in, const Geometry& g, int oy, int ox)
{
    return in.data + static_cast<std::ptrdiff_t>(oy) * g.strideH * in.width + ox;
}

// The plain form of the sum, one output at a time. The vector kernels use it for the outputs left
// at the end of a row. Their fused multiply-adds round once where this may round twice, so results
// can differ in the last bits.
float convolveOne(const Phases& in, const Geometry& g, int oy, int ox, const float* weights, float bias)
{
    const float* base = rowStart(in, g, oy, ox);
    float sum = bias;
    const int taps = g.kernelH * g.kernelW;
    for (int t = 0; t < taps; ++t) {
        sum += weights[t] * base[in.offsets[t]];
    }
    return sum;
}

#if defined(__x86_64__) || defined(__i386__)
// Sixteen outputs of a row at a time, the sums kept in registers over the whole window.
__attribute__((target("avx2,fma"))) void
convolvePlaneAVX2(const Phases& in, const Geometry& g, float* out, int outH, int outW, const float* weights, float bias)
{
    const int taps = g.kernelH * g.kernelW;
    for (int oy = 0; oy < outH; ++oy) {
        float* dst = out + static_cast<std::ptrdiff_t>(oy) * outW;
        int ox = 0;
        // Blocks of 16, then 8, then single outputs: a row of 30 takes one block of 16, one of 8
        // and six single ones. Neighbouring lanes are neighbouring outputs, so a block reads just
        // the elements its outputs would read one by one and does not run past the phase's row.
        for (; ox + 16 <= outW; ox += 16) {
            const float* base = rowStart(in, g, oy, ox);
            __m256 a0 = _mm256_set1_ps(bias);
            __m256 a1 = a0;
            for (int t = 0; t < taps; ++t) {
                // The tap's offset can land on any element, hence the unaligned loads below.
                const float* src = base + in.offsets[t];
                const __m256 w = _mm256_set1_ps(weights[t]);
                a0 = _mm256_fmadd_ps(w, _mm256_loadu_ps(src), a0);
                a1 = _mm256_fmadd_ps(w, _mm256_loadu_ps(src + 8), a1);
            }
            _mm256_storeu_ps(dst + ox, a0);
            _mm256_storeu_ps(dst + ox + 8, a1);
        }
        for (; ox + 8 <= outW; ox += 8) {
            const float* base = rowStart(in, g, oy, ox);
            __m256 a = _mm256_set1_ps(bias);
            for (int t = 0; t < taps; ++t) {
                a = _mm256_fmadd_ps(_mm256_set1_ps(weights[t]), _mm256_loadu_ps(base + in.offsets[t]), a);
            }
            _mm256_storeu_ps(dst + ox, a);
        }
        for (; ox < outW; ++ox) {
            dst[ox] = convolveOne(in, g, oy, ox, weights, bias);
        }
    }
}

// The same walk with four-lane registers and a separate multiply and add: eight outputs at a time,
// then single ones. A row of 30 gives three blocks and six single outputs.
void convolvePlaneSSE(
    const Phases& in, const Geometry& g, float* out, int outH, int outW, const float* weights, float bias)
{
    const int taps = g.kernelH * g.kernelW;
    for (int oy = 0; oy < outH; ++oy) {
        float* dst = out + static_cast<std::ptrdiff_t>(oy) * outW;
        int ox = 0;
        for (; ox + 8 <= outW; ox += 8) {
            const float* base = rowStart(in, g, oy, ox);
            __m128 a0 = _mm_set1_ps(bias);
            __m128 a1 = a0;
            for (int t = 0; t < taps; ++t) {
                const float* src = base + in.offsets[t];
                const __m128 w = _mm_set1_ps(weights[t]);
                a0 = _mm_add_ps(a0, _mm_mul_ps(w, _mm_loadu_ps(src)));
                a1 = _mm_add_ps(a1, _mm_mul_ps(w, _mm_loadu_ps(src + 4)));
            }
            _mm_storeu_ps(dst + ox, a0);
            _mm_storeu_ps(dst + ox + 4, a1);
        }
        for (; ox < outW; ++ox) {
            dst[ox] = convolveOne(in, g, oy, ox, weights, bias);
        }
    }
}

// Read by the workers for every plane while another thread may set it, hence atomic. Relaxed order
// is enough, as no other data is published through it.
std::atomic<bool> g_baselineOnly{false};

void convolvePlane(
    const Phases& in, const Geometry& g, float* out, int outH, int outW, const float* weights, float bias)
{
    // Asked once per process. Both features have to be there, because the kernel is compiled for
    // both and would stop on an illegal instruction where either is absent.
    static const bool avx2 = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
    if (avx2 && !g_baselineOnly.load(std::memory_order_relaxed)) {
        convolvePlaneAVX2(in, g, out, outH, outW, weights, bias);
    } else {
        convolvePlaneSSE(in, g, out, outH, outW, weights, bias);
    }
}
#else
// Lets the setter below compile on other processors; the single path here does not consult it.
std::atomic<bool> g_baselineOnly{false};

void convolvePlane(
    const Phases& in, const Geometry& g, float* out, int outH, int outW, const float* weights, float bias)
{
    for (int oy = 0; oy < outH; ++oy) {
        for (int ox = 0; ox < outW; ++ox) {
            out[static_cast<std::ptrdiff_t>(oy) * outW + ox] = convolveOne(in, g, oy, ox, weights, bias);
        }
    }
}
#endif

// Weights and bias are fixed at construction, and forward changes no member, so its workers can
// share the layer without locks. Only tryFuse alters it later.
class DepthwiseConvLayer final : public cv::dnn::Layer
{
  public:
    // A single kernel or stride value serves both directions; without the attributes the stride is
    // 1 and the padding 0. Parameters and weights that do not fit together throw cv::Exception
    // here, before forward relies on them for its pointer arithmetic.
    explicit DepthwiseConvLayer(const cv::dnn::LayerParams& params)
        : cv::dnn::Layer(params)
    {
        const cv::dnn::DictValue kernel = params.get("kernel_size");
        m_g.kernelH = kernel.get<int>(0);
        m_g.kernelW = kernel.size() > 1 ? kernel.get<int>(1) : m_g.kernelH;
        if (params.has("stride")) {
            const cv::dnn::DictValue stride = params.get("stride");
            m_g.strideH = stride.get<int>(0);
            m_g.strideW = stride.size() > 1 ? stride.get<int>(1) : m_g.strideH;
        }
        if (params.has("pad")) {
            const cv::dnn::DictValue pad = params.get("pad"); // top, left, bottom, right
            if (pad.size() == 4) {
                m_g.padTop = pad.get<int>(0);
                m_g.padLeft = pad.get<int>(1);
                m_g.padBottom = pad.get<int>(2);
                m_g.padRight = pad.get<int>(3);
            } else if (pad.size() == 2) {
                // Two values mean rows and columns, the same amount on both sides.
                m_g.padTop = m_g.padBottom = pad.get<int>(0);
                m_g.padLeft = m_g.padRight = pad.get<int>(1);
            }
        }
        // Weights come as [C, 1, kernelH, kernelW]: the 1 says that each filter sees a single
        // input channel, which is what lets forward treat the planes independently.
        CV_Assert(!blobs.empty() && blobs[0].dims == 4 && blobs[0].size[1] == 1);
        // The taps are counted from the attribute but index the blob, so a larger kernel_size
        // would read past a channel's weights.
        CV_Assert(blobs[0].size[2] == m_g.kernelH && blobs[0].size[3] == m_g.kernelW);
        CV_Assert(m_g.kernelH > 0 && m_g.kernelW > 0 && m_g.strideH > 0 && m_g.strideW > 0);
        // Negative padding would put the copied rows before the start of the buffer.
        CV_Assert(std::min({m_g.padTop, m_g.padLeft, m_g.padBottom, m_g.padRight}) >= 0);
        m_channels = blobs[0].size[0];
        blobs[0].convertTo(m_weights, CV_32F);
        // One row per channel, so ptr(c) is that channel's whole window in tap order: 96 channels
        // of 5x5 become 96 x 25.
        m_weights = m_weights.reshape(1, m_channels);
        // Zeros stand in for a missing bias, so the kernels need no case for it.
        m_bias = std::vector<float>(static_cast<std::size_t>(m_channels), 0.0f);
        if (blobs.size() > 1) {
            cv::Mat bias;
            blobs[1].convertTo(bias, CV_32F);
            CV_Assert(static_cast<int>(bias.total()) == m_channels);
            std::copy_n(bias.ptr<float>(), m_channels, m_bias.begin());
        }
    }

    static cv::Ptr<cv::dnn::Layer> create(cv::dnn::LayerParams& params)
    {
        return cv::makePtr<DepthwiseConvLayer>(params);
    }

    bool getMemoryShapes(const std::vector<cv::dnn::MatShape>& inputs,
                         int,
                         std::vector<cv::dnn::MatShape>& outputs,
                         std::vector<cv::dnn::MatShape>&) const override
    {
        CV_Assert(inputs.size() == 1 && inputs[0].size() == 4 && inputs[0][1] == m_channels);
        const int h = inputs[0][2];
        const int w = inputs[0][3];
        if (h <= 0 || w <= 0) {
            // A model with a free input size is read before the size is known.
            outputs.assign(1, cv::dnn::MatShape{inputs[0][0], m_channels, h, w});
            return false;
        }
        // Division truncates towards zero, so too small an input could still seem to have an
        // output: 2 rows, kernel 5, stride 4 and no padding give (2 - 5) / 4 + 1 = 1, and its taps
        // would read outside the buffer.
        CV_Assert(h + m_g.padTop + m_g.padBottom >= m_g.kernelH && w + m_g.padLeft + m_g.padRight >= m_g.kernelW);
        const auto [outH, outW] = outputSize(h, w);
        outputs.assign(1, cv::dnn::MatShape{inputs[0][0], m_channels, outH, outW});
        // False tells OpenCV not to run the layer in place on its input.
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
        // Planes and rows are found by plain pointer steps below, which holds only for float data
        // without gaps.
        CV_Assert(input.type() == CV_32F && output.type() == CV_32F && input.isContinuous() && output.isContinuous());
        const int batch = input.size[0];
        const int h = input.size[2];
        const int w = input.size[3];
        const int outH = output.size[2];
        const int outW = output.size[3];
        const int paddedH = h + m_g.padTop + m_g.padBottom;
        const int paddedW = w + m_g.padLeft + m_g.padRight;
        const Geometry g = m_g;
        // Rounded up so that the first phase fits: 13 padded columns at stride 2 give 7 elements,
        // filled by the even columns, while the odd phase has 6 and a last element that stays
        // zero.
        const int phaseW = (paddedW + g.strideW - 1) / g.strideW;
        const std::ptrdiff_t phaseSize = static_cast<std::ptrdiff_t>(paddedH) * phaseW;
        const int planes = batch * m_channels;
        const auto* src = input.ptr<float>();
        auto* dst = output.ptr<float>();
        std::vector<std::ptrdiff_t> offsets;
        for (int ky = 0; ky < g.kernelH; ++ky) {
            for (int kx = 0; kx < g.kernelW; ++kx) {
                // Pushed in the order the weights are stored, so tap t pairs with weight t. With
                // strideW 2, phaseW 7 and 10 padded rows a phase has 70 elements, and the tap ky =
                // 1, kx = 3 sits at 70 + 7 + 1 = 78.
                offsets.push_back((kx % g.strideW) * phaseSize + static_cast<std::ptrdiff_t>(ky) * phaseW +
                                  kx / g.strideW);
            }
        }
        cv::parallel_for_(cv::Range(0, planes), [&](const cv::Range& range) {
            // Zeroed once per range and then reused: every plane overwrites the same h x w cells
            // and none writes the margins, so the padding stays zero. Code that wrote elsewhere in
            // the buffer would leak one plane into the next.
            std::vector<float> buffer(static_cast<std::size_t>(phaseSize) * g.strideW, 0.0f);
            const Phases phases{buffer.data(), phaseW, offsets.data()};
            for (int p = range.start; p < range.end; ++p) {
                // Planes run through the channels of one image, then the next: with 96 channels,
                // plane 100 is channel 4 of the second image and takes that channel's weights.
                const int c = p % m_channels;
                const float* plane = src + static_cast<std::ptrdiff_t>(p) * h * w;
                for (int y = 0; y < h; ++y) {
                    const float* row = plane + static_cast<std::ptrdiff_t>(y) * w;
                    float* padded = buffer.data() + static_cast<std::ptrdiff_t>(y + g.padTop) * phaseW;
                    // With stride 1 there is a single phase, and a row is copied whole.
                    if (g.strideW == 1) {
                        std::copy_n(row, w, padded + g.padLeft);
                        continue;
                    }
                    for (int x = 0; x < w; ++x) {
                        const int column = x + g.padLeft;
                        // With strideW 2 and padLeft 2, x = 3 is padded column 5 and goes to phase
                        // 1, element 2.
                        padded[(column % g.strideW) * phaseSize + column / g.strideW] = row[x];
                    }
                }
                float* out = dst + static_cast<std::ptrdiff_t>(p) * outH * outW;
                convolvePlane(phases, g, out, outH, outW, m_weights.ptr<float>(c), m_bias[static_cast<std::size_t>(c)]);
                // Runs after the whole plane is written, in place, as one plane without gaps.
                if (m_activation) {
                    m_activation->apply(out, outH * outW, static_cast<std::size_t>(outH) * outW, 1);
                }
            }
        });
    }

    // A hard-swish after it, applied to each plane as it is written (OpenCV fuses again on every
    // new input size: the same layer is taken again).
    bool tryFuse(cv::Ptr<cv::dnn::Layer>& top) override
    {
        // A cast across to the other base of the same object; it gives null for layers that do not
        // implement FusedActivation, and those stay separate.
        const auto* activation = dynamic_cast<const FusedActivation*>(top.get());
        // There is room for one activation. Taking a different one would drop the first from the
        // result.
        if (!activation || (m_activation && m_activation != activation)) {
            return false;
        }
        m_activationLayer = top;
        m_activation = activation;
        // True makes OpenCV skip the other layer's own pass, so from here on forward has to apply
        // it.
        return true;
    }

  private:
    // Rounds down, so padded rows too few for another stride are left out: h = 48 with padding 2 +
    // 2, kernel 5 and stride 2 gives 47 / 2 + 1 = 24. The padded input must be at least as large
    // as the kernel, which getMemoryShapes checks first.
    std::pair<int, int> outputSize(int h, int w) const
    {
        return {(h + m_g.padTop + m_g.padBottom - m_g.kernelH) / m_g.strideH + 1,
                (w + m_g.padLeft + m_g.padRight - m_g.kernelW) / m_g.strideW + 1};
    }

    Geometry m_g;
    int m_channels = 0;
    cv::Mat m_weights; // channels x (kernelH * kernelW)
    std::vector<float> m_bias;
    cv::Ptr<cv::dnn::Layer> m_activationLayer; // kept alive for m_activation
    // Points into the object m_activationLayer holds, so the two change together; null until
    // something is fused.
    const FusedActivation* m_activation = nullptr;
};

// Our convolutions before it take it in (FusedActivation): they apply it to each block of their
// output while that is in cache, and its own pass over the whole blob goes.
class HardSwishLayer final : public cv::dnn::Layer, public FusedActivation
{
  public:
    explicit HardSwishLayer(const cv::dnn::LayerParams& params)
        : cv::dnn::Layer(params)
        , m_scale(params.get<float>("scale", 1.0f))
        , m_shift(params.get<float>("shift", 0.0f))
    {}

    // Works in place on the first length values of each plane; planeSize is the distance from one
    // plane to the next, so a caller can pass a block of rows out of several planes.
    void apply(float* data, int length, std::size_t planeSize, int planes) const override
    {
        for (int c = 0; c < planes; ++c, data += planeSize) {
            hardSwish(data, data, length, m_scale / 6.0f, m_shift);
        }
    }

    static cv::Ptr<cv::dnn::Layer> create(cv::dnn::LayerParams& params)
    {
        return cv::makePtr<HardSwishLayer>(params);
    }

    bool getMemoryShapes(const std::vector<cv::dnn::MatShape>& inputs,
                         int,
                         std::vector<cv::dnn::MatShape>& outputs,
                         std::vector<cv::dnn::MatShape>&) const override
    {
        CV_Assert(inputs.size() == 1);
        outputs.assign(1, inputs[0]);
        return false;
    }

    void forward(cv::InputArrayOfArrays inputsArr, cv::OutputArrayOfArrays outputsArr, cv::OutputArrayOfArrays) override
    {
        std::vector<cv::Mat> inputs;
        std::vector<cv::Mat> outputs;
        inputsArr.getMatVector(inputs);
        outputsArr.getMatVector(outputs);
        CV_Assert(inputs[0].type() == CV_32F && outputs[0].type() == CV_32F);
        CV_Assert(inputs[0].isContinuous() && outputs[0].isContinuous() && inputs[0].total() == outputs[0].total());
        const float* src = inputs[0].ptr<float>();
        float* dst = outputs[0].ptr<float>();
        const float scale = m_scale / 6.0f;
        const float shift = m_shift;
        const auto n = static_cast<std::ptrdiff_t>(inputs[0].total());
        constexpr std::ptrdiff_t kChunk = 1 << 14;
        // The chunk count rounds up and the last chunk is cut at n: 40000 values make three
        // chunks, the last of 7232.
        cv::parallel_for_(cv::Range(0, static_cast<int>((n + kChunk - 1) / kChunk)), [&](const cv::Range& range) {
            const std::ptrdiff_t end = std::min(n, range.end * kChunk);
            hardSwish(src + range.start * kChunk, dst + range.start * kChunk, end - range.start * kChunk, scale, shift);
        });
    }

  private:
    // Expects the scale already divided by 6. Below -3 the gate is 0 and the result is the shift;
    // above 3 it is 6 and the result is linear in x. With scale 1/6 and shift 0, x = 1 has gate 4
    // and gives 0.667. src and dst may be the same, since each value is read before its place is
    // written.
    static void hardSwish(const float* src, float* dst, std::ptrdiff_t n, float scale, float shift)
    {
        std::ptrdiff_t i = 0;
#if defined(__x86_64__) || defined(__i386__)
        const __m128 three = _mm_set1_ps(3.0f);
        const __m128 six = _mm_set1_ps(6.0f);
        const __m128 zero = _mm_setzero_ps();
        const __m128 s = _mm_set1_ps(scale);
        const __m128 t = _mm_set1_ps(shift);
        for (; i + 4 <= n; i += 4) {
            const __m128 x = _mm_loadu_ps(src + i);
            const __m128 gate = _mm_min_ps(_mm_max_ps(_mm_add_ps(x, three), zero), six);
            _mm_storeu_ps(dst + i, _mm_add_ps(_mm_mul_ps(_mm_mul_ps(x, gate), s), t));
        }
#endif
        // The up to three values left over, or all of them where there is no SSE.
        for (; i < n; ++i) {
            dst[i] = src[i] * std::clamp(src[i] + 3.0f, 0.0f, 6.0f) * scale + shift;
        }
    }

    float m_scale;
    float m_shift;
};

class ChannelGateLayer final : public cv::dnn::Layer
{
  public:
    explicit ChannelGateLayer(const cv::dnn::LayerParams& params)
        : cv::dnn::Layer(params)
        , m_residual(params.get<int>("residual", 0) != 0 ? 1.0f : 0.0f)
    {}

    static cv::Ptr<cv::dnn::Layer> create(cv::dnn::LayerParams& params)
    {
        return cv::makePtr<ChannelGateLayer>(params);
    }

    bool getMemoryShapes(const std::vector<cv::dnn::MatShape>& inputs,
                         int,
                         std::vector<cv::dnn::MatShape>& outputs,
                         std::vector<cv::dnn::MatShape>&) const override
    {
        CV_Assert(inputs.size() == 2 && inputs[0].size() >= 2 && inputs[1].size() >= 2);
        outputs.assign(1, inputs[0]);
        return false;
    }

    void forward(cv::InputArrayOfArrays inputsArr, cv::OutputArrayOfArrays outputsArr, cv::OutputArrayOfArrays) override
    {
        std::vector<cv::Mat> inputs;
        std::vector<cv::Mat> outputs;
        inputsArr.getMatVector(inputs);
        outputsArr.getMatVector(outputs);
        const cv::Mat& x = inputs[0];
        const cv::Mat& gate = inputs[1];
        cv::Mat& out = outputs[0];
        CV_Assert(x.type() == CV_32F && gate.type() == CV_32F && out.type() == CV_32F);
        CV_Assert(x.isContinuous() && gate.isContinuous() && out.isContinuous());
        const int planes = x.size[0] * x.size[1];
        // One gate value for each channel of each image; any other count would pair planes with
        // the wrong gate or read past its end.
        CV_Assert(static_cast<int>(gate.total()) == planes && out.total() == x.total());
        // All dimensions after the channel fold into one run: [2, 96, 12, 80] is 192 planes of 960
        // values.
        const auto planeSize = static_cast<std::ptrdiff_t>(x.total() / static_cast<std::size_t>(planes));
        const float* src = x.ptr<float>();
        const float* g = gate.ptr<float>();
        float* dst = out.ptr<float>();
        const float residual = m_residual;
        cv::parallel_for_(cv::Range(0, planes), [&](const cv::Range& range) {
            for (int p = range.start; p < range.end; ++p) {
                // A gate of 0.25 scales the plane by 0.25, or by 1.25 when residual.
                const float factor = g[p] + residual;
                const float* in = src + p * planeSize;
                float* o = dst + p * planeSize;
                for (std::ptrdiff_t i = 0; i < planeSize; ++i) {
                    o[i] = in[i] * factor;
                }
            }
        });
    }

  private:
    float m_residual;
};

} // namespace

// Holds for the whole process and takes effect from the next plane convolved. It changes only the
// choice of depthwise kernel in this code, and on processors other than x86 it changes nothing.
void useBaselineSimdOnlyForTesting(bool baselineOnly)
{
    g_baselineOnly = baselineOnly;
}

// Can be called from several threads and as often as wanted: later calls do nothing, and
// simultaneous ones wait until the registration is complete. Should it throw, the next call tries
// again.
void registerOwnLayers()
{
    static std::once_flag once;
    std::call_once(once, [] {
        cv::dnn::LayerFactory::registerLayer("tavrix.DepthwiseConv", DepthwiseConvLayer::create);
        cv::dnn::LayerFactory::registerLayer("tavrix.HardSwish", HardSwishLayer::create);
        cv::dnn::LayerFactory::registerLayer("tavrix.ChannelGate", ChannelGateLayer::create);
        registerPointwiseConvolution();
    });
}

} // namespace tavrix::ocr
