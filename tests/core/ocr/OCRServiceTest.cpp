/*
 * Takes images from encoded bytes to text and on to task drafts: decoding, scaling and JPEG
 * output, the order of recognised lines, recognition of rendered screenshots, and extraction
 * through OCRImageRecognizer. Small images are built in memory by solid() and heicOf(), and the
 * rest come from the fixture directory. Tests of decoding and ordering run without models, while
 * those that open with REQUIRE_PPOCR skip, or fail where the environment demands the models. The
 * engine choice is shared by all callers of OCRService, so a test that overrides it has to restore
 * it before it can return.
 */
#include <chrono>
#include <cstdlib>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <libheif/heif.h>
#include <opencv2/imgcodecs.hpp>

#include "core/extraction/OCRImageRecognizer.h"
#include "core/ocr/OCRService.h"
#include "tests/support/TestSupport.h"

namespace tavrix {
namespace {

using testing::HasSubstr;

// The directory is fixed at compile time by the build's TAVRIX_OCR_FIXTURES definition.
const std::string kFixtures = TAVRIX_OCR_FIXTURES;

// Gives the encoded file as it is on disk, so a test chooses whether to decode it first or hand
// over the bytes.
std::string fixture(const std::string& name)
{
    return test::readFile(kFixtures + "/" + name);
}

// The recognition tests need the PP-OCR models (scripts/fetch-ocr-models); CI requires them.
#define REQUIRE_PPOCR()                                                                                                \
    do {                                                                                                               \
        if (OCRService::activeEngine() != OCREngine::ppocr) {                                                          \
            if (std::getenv("TAVRIX_REQUIRE_OCR_MODELS")) {                                                            \
                FAIL() << "PP-OCR models are not installed";                                                           \
            }                                                                                                          \
            GTEST_SKIP() << "PP-OCR models are not installed (scripts/fetch-ocr-models)";                              \
        }                                                                                                              \
    } while (false)

// Positions are fractions of the image with the origin at the bottom, so a larger midY is higher
// on the page.
LineBox box(std::string text, double minX, double midY, double height)
{
    return LineBox{std::move(text), minX, midY, height};
}

// Boxes arrive in any order; the result joins a row with spaces and ends rows with a newline, the
// highest row first.
TEST(ReadingOrder, RowsAreMeasuredFromTheirFirstBox)
{
    struct Case
    {
        const char* name;
        std::vector<LineBox> boxes;
        std::string text;
    };
    // The first pair is 0.010 apart with a limit of 0.55 x 0.03 = 0.0165, so it is one row; the
    // second is 0.020 apart and splits. In the third the limit is 0.011: b is 0.008 below a and
    // joins, while c is 0.008 below b but 0.016 below a and starts a new row.
    const std::vector<Case> cases = {
        {"within 0.55 of the larger height", {box("右", 0.5, 0.490, 0.03), box("左", 0.1, 0.500, 0.02)}, "左 右"},
        {"beyond it", {box("下", 0.1, 0.480, 0.03), box("上", 0.5, 0.500, 0.02)}, "上\n下"},
        {"against the first box, not the latest",
         {box("a", 0.1, 0.500, 0.02), box("b", 0.3, 0.492, 0.02), box("c", 0.5, 0.484, 0.02)},
         "a b\nc"},
        {"right to left comes out left to right",
         {box("三", 0.7, 0.8, 0.05), box("二", 0.4, 0.8, 0.05), box("一", 0.1, 0.8, 0.05)},
         "一 二 三"},
        {"blank candidates start no row",
         {box("   ", 0.1, 0.9, 0.05), box(" 标题 ", 0.1, 0.7, 0.05), box("\n", 0.1, 0.5, 0.05)},
         "标题"},
        {"equal midY keeps the recogniser's order in a row",
         {box("b", 0.2, 0.5, 0.02), box("a", 0.2, 0.5, 0.02)},
         "b a"},
        {"nothing", {}, ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(OCRService::assembleReadingOrder(c.boxes), c.text) << c.name;
    }
}

TEST(ReadingOrder, PixelBoxesBecomeNormalisedWithTheOriginBelow)
{
    // Pixel y grows downwards and midY upwards, so the centre is flipped: 1 - (50 + 20 / 2) / 500
    // = 0.88. The left edge and height are plain fractions, 100 / 1000 and 20 / 500.
    const auto boxes = OCRService::normalisedBoxes({RecognizedLine{"x", 100, 50, 200, 20, 1}}, 1000, 500);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_DOUBLE_EQ(boxes[0].minX, 0.1);
    EXPECT_DOUBLE_EQ(boxes[0].midY, 0.88); // centre 60 px from the top of 500
    EXPECT_DOUBLE_EQ(boxes[0].height, 0.04);
}

// Pixels are four bytes in RGBA order, with rows packed end to end and no padding.
Image solid(int w, int h, std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a = 255)
{
    Image image;
    image.width = w;
    image.height = h;
    // The cast makes the whole product std::size_t, so a large size is not multiplied in int.
    image.rgba.resize(static_cast<std::size_t>(w) * h * 4);
    for (std::size_t i = 0; i < image.rgba.size(); i += 4) {
        image.rgba[i] = r;
        image.rgba[i + 1] = g;
        image.rgba[i + 2] = b;
        image.rgba[i + 3] = a;
    }
    return image;
}

TEST(JpegData, ScalesDownNeverUpAndFlattensOntoWhite)
{
    using Size = std::pair<int, int>;
    // The limit holds for the longer side and both sides share one factor: 1600 / 4000 = 0.4 turns
    // 3000 into 1200. For 10000 x 1 the short side would come to 0.16, and it is held at 1 so that
    // the image keeps a pixel row.
    EXPECT_EQ(OCRService::jpegTargetSize(4000, 3000, 1600), Size(1600, 1200));
    EXPECT_EQ(OCRService::jpegTargetSize(800, 600, 1600), Size(800, 600));
    EXPECT_EQ(OCRService::jpegTargetSize(10000, 1, 1600), Size(1600, 1));
    EXPECT_EQ(OCRService::jpegTargetSize(1, 10000, 1600), Size(1, 1600));

    // Black with alpha 0 tells flattening apart from dropping the alpha, which would leave black.
    // The size halves from 3200 x 100 to 1600 x 50.
    const auto jpeg = OCRService::jpegData(solid(3200, 100, 0, 0, 0, 0), 1600, 0.78);
    ASSERT_TRUE(jpeg.has_value());
    EXPECT_EQ(jpeg->substr(0, 2), "\xFF\xD8");
    const auto back = OCRService::decodeImage(*jpeg);
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(back->width, 1600);
    EXPECT_EQ(back->height, 50);
    EXPECT_GE(back->rgba[0], 250); // transparent became white, not black
    // Bytes that do not decode and an Image without pixels both come back as no value, through the
    // two overloads.
    EXPECT_FALSE(OCRService::jpegData(std::string_view("not an image"), 1600, 0.78).has_value());
    EXPECT_FALSE(OCRService::jpegData(Image{}, 1600, 0.78).has_value());
}

TEST(DecodeImage, ReadsTheCommonFormats)
{
    Image pattern = solid(6, 4, 200, 30, 60);
    pattern.rgba[0] = 10; // one dark red pixel at the top left
    // OpenCV orders channels blue, green, red, so this is red 200 and blue 60. The checks on
    // rgba[0] and rgba[2] below fail if the decoder forgets to swap them.
    const cv::Mat bgr(4, 6, CV_8UC3, cv::Scalar(60, 30, 200));
    for (const char* ext : {".png", ".bmp", ".tiff", ".webp", ".jpg"}) {
        std::vector<uchar> encoded;
        // A quality above 100 asks OpenCV for lossless WebP. The tolerance of 6 below leaves room
        // for the loss in JPEG.
        ASSERT_TRUE(cv::imencode(ext, bgr, encoded, {cv::IMWRITE_WEBP_QUALITY, 101})) << ext;
        const auto image = OCRService::decodeImage(std::string(encoded.begin(), encoded.end()));
        ASSERT_TRUE(image.has_value()) << ext;
        EXPECT_EQ(image->width, 6) << ext;
        EXPECT_EQ(image->height, 4) << ext;
        EXPECT_NEAR(image->rgba[0], 200, 6) << ext;
        EXPECT_NEAR(image->rgba[2], 60, 6) << ext;
        EXPECT_EQ(image->rgba[3], 255) << ext;
    }
    const auto gif = OCRService::decodeImage(fixture("tiny.gif"));
    ASSERT_TRUE(gif.has_value());
    EXPECT_EQ(gif->width, 3);
    EXPECT_EQ(gif->height, 2);
    // GIF stores palette colours without loss, so the first two pixels, opaque red and opaque
    // blue, are compared exactly.
    EXPECT_EQ(std::vector<int>(gif->rgba.begin(), gif->rgba.begin() + 8),
              (std::vector<int>{255, 0, 0, 255, 0, 0, 255, 255}));
}

TEST(DecodeImage, LargeImagesAreDecodedReducedToTheWorkingSize)
{
    // 7200 x 7200 (52 MP) with a black square whose edge falls inside a 2 x 2 box.
    cv::Mat big(7200, 7200, CV_8UC3, cv::Scalar(255, 255, 255));
    // The square covers columns 1001 to 3000 and rows 1000 to 2999. The odd left edge is what puts
    // a white and a black column into one 2 x 2 box.
    big(cv::Rect(1001, 1000, 2000, 2000)).setTo(cv::Scalar(0, 0, 0));
    // EXPECT is used here because an ASSERT returns without a value, which a lambda returning a
    // string cannot do.
    const auto encode = [&](const char* ext, std::vector<int> params) {
        std::vector<uchar> out;
        EXPECT_TRUE(cv::imencode(ext, big, out, params)) << ext;
        return std::string(out.begin(), out.end());
    };
    const std::string png = encode(".png", {cv::IMWRITE_PNG_COMPRESSION, 1});
    const auto image = OCRService::decodeImage(png);
    ASSERT_TRUE(image.has_value());
    EXPECT_EQ(image->width, 3600);
    EXPECT_EQ(image->height, 3600);
    // Reads the red byte and takes a row to be 3600 pixels, so its answers mean something just
    // when the width check above holds.
    const auto at = [&](int x, int y) { return image->rgba[(static_cast<std::size_t>(y) * 3600 + x) * 4]; };
    EXPECT_EQ(at(100, 100), 255);
    EXPECT_EQ(at(1000, 1000), 0);
    // Output column 500 averages source columns 1000, white, and 1001, black: 255 / 2 is 127.5,
    // and the tolerance of 1 allows rounding either way.
    EXPECT_NEAR(at(500, 1000), 128, 1); // half of its box is black
    EXPECT_EQ(image->rgba[3], 255);

    const auto jpeg = OCRService::decodeImage(encode(".jpg", {cv::IMWRITE_JPEG_QUALITY, 90}));
    ASSERT_TRUE(jpeg.has_value());
    EXPECT_EQ(jpeg->width, 3600);
    EXPECT_EQ(jpeg->height, 3600);

    // Without a reduced decoder, held whole it would be larger than the working size: refused.
    EXPECT_FALSE(OCRService::decodeImage(encode(".tiff", {})).has_value());
}

TEST(DecodeImage, AGifIsItsFirstFrameNotItsLogicalScreen)
{
    // Found by the image fuzzer: a 3 x 2 frame on a 46825 x 2302 screen, under a signature that
    // is not GIF's. Decoding the screen took a gigabyte and two seconds.
    std::string bytes = fixture("huge-canvas.gif");
    EXPECT_FALSE(OCRService::decodeImage(bytes).has_value());
    // The new signature is as long as the old one, so the rest of the file keeps its offsets and
    // the signature is the sole difference between refusal and success.
    bytes.replace(0, 6, "GIF89a");
    const auto frame = OCRService::decodeImage(bytes);
    ASSERT_TRUE(frame.has_value());
    EXPECT_EQ(frame->width, 3);
    EXPECT_EQ(frame->height, 2);
    // 24 bytes for the frame; the whole screen at four bytes a pixel would be about 431 million.
    EXPECT_EQ(frame->rgba.size(), 3u * 2 * 4);
}

// A HEIC file made with libheif's HEVC encoder, as phones write them.
std::optional<std::string> heicOf(int w, int h, std::uint8_t r, std::uint8_t g, std::uint8_t b)
{
    heif_context* ctx = heif_context_alloc();
    // Both handles start null so that the cleanup at the end can tell which of them were made.
    heif_encoder* encoder = nullptr;
    heif_image* image = nullptr;
    std::optional<std::string> out;
    // The chain stops at the first call that fails, and a missing HEVC encoder ends it at once.
    // Nothing returns early, so the cleanup below is reached either way and the result stays
    // empty.
    if (heif_context_get_encoder_for_format(ctx, heif_compression_HEVC, &encoder).code == heif_error_Ok &&
        heif_image_create(w, h, heif_colorspace_RGB, heif_chroma_interleaved_RGB, &image).code == heif_error_Ok &&
        heif_image_add_plane(image, heif_channel_interleaved, w, h, 8).code == heif_error_Ok) {
        // A row of the plane may be longer than w * 3 bytes, so rows are found by the stride
        // libheif reports.
        int stride = 0;
        std::uint8_t* p = heif_image_get_plane(image, heif_channel_interleaved, &stride);
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) {
                p[y * stride + x * 3] = r;
                p[y * stride + x * 3 + 1] = g;
                p[y * stride + x * 3 + 2] = b;
            }
        }
        heif_encoder_set_lossy_quality(encoder, 90);
        if (heif_context_encode_image(ctx, image, encoder, nullptr, nullptr).code == heif_error_Ok) {
            heif_writer writer{};
            writer.writer_api_version = 1;
            // libheif takes a plain C function pointer, so the lambda captures nothing and gets
            // the string through the user pointer, which is the &bytes given to
            // heif_context_write. Appending also serves output that arrives in several pieces.
            writer.write = [](heif_context*, const void* data, size_t size, void* user) {
                static_cast<std::string*>(user)->append(static_cast<const char*>(data), size);
                return heif_error{heif_error_Ok, heif_suberror_Unspecified, ""};
            };
            std::string bytes;
            if (heif_context_write(ctx, &writer, &bytes).code == heif_error_Ok) {
                out = std::move(bytes);
            }
        }
    }
    // Image and encoder are released before the context; the bytes in out are a copy of their own
    // and outlast all three.
    if (image) {
        heif_image_release(image);
    }
    if (encoder) {
        heif_encoder_release(encoder);
    }
    heif_context_free(ctx);
    return out;
}

TEST(DecodeImage, ReadsHeic)
{
    const auto heic = heicOf(64, 48, 30, 120, 220);
    // An empty result also covers a failure in a later step of heicOf, so such a failure skips the
    // test too.
    if (!heic) {
        GTEST_SKIP() << "libheif has no HEVC encoder here";
    }
    const auto image = OCRService::decodeImage(*heic);
    ASSERT_TRUE(image.has_value());
    EXPECT_EQ(image->width, 64);
    EXPECT_EQ(image->height, 48);
    // Lossy coding and the conversion to YCbCr and back shift the colours a little, hence the
    // tolerance of 12.
    EXPECT_NEAR(image->rgba[0], 30, 12);
    EXPECT_NEAR(image->rgba[2], 220, 12);
    // Half a file has to be refused, not returned as a partly filled image.
    EXPECT_FALSE(OCRService::decodeImage(heic->substr(0, heic->size() / 2)).has_value());
}

TEST(DecodeImage, BadBytesAreNoImage)
{
    const std::string png = fixture("chat-light.png");
    // A PNG header claiming 100000 x 100000 pixels over garbage: refused before any allocation.
    std::string lying = png.substr(0, 16);
    // These eight bytes replace the width and height that follow the first 16 bytes of a PNG. The
    // explicit length is needed because the data starts with a zero byte, where a plain literal
    // would end.
    lying += std::string("\x00\x01\x86\xA0\x00\x01\x86\xA0", 8);
    lying += std::string(2000, 'x');
    // The garbage body follows 33 intact bytes, the 8 of the signature and the 25 of the header
    // chunk, so that case passes the header and has to fail on the pixel data.
    const std::vector<std::pair<const char*, std::string>> cases = {
        {"empty", ""},
        {"text", "hello, world"},
        {"truncated PNG", png.substr(0, png.size() / 3)},
        {"PNG header, garbage body", png.substr(0, 33) + std::string(500, '\x7f')},
        {"lying size", lying},
        {"JPEG marker only", "\xFF\xD8\xFF"},
        {"GIF header only", "GIF89a\x10\x00\x10\x00"},
        // Found by the image fuzzer: the extended WebP header was read a byte past its end.
        {"WebP VP8X header of 30 bytes",
         std::string("RIFF\x16\x00[\x00WEBPVP8X\x03\x0b\x00\x00/\x0fLm\x01\x00\x00\x00\x8bR", 30)},
        {"HEIF box without data", std::string("\x00\x00\x00\x18", 4) + "ftypheic" + std::string(12, '\0')},
    };
    for (const auto& [name, bytes] : cases) {
        EXPECT_FALSE(OCRService::decodeImage(bytes).has_value()) << name;
        // No REQUIRE_PPOCR stands in this test, so unreadable bytes must give this same error
        // whether or not the models are installed.
        const auto text = OCRService::recognizeText(std::string_view(bytes));
        // ASSERT, because error() may be asked for just when there is no text.
        ASSERT_FALSE(text.has_value()) << name;
        EXPECT_EQ(text.error().description(), "无法读取图片数据，请确认图片格式有效。");
    }
}

TEST(Recognition, ReadsLightAndDarkChatScreenshots)
{
    // The macro leaves by returning from the function it stands in, so it belongs in the test body
    // itself, ahead of any recognition.
    REQUIRE_PPOCR();
    // The image has spaces around the clock; CJK next to CJK never gets one.
    const std::string expected = "明天下午3点开项目评审会\n周五 15:30 提交季度报告\n记得带上合同原件";
    for (const char* name : {"chat-light.png", "chat-dark.png"}) {
        // The view points into the temporary string from fixture(), which lives until the end of
        // this statement and so through the call.
        const auto text = OCRService::recognizeText(std::string_view(fixture(name)));
        ASSERT_TRUE(text.has_value()) << name << ": " << text.error().description();
        EXPECT_EQ(*text, expected) << name;
    }
    // Shows that the text above came from PP-OCR and not from the engine that stands in for it.
    EXPECT_EQ(OCRService::engineDescription(), "PP-OCRv4（OpenCV DNN）");
}

// The detection net, set up for one input size, is set up again for the next image's: a screenshot
// read between two of another size reads the same.
TEST(Recognition, ImagesOfOtherSizesInTurnReadTheSame)
{
    REQUIRE_PPOCR();
    const std::string expected = "明天下午3点开项目评审会\n周五 15:30 提交季度报告\n记得带上合同原件";
    const auto image = OCRService::decodeImage(fixture("chat-light.png"));
    ASSERT_TRUE(image.has_value());
    // The same screenshot on a wider and taller white canvas.
    Image wide;
    // The screenshot goes to the top left, leaving 416 blank columns on the right and 160 blank
    // rows below.
    wide.width = image->width + 416;
    wide.height = image->height + 160;
    // Filling all four channels with 255 makes the canvas white and opaque at once.
    wide.rgba.assign(static_cast<std::size_t>(wide.width) * wide.height * 4, 255);
    for (int y = 0; y < image->height; ++y) {
        // Copied row by row because the two images have rows of different length; one copy of the
        // whole block would shear the picture.
        std::copy_n(image->rgba.begin() + static_cast<std::ptrdiff_t>(y) * image->width * 4,
                    image->width * 4,
                    wide.rgba.begin() + static_cast<std::ptrdiff_t>(y) * wide.width * 4);
    }
    const Image& original = *image;
    const Image& larger = wide;
    // The sizes alternate, so the net goes from small to large, back to small and to large again,
    // and settings left from the previous image would show in the text.
    for (const Image* shot : {&original, &larger, &original, &larger}) {
        const auto text = OCRService::recognizeText(*shot);
        ASSERT_TRUE(text.has_value()) << text.error().description();
        EXPECT_EQ(*text, expected) << shot->width << "x" << shot->height;
    }
}

TEST(Recognition, EnglishKeepsItsWordSpaces)
{
    REQUIRE_PPOCR();
    // Rendered at 22 px: without the spaces the parser found no clock in 「at5pm」.
    const std::string png = fixture("english-and-mixed.png");
    const auto text = OCRService::recognizeText(std::string_view(png));
    ASSERT_TRUE(text.has_value()) << text.error().description();
    // The newline in the expected text ties the match to the end of the line, so words read after
    // "team" would fail it.
    EXPECT_THAT(*text, HasSubstr("Meeting at 5pm tomorrow with the team\n"));
    EXPECT_THAT(*text, HasSubstr("明天 review the PR"));
    EXPECT_THAT(*text, HasSubstr("张三 10:32"));

    test::FixedClock clock(test::at("2026-12-21T02:00:00Z")); // 10:00 in Shanghai
    OCRImageRecognizer recognizer;
    // The environment holds pointers to the clock and the recogniser, so both are locals that
    // outlive the extraction call.
    ExtractionEnvironment env{&clock, [] { return *Calendar::inZone("Asia/Shanghai"); }, &recognizer};
    const auto result = AIExtractionService::extractFromImage(png, std::nullopt, AppSettings{}, env);
    ASSERT_FALSE(result.drafts.empty());
    EXPECT_THAT(result.drafts[0].title, HasSubstr("Meeting"));
    // 17:00 on the 22nd in Shanghai, eight hours ahead of UTC, is 09:00Z. Reading the clock time
    // as UTC would give 17:00Z instead.
    EXPECT_EQ(result.drafts[0].dueDate, test::at("2026-12-22T09:00:00Z")); // tomorrow 17:00
    EXPECT_TRUE(result.drafts[0].hasTime);
}

TEST(Recognition, WordGapsAfterPeriodsDigitsAndNarrowLettersAreSpaces)
{
    REQUIRE_PPOCR();
    // Rendered by fixtures/word-gaps.py: a gap after the period of a numbered line, before the
    // narrow 1 of a clock, before the narrow r of a monospaced face and between words set tight.
    const std::string expected = "2. 13:30 Call with the vendor\nHere is your plan for tomorrow";
    // Three renderings share one expected text, so a spacing rule tuned to one face fails on
    // another.
    for (const char* name : {"word-gaps-mono.png", "word-gaps-noto-tight.png", "word-gaps-dejavu-small.png"}) {
        const auto text = OCRService::recognizeText(std::string_view(fixture(name)));
        ASSERT_TRUE(text.has_value()) << name << ": " << text.error().description();
        EXPECT_EQ(*text, expected) << name;
    }
}

TEST(Recognition, LinesOfTwoColumnsCloseInHeightAreTwoRows)
{
    REQUIRE_PPOCR();
    // Rendered by fixtures/line-rows.py: a line of the right column 13 px above one on the left,
    // which the margins of their detected boxes made one row. A line reports the height of its
    // letters.
    const auto image = OCRService::decodeImage(fixture("line-rows.png"));
    ASSERT_TRUE(image.has_value());
    const auto text = OCRService::recognizeText(*image);
    ASSERT_TRUE(text.has_value()) << text.error().description();
    // The newline between the two sentences is the point of the check: merged into one row they
    // would be joined by a space. The higher line comes first although it is in the right column.
    EXPECT_THAT(*text, HasSubstr("Reply to all open emails\nCan you send me the slides\n"));
    const auto lines = OCRService::recognizeLines(*image);
    ASSERT_TRUE(lines.has_value());
    for (const auto& line : *lines) {
        EXPECT_LT(line.height, 20) << line.text; // 13 and 16 px text, 14-17 px of ink
    }
}

TEST(Recognition, NarrowLettersOfSmallTextOnADesktopAreRead)
{
    REQUIRE_PPOCR();
    // Rendered by fixtures/narrow-letters.py: 14 px lines of a 1920x1080 chat, read from the rows
    // of their letters (the detected boxes' margins left the l of "still" apart from its twin).
    const auto text = OCRService::recognizeText(std::string_view(fixture("narrow-letters.png")));
    ASSERT_TRUE(text.has_value()) << text.error().description();
    // Each entry carries its newline, so stray characters at the end of a line fail the match.
    for (const char* line : {"和李娜确认 deadline 是 10 号\n",
                             "It is still on for Friday, pick up the dry cleaning\n",
                             "Thanks, that helps a lot, finish the first draft\n",
                             "I left it in the office\n"}) {
        EXPECT_THAT(*text, HasSubstr(line));
    }
}

TEST(Recognition, AnImageWithoutTextIsTheEmptyText)
{
    REQUIRE_PPOCR();
    // Finding no text is a success with an empty string, unlike bytes that cannot be decoded,
    // which give an error.
    EXPECT_EQ(OCRService::recognizeText(solid(640, 480, 250, 250, 250)), "");
    EXPECT_EQ(OCRService::recognizeText(solid(1, 1, 0, 0, 0)), "");
    // Above 50 megapixels the image is scaled down first; it is still read, not refused.
    EXPECT_EQ(OCRService::recognizeText(solid(7200, 7200, 255, 255, 255)), "");
}

TEST(Recognition, TesseractStandsInWithoutTheModels)
{
    // The override stays in force until it is cleared, so what depends on Tesseract is gathered
    // before the reset and checked after it.
    OCRService::setEngineOverride(OCREngine::tesseract);
    const auto text = OCRService::recognizeText(std::string_view(fixture("chat-dark.png")));
    const std::string description = OCRService::engineDescription();
    // Cleared ahead of the first ASSERT: a failing one returns from the test and would leave
    // Tesseract chosen for the tests that follow.
    OCRService::setEngineOverride(std::nullopt);
    ASSERT_TRUE(text.has_value()) << text.error().description();
    EXPECT_THAT(*text, HasSubstr("记得带上合同原件"));
    EXPECT_THAT(*text, HasSubstr("15:30"));
    EXPECT_EQ(description, "Tesseract 5（chi_sim）");
}

TEST(Recognition, ExtractionSeesRecognisedTextAndJpeg)
{
    REQUIRE_PPOCR();
    OCRImageRecognizer recognizer;
    const std::string png = fixture("chat-light.png");
    // With value_or a missing text becomes an empty one, which fails the match instead of reading
    // a value that is not there.
    EXPECT_THAT(recognizer.recognizeText(png).value_or(""), HasSubstr("周五 15:30 提交季度报告"));
    EXPECT_EQ(recognizer.recognizeText("garbage"), std::nullopt);
    // 200 is the limit for the longer side, here the width, and the height follows in proportion
    // to 81.
    const auto jpeg = recognizer.jpegData(png, 200, 0.78);
    ASSERT_TRUE(jpeg.has_value());
    const auto back = OCRService::decodeImage(*jpeg);
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(back->width, 200);
    EXPECT_EQ(back->height, 81);

    AppSettings offline;
    ExtractionEnvironment env;
    env.recognizer = &recognizer;
    // Default settings and an environment with just the recogniser set take the local path, as the
    // engine label confirms. The raw text has to carry the recognised lines along with the drafts
    // made from them.
    const auto result = AIExtractionService::extractFromImage(png, std::nullopt, offline, env);
    EXPECT_EQ(result.engineLabel, "本地 OCR + 离线智能解析");
    EXPECT_THAT(result.rawText, HasSubstr("记得带上合同原件"));
    EXPECT_FALSE(result.drafts.empty());
}

} // namespace
} // namespace tavrix
