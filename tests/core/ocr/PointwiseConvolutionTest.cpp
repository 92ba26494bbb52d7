// Our convolution, transposed convolution and fully connected layers, in the place of OpenCV's,
// against their definitions: sizes with partial panels and tiles, a batch norm and an activation fused into
// the convolution, and the net run again at other input sizes (OpenCV fuses anew each time).
#include <gtest/gtest.h>
#include <opencv2/dnn.hpp>

#include "core/ocr/OCRInternals.h"

namespace tavrix::ocr {
namespace {

// Values are repeatable for a given seed. Callers count the seed up, so weights, biases and inputs
// differ from one another.
cv::Mat randomTensor(const std::vector<int>& sizes, int seed)
{
    cv::Mat blob(static_cast<int>(sizes.size()), sizes.data(), CV_32F);
    cv::RNG rng(static_cast<std::uint64_t>(seed));
    rng.fill(blob, cv::RNG::UNIFORM, -2.0, 2.0);
    return blob;
}

// Tells whether the tests may expect our layers in the place of OpenCV's. It guards just the
// checks of layer type names; the numbers are compared on whatever processor runs the test.
bool ownKernelsRun()
{
#if defined(__x86_64__) || defined(__i386__)
    return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
#else
    return false;
#endif
}

// A case that gives four numbers is a 1x1 convolution without padding. One padding value per axis
// serves both sides, and the stride is 1 throughout.
struct Pointwise
{
    int depth, outputs, height, width;
    int kernelH = 1, kernelW = 1, padH = 0, padW = 0;
};

TEST(PointwiseConvolution, ConvolutionsMatchTheirDefinitionWithBatchNormAndActivationFused)
{
    registerOwnLayers();
    const Pointwise cases[] = {
        {5, 7, 3, 11},    // less than one panel and one tile over
        {24, 12, 6, 40},  // whole panels, a partial tile
        {3, 6, 1, 16},    // exactly one panel and one tile
        {32, 13, 2, 150}, // more than one column block
        // Larger kernels (the detection neck's 3x3 to 24 channels, the recognition neck's 1x3):
        {9, 24, 5, 37, 3, 3, 1, 1},  // one whole panel of 24, a partial last tile in each row
        {7, 30, 4, 16, 3, 3, 1, 1},  // a partial second panel
        {12, 10, 1, 40, 1, 3, 0, 1}, // one row
    };
    int seed = 1;
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.depth << "->" << c.outputs << " " << c.height << "x" << c.width);
        const cv::Mat weights = randomTensor({c.outputs, c.depth, c.kernelH, c.kernelW}, seed++);
        const cv::Mat bias = randomTensor({1, c.outputs}, seed++);
        const cv::Mat mean = randomTensor({1, c.outputs}, seed++);
        // The absolute value plus 0.5 keeps the variance positive, so the square root below is
        // defined and the scale stays moderate: at most 2 / sqrt(0.5), about 2.8.
        cv::Mat variance = cv::abs(randomTensor({1, c.outputs}, seed++)) + 0.5;
        const cv::Mat gamma = randomTensor({1, c.outputs}, seed++);
        const cv::Mat beta = randomTensor({1, c.outputs}, seed++);

        // As the ONNX importer describes a Conv, a BatchNormalization and a LeakyRelu.
        cv::dnn::LayerParams conv;
        const int one[] = {1, 1};
        const int kernel[] = {c.kernelH, c.kernelW};
        // Top, left, bottom, right: the two paddings are written twice because both sides get the
        // same.
        const int pad[] = {c.padH, c.padW, c.padH, c.padW};
        conv.set("kernel_size", cv::dnn::DictValue::arrayInt(kernel, 2));
        conv.set("stride", cv::dnn::DictValue::arrayInt(one, 2));
        conv.set("dilation", cv::dnn::DictValue::arrayInt(one, 2));
        conv.set("pad", cv::dnn::DictValue::arrayInt(pad, 4));
        conv.set("num_output", c.outputs);
        conv.set("bias_term", true);
        conv.blobs = {weights, bias};
        cv::dnn::LayerParams norm;
        norm.set("has_weight", true);
        norm.set("has_bias", true);
        norm.set("eps", 1e-5f);
        // The order is what the BatchNorm layer expects: mean, variance, then the weight and the
        // bias announced by the two flags above.
        norm.blobs = {mean, variance, gamma, beta};
        cv::dnn::LayerParams relu;
        relu.set("negative_slope", 0.1f);

        cv::dnn::Net net;
        // The id is kept so that the layer standing in this place can be looked up after the net
        // has run.
        const int convId = net.addLayerToPrev("conv", "Convolution", conv);
        net.addLayerToPrev("norm", "BatchNorm", norm);
        net.addLayerToPrev("relu", "ReLU", relu);
        net.setPreferableBackend(cv::dnn::DNN_BACKEND_OPENCV);

        // Twice at one size, once at another in between: each new size sets the net up again.
        for (const int width : {c.width, c.width + 5, c.width}) {
            // A new input for each run, so an output left over from the run before would not pass,
            // even when the width is the same again.
            const cv::Mat input = randomTensor({2, c.depth, c.height, width}, seed++);
            net.setInput(input);
            const cv::Mat got = net.forward().clone();
            // The layer was added as "Convolution"; its type name after the forward pass shows
            // whether ours took its place.
            if (ownKernelsRun() && c.kernelH * c.kernelW == 1) {
                EXPECT_EQ(net.getLayer(convId)->type, "tavrix.PointwiseConv");
            }
#if defined(__x86_64__) || defined(__i386__)
            // For larger kernels the exchange is expected just where AVX-512 is present. On other
            // processors the test still compares the numbers.
            if (__builtin_cpu_supports("avx512f") && c.kernelH * c.kernelW > 1) {
                EXPECT_EQ(net.getLayer(convId)->type, "tavrix.KernelConv");
            }
#endif
            // With stride 1, a height of 5, padding 1 and a kernel of 3 give 5 + 2 - 3 + 1 = 5
            // rows. The 1x1 cases keep their size.
            const int outH = c.height + 2 * c.padH - c.kernelH + 1;
            const int outW = width + 2 * c.padW - c.kernelW + 1;
            ASSERT_EQ(got.dims, 4);
            ASSERT_EQ(got.size[1], c.outputs);
            ASSERT_EQ(got.size[2], outH);
            ASSERT_EQ(got.size[3], outW);
            // The largest error is collected and checked once per run, which keeps a failure to
            // one message instead of thousands.
            double worst = 0;
            const int pixels = outH * outW;
            for (int b = 0; b < 2; ++b) {
                for (int m = 0; m < c.outputs; ++m) {
                    // The epsilon must equal the "eps" given to the norm layer, or the reference
                    // would compute a slightly different scale.
                    const double scale = gamma.at<float>(m) / std::sqrt(variance.at<float>(m) + 1e-5);
                    for (int p = 0; p < pixels; ++p) {
                        double sum = bias.at<float>(m);
                        for (int k = 0; k < c.depth; ++k) {
                            for (int ky = 0; ky < c.kernelH; ++ky) {
                                for (int kx = 0; kx < c.kernelW; ++kx) {
                                    // The flat index p is split into row and column. With 37
                                    // columns, p = 40 is row 1, column 3; kernel element (0, 0)
                                    // with padding 1 then reads input row 0, column 2.
                                    const int y = p / outW + ky - c.padH;
                                    const int x = p % outW + kx - c.padW;
                                    if (y >= 0 && y < c.height && x >= 0 && x < width) {
                                        sum += static_cast<double>(weights.ptr<float>(m, k)[ky * c.kernelW + kx]) *
                                               input.ptr<float>(b, k)[y * width + x];
                                    }
                                }
                            }
                        }
                        // The order matters: convolution with its bias, batch norm, then the
                        // activation. A normalized value of -0.5 leaves the leaky ReLU as -0.05,
                        // while positive values pass unchanged.
                        double v = (sum - mean.at<float>(m)) * scale + beta.at<float>(m);
                        v = v < 0 ? 0.1 * v : v;
                        worst = std::max(worst, std::abs(v - got.ptr<float>(b, m)[p]));
                    }
                }
            }
            EXPECT_LT(worst, 1e-3) << "width " << width;
        }
    }
}

// The chain of the models' blocks: depthwise convolution, hard-swish, 1x1 convolution, hard-swish,
// 1x1 convolution, batch norm, ReLU. Fused (each activation taken in by the convolution before
// it) it computes what it does layer by layer, at every input size.
TEST(PointwiseConvolution, FusedChainMatchesTheUnfusedOne)
{
    registerOwnLayers();
    const int channels = 10;
    const int wide = 14;
    int seed = 50;
    // Builds the parameters of a 1x1 convolution and moves the shared seed on by two. The braces
    // evaluate from left to right, so the weights take the first seed and the bias the second.
    const auto pointwise = [&](int depth, int outputs) {
        cv::dnn::LayerParams conv;
        const int one[] = {1, 1};
        conv.set("kernel_size", cv::dnn::DictValue::arrayInt(one, 2));
        conv.set("num_output", outputs);
        conv.set("bias_term", true);
        conv.blobs = {randomTensor({outputs, depth, 1, 1}, seed++), randomTensor({1, outputs}, seed++)};
        return conv;
    };
    cv::dnn::LayerParams depthwise;
    const int kernel[] = {5, 5};
    const int pad[] = {2, 2, 2, 2};
    depthwise.set("kernel_size", cv::dnn::DictValue::arrayInt(kernel, 2));
    depthwise.set("pad", cv::dnn::DictValue::arrayInt(pad, 4));
    // One 5x5 kernel per channel, hence the 1 in the second dimension, and the bias as a plain
    // list of channels.
    depthwise.blobs = {randomTensor({channels, 1, 5, 5}, seed++), randomTensor({channels}, seed++)};
    cv::dnn::LayerParams swish;
    swish.set("scale", 0.8f);
    swish.set("shift", 0.1f);
    cv::dnn::LayerParams norm;
    norm.set("eps", 1e-5f);
    // Just mean and variance: without the weight and bias flags the batch norm neither scales by a
    // gamma nor adds a beta.
    norm.blobs = {randomTensor({1, wide}, seed++), cv::abs(randomTensor({1, wide}, seed++)) + 0.5};
    cv::dnn::LayerParams relu;
    // The widths have to chain: 10 channels from the depthwise layer go to 14, and the second
    // convolution keeps 14, the length of the norm's mean and variance.
    cv::dnn::LayerParams expand = pointwise(channels, wide);
    cv::dnn::LayerParams mix = pointwise(wide, wide);

    // Index 0 holds the fused results and index 1 the layer by layer ones, one entry per input
    // width.
    std::vector<cv::Mat> outputs[2];
    for (const bool fused : {true, false}) {
        // Both nets are built from the same parameter objects, so their weights are equal and a
        // difference can come just from the fusion.
        cv::dnn::Net net;
        net.addLayerToPrev("depthwise", "tavrix.DepthwiseConv", depthwise);
        net.addLayerToPrev("swish1", "tavrix.HardSwish", swish);
        net.addLayerToPrev("expand", "Convolution", expand);
        net.addLayerToPrev("swish2", "tavrix.HardSwish", swish);
        net.addLayerToPrev("mix", "Convolution", mix);
        net.addLayerToPrev("norm", "BatchNorm", norm);
        net.addLayerToPrev("relu", "ReLU", relu);
        net.setPreferableBackend(cv::dnn::DNN_BACKEND_OPENCV);
        // Set before the first forward pass, since the net decides on fusion while it sets itself
        // up.
        net.enableFusion(fused);
        // Starts again at 90 for each net, so run i of both nets gets the same input.
        int inputSeed = 90;
        // Going to a smaller width and back makes the net set itself up three times; the third run
        // would show state left behind by the earlier fusions.
        for (const int width : {37, 20, 37}) {
            net.setInput(randomTensor({1, channels, 6, width}, inputSeed++));
            outputs[fused ? 0 : 1].push_back(net.forward().clone());
        }
    }
    for (std::size_t i = 0; i < outputs[0].size(); ++i) {
        // Both lists have three entries. Equal totals make the two flattened rows comparable by
        // the norm below.
        ASSERT_EQ(outputs[0][i].total(), outputs[1][i].total());
        EXPECT_LT(cv::norm(outputs[0][i].reshape(1, 1), outputs[1][i].reshape(1, 1), cv::NORM_INF), 1e-3)
            << "run " << i;
    }
}

// Nets of the same weights share the packed weights; one that folds a batch norm into them does
// so in a copy of its own, and the other still computes the plain convolution.
TEST(PointwiseConvolution, AFoldedBatchNormStaysInItsOwnNet)
{
    registerOwnLayers();
    int seed = 300;
    cv::dnn::LayerParams conv;
    const int one[] = {1, 1};
    conv.set("kernel_size", cv::dnn::DictValue::arrayInt(one, 2));
    conv.set("num_output", 12);
    conv.set("bias_term", true);
    conv.blobs = {randomTensor({12, 8, 1, 1}, seed++), randomTensor({1, 12}, seed++)};
    cv::dnn::LayerParams norm;
    norm.set("eps", 1e-5f);
    norm.blobs = {randomTensor({1, 12}, seed++), cv::abs(randomTensor({1, 12}, seed++)) + 0.5};
    const cv::Mat input = randomTensor({1, 8, 3, 20}, seed++);
    // Copying the parameters copies the cv::Mat headers, not the numbers, so the nets made here
    // start from the same weight data in memory.
    const auto makeNet = [&](bool withNorm, bool fused) {
        cv::dnn::LayerParams c = conv;
        cv::dnn::LayerParams n = norm;
        cv::dnn::Net net;
        net.addLayerToPrev("conv", "Convolution", c);
        if (withNorm) {
            net.addLayerToPrev("norm", "BatchNorm", n);
        }
        net.setPreferableBackend(cv::dnn::DNN_BACKEND_OPENCV);
        net.enableFusion(fused);
        return net;
    };
    // Takes the net by reference so that a later call runs the same, already set up net again.
    const auto run = [&](cv::dnn::Net& net) {
        net.setInput(input);
        return net.forward().clone();
    };
    // Three roles: a convolution alone, one with a batch norm to fold in, and the same pair with
    // fusion off as the measure for the folded result.
    cv::dnn::Net plainNet = makeNet(false, true);
    cv::dnn::Net foldingNet = makeNet(true, true);
    cv::dnn::Net reference = makeNet(true, false);
    const cv::Mat plain = run(plainNet);    // packs the weights
    const cv::Mat folded = run(foldingNet); // the same weights, a batch norm folded in
    // Has to come after the folding net has run: had the batch norm been written into shared
    // weights, this second result would differ from the first.
    const cv::Mat plainAgain = run(plainNet);
    const cv::Mat normed = run(reference);
    EXPECT_LT(cv::norm(folded.reshape(1, 1), normed.reshape(1, 1), cv::NORM_INF), 1e-4);
    EXPECT_LT(cv::norm(plainAgain.reshape(1, 1), plain.reshape(1, 1), cv::NORM_INF), 1e-6);
    // Shows that the batch norm changes the output noticeably. Without such a difference, the two
    // checks above would pass even if the folding had no effect or leaked.
    EXPECT_GT(cv::norm(plain.reshape(1, 1), normed.reshape(1, 1), cv::NORM_INF), 1e-2);
}

// The detection head's upsampling: a 2x2 transposed convolution of stride 2, then a batch norm
// and a ReLU, at two input sizes in turn.
TEST(PointwiseConvolution, BlockDeconvolutionMatchesItsDefinition)
{
    registerOwnLayers();
    const int in = 7;
    const int out = 5;
    int seed = 200;
    // Input channels come first here, then output channels, the other way round from the
    // convolution weights above; the reference reads them as (i, o).
    const cv::Mat weights = randomTensor({in, out, 2, 2}, seed++);
    const cv::Mat mean = randomTensor({1, out}, seed++);
    const cv::Mat variance = cv::abs(randomTensor({1, out}, seed++)) + 0.5;
    cv::dnn::LayerParams deconv;
    const int two[] = {2, 2};
    const int zero[] = {0, 0, 0, 0};
    const int one[] = {1, 1};
    deconv.set("kernel_size", cv::dnn::DictValue::arrayInt(two, 2));
    deconv.set("stride", cv::dnn::DictValue::arrayInt(two, 2));
    deconv.set("pad", cv::dnn::DictValue::arrayInt(zero, 4));
    deconv.set("dilation", cv::dnn::DictValue::arrayInt(one, 2));
    deconv.set("num_output", out);
    // No bias, so the weights are the one blob, and the first constant offset in the chain is the
    // norm's mean.
    deconv.set("bias_term", false);
    deconv.blobs = {weights};
    cv::dnn::LayerParams norm;
    norm.set("eps", 1e-5f);
    norm.blobs = {mean, variance};
    cv::dnn::LayerParams relu;
    cv::dnn::Net net;
    const int id = net.addLayerToPrev("up", "Deconvolution", deconv);
    net.addLayerToPrev("norm", "BatchNorm", norm);
    net.addLayerToPrev("relu", "ReLU", relu);
    net.setPreferableBackend(cv::dnn::DNN_BACKEND_OPENCV);
    // The first size returns at the end, so the net is set up anew after having worked at another
    // size.
    for (const auto& [h, w] : {std::pair{3, 19}, std::pair{4, 6}, std::pair{3, 19}}) {
        SCOPED_TRACE(testing::Message() << h << "x" << w);
        const cv::Mat input = randomTensor({1, in, h, w}, seed++);
        net.setInput(input);
        const cv::Mat got = net.forward().clone();
        if (ownKernelsRun()) {
            // As with the convolution, the type name is read after the forward pass, when the
            // exchange has taken place.
            EXPECT_EQ(net.getLayer(id)->type, "tavrix.BlockDeconv");
        }
        // Without padding the height is (h - 1) * 2 + 2 = 2h, so 3 rows become 6.
        ASSERT_EQ(got.size[2], 2 * h);
        ASSERT_EQ(got.size[3], 2 * w);
        double worst = 0;
        for (int o = 0; o < out; ++o) {
            for (int y = 0; y < 2 * h; ++y) {
                for (int x = 0; x < 2 * w; ++x) {
                    double sum = 0;
                    for (int i = 0; i < in; ++i) {
                        // Stride and kernel are both 2, so the blocks do not overlap and an output
                        // pixel takes one input pixel from each channel. Output (3, 4) reads input
                        // (1, 2) with kernel element (1, 0), which is index 2.
                        sum += static_cast<double>(weights.ptr<float>(i, o)[(y % 2) * 2 + x % 2]) *
                               input.ptr<float>(0, i)[(y / 2) * w + x / 2];
                    }
                    // The maximum with zero is the ReLU. The norm has no gamma or beta here, so it
                    // just subtracts the mean and divides by the deviation.
                    const double v = std::max(0.0, (sum - mean.at<float>(o)) / std::sqrt(variance.at<float>(o) + 1e-5));
                    worst = std::max(worst, std::abs(v - got.ptr<float>(0, o)[y * 2 * w + x]));
                }
            }
        }
        EXPECT_LT(worst, 1e-3);
    }
}

TEST(PointwiseConvolution, FullyConnectedMatchesItsDefinition)
{
    registerOwnLayers();
    // Rows x depth -> classes: partial panels and tiles, and the recognition net's classifier shape.
    const int cases[][3] = {{5, 7, 3}, {40, 120, 6625}, {6, 16, 32}, {13, 9, 20}};
    int seed = 100;
    for (const auto& c : cases) {
        const int rows = c[0];
        const int depth = c[1];
        const int classes = c[2];
        SCOPED_TRACE(testing::Message() << rows << "x" << depth << " -> " << classes);
        // One row of weights per class; the reference multiplies it with one row of the input.
        const cv::Mat weights = randomTensor({classes, depth}, seed++);
        const cv::Mat bias = randomTensor({1, classes}, seed++);
        cv::dnn::LayerParams fc;
        fc.set("num_output", classes);
        fc.set("bias_term", true);
        // Axes from 2 on are flattened into the vector to multiply. For an input of 1 x rows x
        // depth this leaves each row to be classified by itself.
        fc.set("axis", 2);
        fc.blobs = {weights, bias};
        cv::dnn::Net net;
        const int id = net.addLayerToPrev("fc", "InnerProduct", fc);
        net.setPreferableBackend(cv::dnn::DNN_BACKEND_OPENCV);
        const cv::Mat input = randomTensor({1, rows, depth}, seed++);
        net.setInput(input);
        const cv::Mat got = net.forward().clone();
        if (ownKernelsRun()) {
            EXPECT_EQ(net.getLayer(id)->type, "tavrix.FullyConnected");
        }
        // Compares the count of values, not the shape, because the loop below reads the output as
        // one flat array.
        ASSERT_EQ(got.total(), static_cast<std::size_t>(rows) * classes);
        double worst = 0;
        for (int t = 0; t < rows; ++t) {
            for (int j = 0; j < classes; ++j) {
                double sum = bias.at<float>(j);
                for (int k = 0; k < depth; ++k) {
                    sum += static_cast<double>(weights.ptr<float>(j)[k]) * input.ptr<float>(0, t)[k];
                }
                // Results lie row after row: with 3 classes, row 1 and class 2 are at index 5. The
                // index is computed as size_t, like the total above.
                worst = std::max(worst, std::abs(sum - got.ptr<float>()[static_cast<std::size_t>(t) * classes + j]));
            }
        }
        // The bound is absolute and applies to the worst output, also in the widest case, where
        // each output sums 120 products.
        EXPECT_LT(worst, 1e-3);
    }
}

} // namespace
} // namespace tavrix::ocr
