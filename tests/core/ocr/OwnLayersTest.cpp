// Our DNN layers against what they replace: depthwise convolution by its definition and by
// OpenCV's own layer, and the elementwise formulas of the exported graph.
#include <cmath>

#include <gtest/gtest.h>
#include <opencv2/dnn.hpp>

#include "core/ocr/OCRInternals.h"

namespace tavrix::ocr {
namespace {

// The same seed gives the same values, so a failure repeats from run to run. The range from -4 to
// 4 reaches past both bends of the hard-swish, which lie at -3 and 3.
cv::Mat randomBlob(std::initializer_list<int> dims, int seed)
{
    const std::vector<int> sizes(dims);
    cv::Mat blob(static_cast<int>(sizes.size()), sizes.data(), CV_32F);
    cv::RNG rng(static_cast<std::uint64_t>(seed));
    rng.fill(blob, cv::RNG::UNIFORM, -4.0, 4.0);
    return blob;
}

// A one-layer net (plus a second input when given) run on `input`.
cv::Mat runLayer(const std::string& type, cv::dnn::LayerParams params, const cv::Mat& input, const cv::Mat& second = {})
{
    // Comes before addLayer so that the tavrix types are known by the time the net has to create
    // one. It runs again for each net built here.
    registerOwnLayers();
    params.type = type;
    params.name = "layer";
    cv::dnn::Net net;
    const int id = net.addLayer(params.name, type, params);
    // Layer 0 is the net's own input layer; its output 0 feeds the first input of ours.
    net.connect(0, 0, id, 0);
    if (!second.empty()) {
        // The order of the names fixes the output numbers of the input layer: "x" is output 0,
        // connected above, and "gate" is output 1, connected below.
        net.setInputsNames({"x", "gate"});
        net.connect(0, 1, id, 1);
        net.setInput(input, "x");
        net.setInput(second, "gate");
    } else {
        net.setInput(input);
    }
    net.setPreferableBackend(cv::dnn::DNN_BACKEND_OPENCV);
    // The clone detaches the result from the buffers of the net, which ends with this function.
    return net.forward().clone();
}

// Depthwise convolution by its definition, zero outside the input.
cv::Mat
referenceDepthwise(const cv::Mat& in, const cv::Mat& w, const cv::Mat& bias, const int stride[2], const int pad[4])
{
    const int n = in.size[0], ch = in.size[1], h = in.size[2], wd = in.size[3];
    const int kh = w.size[2], kw = w.size[3];
    // Padding is ordered top, left, bottom, right. Height 12 with padding 2 and 2, kernel 5 and
    // stride 2 gives (12 + 4 - 5) / 2 + 1 = 6 rows; the division drops the remainder.
    const int oh = (h + pad[0] + pad[2] - kh) / stride[0] + 1;
    const int ow = (wd + pad[1] + pad[3] - kw) / stride[1] + 1;
    const int sizes[] = {n, ch, oh, ow};
    cv::Mat out(4, sizes, CV_32F);
    for (int b = 0; b < n; ++b) {
        for (int c = 0; c < ch; ++c) {
            for (int y = 0; y < oh; ++y) {
                for (int x = 0; x < ow; ++x) {
                    // Summing in double keeps the reference's own rounding far below the
                    // tolerance; the sum becomes a float once, when stored.
                    double sum = bias.ptr<float>()[c];
                    for (int ky = 0; ky < kh; ++ky) {
                        for (int kx = 0; kx < kw; ++kx) {
                            // With padding 2, output row 0 and kernel row 0 fall on input row -2.
                            // The bounds test skips that product, which equals reading a zero
                            // there.
                            const int iy = y * stride[0] + ky - pad[0];
                            const int ix = x * stride[1] + kx - pad[1];
                            if (iy >= 0 && iy < h && ix >= 0 && ix < wd) {
                                sum += static_cast<double>(w.ptr<float>(c, 0)[ky * kw + kx]) *
                                       in.ptr<float>(b, c)[iy * wd + ix];
                            }
                        }
                    }
                    out.ptr<float>(b, c)[y * ow + x] = static_cast<float>(sum);
                }
            }
        }
    }
    return out;
}

// The paddings stand in the order of the "pad" parameter, so a case can be copied straight into
// it.
struct ConvCase
{
    int channels, height, width, kernelH, kernelW, strideH, strideW, padT, padL, padB, padR;
};

TEST(OwnLayers, DepthwiseConvolutionMatchesOpenCV)
{
    const ConvCase cases[] = {
        {6, 12, 80, 5, 5, 1, 1, 2, 2, 2, 2}, // the recognition net's case
        {4, 12, 37, 5, 5, 2, 1, 2, 2, 2, 2}, // a stride down the height, a width with tails
        {3, 9, 41, 5, 5, 1, 2, 2, 2, 2, 2},  // a stride across
        {5, 23, 46, 5, 5, 2, 2, 2, 2, 2, 2}, // both, as in detection
        {2, 7, 19, 7, 7, 1, 1, 3, 2, 1, 0},  // a larger kernel, uneven padding
        {3, 6, 6, 3, 5, 1, 1, 1, 2, 1, 2},   // not square; narrower than one vector
        {2, 1, 40, 5, 5, 1, 1, 2, 2, 2, 2},  // one row
    };
    int seed = 1;
    // The whole table runs twice, first with the normal choice of kernels and then with the
    // baseline one. The seed runs on, so the second pass sees other numbers.
    for (const bool baselineOnly : {false, true})
        for (const auto& c : cases) {
            useBaselineSimdOnlyForTesting(baselineOnly);
            SCOPED_TRACE(testing::Message()
                         << (baselineOnly ? "SSE " : "") << c.channels << "x" << c.height << "x" << c.width << " k"
                         << c.kernelH << "x" << c.kernelW << " s" << c.strideH << "," << c.strideW);
            // Two images in the batch, so that the step from one image to the next is checked too.
            const cv::Mat input = randomBlob({2, c.channels, c.height, c.width}, seed++);
            const cv::Mat weights = randomBlob({c.channels, 1, c.kernelH, c.kernelW}, seed++);
            const cv::Mat bias = randomBlob({c.channels}, seed++);

            cv::dnn::LayerParams ours;
            const int kernel[] = {c.kernelH, c.kernelW};
            const int stride[] = {c.strideH, c.strideW};
            const int pad[] = {c.padT, c.padL, c.padB, c.padR};
            ours.set("kernel_size", cv::dnn::DictValue::arrayInt(kernel, 2));
            ours.set("stride", cv::dnn::DictValue::arrayInt(stride, 2));
            ours.set("pad", cv::dnn::DictValue::arrayInt(pad, 4));
            ours.blobs = {weights, bias};

            // As the ONNX importer hands a Conv node to OpenCV's layer.
            cv::dnn::LayerParams theirs = ours;
            theirs.set("num_output", c.channels);
            theirs.set("group", c.channels);
            theirs.set("bias_term", true);
            // The same bias values, seen as a matrix of one row.
            theirs.blobs = {weights, bias.reshape(1, 1)};

            const cv::Mat got = runLayer("tavrix.DepthwiseConv", ours, input);
            std::vector<cv::Mat> wanted{referenceDepthwise(input, weights, bias, stride, pad)};
            if (c.padT == c.padB && c.padL == c.padR) { // OpenCV takes symmetric padding only
                wanted.push_back(runLayer("Convolution", theirs, input));
            }
            for (const cv::Mat& want : wanted) {
                ASSERT_EQ(got.dims, 4);
                for (int d = 0; d < 4; ++d) {
                    // Sizes are asserted first because the norm below needs two arrays of equal
                    // shape.
                    ASSERT_EQ(got.size[d], want.size[d]) << "dimension " << d;
                }
                // The infinity norm is the largest single difference, so one wrong element is
                // enough to fail.
                EXPECT_LT(cv::norm(got.reshape(1, 1), want.reshape(1, 1), cv::NORM_INF), 1e-3);
            }
        }
    // Gives the normal choice of kernels back to tests that run later in this process.
    useBaselineSimdOnlyForTesting(false);
}

TEST(OwnLayers, HardSwishAndChannelGateFollowTheirFormulas)
{
    // A width of 21 is no multiple of 4 or 8, so vectors of those lengths leave a rest in each
    // row.
    const cv::Mat x = randomBlob({1, 3, 5, 21}, 40);
    cv::dnn::LayerParams swish;
    swish.set("scale", 0.5f);
    swish.set("shift", -0.25f);
    const cv::Mat swished = runLayer("tavrix.HardSwish", swish, x);
    const auto* in = x.ptr<float>();
    for (std::size_t i = 0; i < x.total(); ++i) {
        const float v = in[i];
        // By this formula 1 gives 0.5 * 1 * 4 / 6 - 0.25, about 0.083; -4 is clamped to zero and
        // leaves the shift, -0.25; 4 gives 0.5 * 4 - 0.25 = 1.75.
        EXPECT_NEAR(swished.ptr<float>()[i], 0.5f * v * std::clamp(v + 3.0f, 0.0f, 6.0f) / 6.0f - 0.25f, 1e-5) << i;
    }

    // One factor for each of the three channels, to be spread over that channel's whole plane.
    const cv::Mat gate = randomBlob({1, 3, 1, 1}, 41);
    for (const int residual : {0, 1}) {
        cv::dnn::LayerParams params;
        params.set("residual", residual);
        const cv::Mat gated = runLayer("tavrix.ChannelGate", params, x, gate);
        const int plane = 5 * 21;
        for (std::size_t i = 0; i < x.total(); ++i) {
            // A plane has 105 values, so index 104 still takes gate 0 and index 105 takes gate 1.
            const float g = gate.ptr<float>()[i / plane];
            EXPECT_NEAR(gated.ptr<float>()[i], in[i] * g + (residual ? in[i] : 0.0f), 1e-5) << i;
        }
    }
}

} // namespace
} // namespace tavrix::ocr
