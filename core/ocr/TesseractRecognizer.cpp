// The fallback engine: Tesseract 5 with its Simplified Chinese data.
#include <filesystem>

#include <opencv2/imgproc.hpp>
#include <tesseract/baseapi.h>
#include <tesseract/resultiterator.h>

#include "core/ocr/OCRInternals.h"
#include "core/text/Text.h"

namespace tavrix::ocr {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kMaxLines = 1000;
// On Tesseract's scale of 0 to 100; less certain words are left out of the line.
constexpr float kMinWordConfidence = 10.0f;
// adaptiveThreshold accepts only an odd block size above 1.
constexpr int kThresholdBlock = 31; // pixels of the (upscaled) image
// Subtracted from the local mean: a pixel must be clearly darker than its surroundings to become
// ink, so flat areas stay white.
constexpr double kThresholdOffset = 12;
constexpr int kUpscaleBelow = 1300; // images whose longer side is below this are read at 2x

// The first candidate directory that holds the Simplified Chinese data, with the environment
// variable tried before the fixed paths; nothing when none has it.
std::optional<std::string> tessdataDirectory()
{
    std::vector<fs::path> candidates;
    if (const char* env = std::getenv("TESSDATA_PREFIX"); env && *env) {
        candidates.emplace_back(env);
    }
    for (const char* dir : {"/usr/share/tesseract-ocr/5/tessdata",
                            "/usr/share/tesseract-ocr/4.00/tessdata",
                            "/usr/share/tessdata",
                            "/usr/local/share/tessdata"}) {
        candidates.emplace_back(dir);
    }
    for (const auto& dir : candidates) {
        // With an error code, a missing or unreadable directory counts as "not here" instead of
        // throwing.
        std::error_code ec;
        if (fs::is_regular_file(dir / "chi_sim.traineddata", ec)) {
            return dir.string();
        }
    }
    return std::nullopt;
}

bool isWide(const std::string& s, bool atEnd)
{
    // Two neighbouring words are joined without a space when the touching characters are CJK.
    if (s.empty()) {
        return false;
    }
    const icu::UnicodeString u = text::toUnicode(s);
    // char32At gives the whole code point even when the index falls on the second half of a
    // surrogate pair.
    const UChar32 c = atEnd ? u.char32At(u.length() - 1) : u.char32At(0);
    return (c >= 0x2E80 && c <= 0x9FFF) || (c >= 0xF900 && c <= 0xFAFF) || (c >= 0xFF00 && c <= 0xFFEF) ||
           (c >= 0x3000 && c <= 0x303F);
}

// Avatars, checkboxes and bubble outlines read as glyphs: dark components clearly taller and
// wider than the text around them, and mostly hollow, are painted white.
double removeFrames(cv::Mat& binary)
{
    cv::Mat ink;
    cv::threshold(binary, ink, 127, 255, cv::THRESH_BINARY_INV);
    cv::Mat labels;
    cv::Mat stats;
    cv::Mat centroids;
    const int n = cv::connectedComponentsWithStats(ink, labels, stats, centroids, 8, CV_32S);
    std::vector<int> heights;
    // Label 0 is the background, so components start at 1.
    for (int i = 1; i < n; ++i) {
        const int h = stats.at<int>(i, cv::CC_STAT_HEIGHT);
        // Dots, thin strokes and specks would pull the median below the height of real glyphs.
        if (h >= 6) {
            heights.push_back(h);
        }
    }
    if (heights.empty()) {
        // Zero tells recognize that there is no text to read.
        return 0;
    }
    std::nth_element(heights.begin(), heights.begin() + static_cast<std::ptrdiff_t>(heights.size() / 2), heights.end());
    const double typical = heights[heights.size() / 2];
    constexpr double limit = 1.5;
    for (int i = 1; i < n; ++i) {
        const int w = stats.at<int>(i, cv::CC_STAT_WIDTH);
        const int h = stats.at<int>(i, cv::CC_STAT_HEIGHT);
        const int area = stats.at<int>(i, cv::CC_STAT_AREA);
        const double fill = static_cast<double>(area) / (static_cast<double>(w) * h);
        // With a typical height of 20, a component over 30 both ways is erased when ink fills less
        // than half of its box, and one taller than 60 is erased however solid it is.
        if ((w > limit * typical && h > limit * typical && fill < 0.5) || (h > 3 * typical)) {
            const cv::Rect r(stats.at<int>(i, cv::CC_STAT_LEFT), stats.at<int>(i, cv::CC_STAT_TOP), w, h);
            // The label mask limits the painting to the component itself, so text inside a
            // bubble's outline survives.
            binary(r).setTo(255, labels(r) == i);
        }
    }
    return typical;
}

// Text lines found by smearing ink sideways: each run of glyphs closer than about a character's
// height becomes one box (a chat bubble's line, a sidebar entry), read on its own.
std::vector<cv::Rect> lineBoxes(const cv::Mat& binary, double typical)
{
    cv::Mat ink;
    cv::threshold(binary, ink, 127, 255, cv::THRESH_BINARY_INV);
    // The kernel is one pixel high, so smearing joins neighbours on a line but never reaches the
    // line above or below. A typical height of 20 closes gaps of up to about 20 pixels.
    const int reach = std::max(3, static_cast<int>(typical * 1.0));
    cv::Mat smeared;
    cv::dilate(ink, smeared, cv::getStructuringElement(cv::MORPH_RECT, cv::Size(reach, 1)));
    cv::Mat labels;
    cv::Mat stats;
    cv::Mat centroids;
    const int n = cv::connectedComponentsWithStats(smeared, labels, stats, centroids, 8, CV_32S);
    std::vector<cv::Rect> boxes;
    for (int i = 1; i < n; ++i) {
        const cv::Rect r(stats.at<int>(i, cv::CC_STAT_LEFT),
                         stats.at<int>(i, cv::CC_STAT_TOP),
                         stats.at<int>(i, cv::CC_STAT_WIDTH),
                         stats.at<int>(i, cv::CC_STAT_HEIGHT));
        // For a typical height of 20, boxes lower than 8, higher than 70 or narrower than 10
        // pixels are dropped as specks, rules or pictures.
        if (r.height < 0.4 * typical || r.height > 3.5 * typical || r.width < 0.5 * typical) {
            continue;
        }
        const int pad = std::max(2, static_cast<int>(typical * 0.35));
        // The margin gives the recognizer some white around the glyphs; intersecting with the
        // image keeps the later crop within its bounds.
        boxes.push_back(cv::Rect(r.x - pad, r.y - pad, r.width + 2 * pad, r.height + 2 * pad) &
                        cv::Rect(0, 0, binary.cols, binary.rows));
    }
    // A noisy photo can smear into thousands of specks: the widest lines are read, the rest not.
    if (boxes.size() > kMaxLines) {
        std::stable_sort(
            boxes.begin(), boxes.end(), [](const cv::Rect& a, const cv::Rect& b) { return a.width > b.width; });
        boxes.resize(kMaxLines);
    }
    return boxes;
}

// Reads one image at a time: recognize cleans the picture, cuts it into line boxes and passes each
// to the same Tesseract instance. That instance holds the current image and result, so calls on
// one object must not overlap. Lines come back in the order of their boxes, not in reading order.
class TesseractRecognizer final : public LineRecognizer
{
  public:
    explicit TesseractRecognizer(const std::string& tessdata)
    {
        // Init returns 0 on success; the factory checks ready() and discards an object whose model
        // did not load.
        m_ready = m_api.Init(tessdata.c_str(), "chi_sim", tesseract::OEM_LSTM_ONLY) == 0;
        if (m_ready) {
            // Each crop holds a single line, so Tesseract's own page layout analysis is not
            // wanted.
            m_api.SetPageSegMode(tesseract::PSM_SINGLE_LINE);
            m_api.SetVariable("debug_file", "/dev/null");
        }
    }
    ~TesseractRecognizer() override
    {
        m_api.End();
    }
    bool ready() const
    {
        return m_ready;
    }

    OCRResult<std::vector<RecognizedLine>> recognize(const cv::Mat& bgr) override
    {
        // Grey as the brightest channel: coloured text on white stays dark, white on colour light.
        cv::Mat channels[3];
        cv::split(bgr, channels);
        cv::Mat grey = cv::max(cv::max(channels[0], channels[1]), channels[2]);
        // A dark picture is taken for light text on a dark background and inverted, because the
        // later steps expect dark ink on white.
        if (cv::mean(grey)[0] < 110) {
            cv::bitwise_not(grey, grey);
        }
        double scale = 1;
        if (std::max(grey.cols, grey.rows) < kUpscaleBelow) {
            // Every box found from here on is in enlarged pixels and has to be divided by scale
            // before it is returned.
            scale = 2;
            cv::resize(grey, grey, cv::Size(), scale, scale, cv::INTER_CUBIC);
        }
        // Local thresholding: text on a mid-grey bubble would vanish under one global threshold.
        cv::Mat binary;
        cv::adaptiveThreshold(
            grey, binary, 255, cv::ADAPTIVE_THRESH_GAUSSIAN_C, cv::THRESH_BINARY, kThresholdBlock, kThresholdOffset);
        const double typical = removeFrames(binary);
        std::vector<RecognizedLine> lines;
        if (typical <= 0) {
            return lines;
        }
        for (const cv::Rect& box : lineBoxes(binary, typical)) {
            // The clone packs the crop into memory of its own instead of a window into the full
            // image's rows.
            const cv::Mat crop = binary(box).clone();
            m_api.SetImage(crop.data, crop.cols, crop.rows, 1, static_cast<int>(crop.step));
            m_api.SetSourceResolution(144);
            if (m_api.Recognize(nullptr) != 0) {
                continue;
            }
            std::unique_ptr<tesseract::ResultIterator> it(m_api.GetIterator());
            if (!it) {
                continue;
            }
            std::string text;
            double confidence = 0;
            int words = 0;
            do {
                const float c = it->Confidence(tesseract::RIL_WORD);
                // GetUTF8Text hands over an array made with new[], which the caller must free.
                std::unique_ptr<char[]> word(it->GetUTF8Text(tesseract::RIL_WORD));
                if (word && c >= kMinWordConfidence) {
                    std::string w = text::trim(word.get());
                    if (!w.empty()) {
                        // The space is left out only when both touching characters are wide: two
                        // Chinese words join directly, while a Chinese word and "PDF" keep a
                        // space.
                        if (!text.empty() && !(isWide(text, true) && isWide(w, false))) {
                            text += ' ';
                        }
                        text += w;
                        confidence += c;
                        ++words;
                    }
                }
            } while (it->Next(tesseract::RIL_WORD));
            if (!text.empty()) {
                // Non-empty text means at least one word was counted, so the division is defined.
                // Words at 90 and 70 give a confidence of 0.8.
                lines.push_back(RecognizedLine{std::move(text),
                                               box.x / scale,
                                               box.y / scale,
                                               box.width / scale,
                                               box.height / scale,
                                               confidence / words / 100.0});
            }
        }
        // Drops the last image and its results but keeps the loaded model for the next call.
        m_api.Clear();
        return lines;
    }

  private:
    tesseract::TessBaseAPI m_api;
    bool m_ready = false;
};

} // namespace

bool tesseractDataAvailable()
{
    // Looked up once per process: data installed later is noticed here only after a restart,
    // whereas makeTesseractRecognizer searches on each call.
    static const bool available = tessdataDirectory().has_value();
    return available;
}

// Null when the data is not found or the engine fails to initialise, so callers must check the
// result.
std::unique_ptr<LineRecognizer> makeTesseractRecognizer()
{
    const auto dir = tessdataDirectory();
    if (!dir) {
        return nullptr;
    }
    auto r = std::make_unique<TesseractRecognizer>(*dir);
    if (!r->ready()) {
        return nullptr;
    }
    return r;
}

} // namespace tavrix::ocr
