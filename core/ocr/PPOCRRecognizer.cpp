// PP-OCRv4 on OpenCV DNN: DB text detection, then CTC line recognition of each detected box,
// the boxes spread over the helper threads (recognition is most of the time).
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>

#include <opencv2/dnn.hpp>
#include <opencv2/imgproc.hpp>

#include "core/ocr/LineGroups.h"
#include "core/ocr/LineInk.h"
#include "core/ocr/LineText.h"
#include "core/ocr/OCRInternals.h"
#include "core/parallel/ParallelFor.h"
#include "core/text/Text.h"

namespace tavrix::ocr {

namespace fs = std::filesystem;

namespace {

constexpr int kDetMaxSide = 1280; // longer side of the detection input (multiples of 32)
constexpr int kProbeSide = 480;   // the first pass of detection, on a square of this side
constexpr float kMinBoxSide = 18; // what detection needs of a box's shorter side (net pixels)
constexpr float kBinaryThreshold = 0.3f;
constexpr float kBoxThreshold = 0.6f;
constexpr double kUnclipRatio = 1.6;
constexpr int kMaxCandidates = 1000;
constexpr int kRecHeight = 48;
constexpr int kRecWidthStep = 32; // recognition inputs are padded to multiples of this
constexpr int kRecMaxWidth = 3200;
constexpr float kMinLineScore = 0.5f;
constexpr double kLineMargin = 0.2;                    // of the letters' height, above and below them for recognition
constexpr long long kKeepDetectionNetUpTo = 4'000'000; // pixels
constexpr std::size_t kMaxRecognitionNets = 8;         // each holds ~40 MB while it runs

// Recognition nets shared by every recogniser of the process: lines are recognised on up to
// kMaxRecognitionNets threads at once, each borrowing a loaded net, so memory stays bounded however
// many threads there are, and no net is loaded twice.
class RecognitionNetPool
{
  public:
    static RecognitionNetPool& shared()
    {
        static RecognitionNetPool* pool = new RecognitionNetPool; // kept for the process's life
        return *pool;
    }

    std::unique_ptr<cv::dnn::Net> borrow(const std::string& directory)
    {
        {
            const std::lock_guard lock(m_mutex);
            if (directory == m_directory && !m_idle.empty()) {
                auto net = std::move(m_idle.back());
                m_idle.pop_back();
                return net;
            }
        }
        try {
            auto net =
                std::make_unique<cv::dnn::Net>(cv::dnn::readNetFromONNX((fs::path(directory) / "rec.onnx").string()));
            return net->empty() ? nullptr : std::move(net);
        } catch (const cv::Exception&) {
            return nullptr;
        }
    }

    void giveBack(const std::string& directory, std::unique_ptr<cv::dnn::Net> net)
    {
        const std::lock_guard lock(m_mutex);
        if (directory != m_directory) {
            m_idle.clear();
            m_directory = directory;
        }
        if (m_idle.size() < kMaxRecognitionNets) {
            m_idle.push_back(std::move(net));
        }
    }

  private:
    std::mutex m_mutex;
    std::string m_directory;
    std::vector<std::unique_ptr<cv::dnn::Net>> m_idle;
};

// The model writes the colon of a clock time either way; 15：30 becomes 15:30.
std::string withAsciiClockColons(const std::string& text)
{
    static constexpr std::string_view kWide = "\xEF\xBC\x9A"; // U+FF1A
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (std::string_view(text).substr(i, 3) == kWide && i > 0 && i + 3 < text.size() &&
            std::isdigit(static_cast<unsigned char>(text[i - 1])) &&
            std::isdigit(static_cast<unsigned char>(text[i + 3]))) {
            out += ':';
            i += 2;
            continue;
        }
        out += text[i];
    }
    return out;
}

// A character of a line and the output frames (columns of the recognition net, 8 px each on a
// line scaled to 48 px) it was read in.
struct Emitted
{
    std::string text;
    int first;
    int last;
    float spaceBefore; // the space class's score against the best one's, e^(space - best), at its
                       // highest in the frames since the character before
};

enum class Script
{
    latin, // letters and digits of ASCII
    cjk,
    other, // punctuation, symbols, spaces
};

Script scriptOf(const std::string& ch)
{
    if (ch.size() == 1) {
        const auto c = static_cast<unsigned char>(ch[0]);
        return std::isalnum(c) ? Script::latin : Script::other;
    }
    // CJK radicals and punctuation, kana, ideographs, Hangul, up to the fullwidth forms (whose
    // punctuation never takes a space).
    const icu::UnicodeString u = text::toUnicode(ch);
    const UChar32 c = u.isEmpty() ? 0 : u.char32At(0);
    return c >= 0x2E80 && c < 0xFF00 ? Script::cjk : Script::other;
}

// The ink of a line image (scaled to the recognition height), column by column: ink being what
// stands out from the line's background by a good part of its strongest contrast (faint grey text
// on grey has little, white on black much).
std::vector<bool> inkColumns(const cv::Mat& bgr)
{
    cv::Mat gray;
    cv::cvtColor(bgr, gray, cv::COLOR_BGR2GRAY);
    std::vector<uchar> all(gray.begin<uchar>(), gray.end<uchar>());
    std::vector<bool> ink(static_cast<std::size_t>(gray.cols), false);
    if (all.empty()) {
        return ink;
    }
    std::nth_element(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(all.size() / 2), all.end());
    const int background = all[all.size() / 2];
    int strongest = 0;
    for (const uchar v : all) {
        strongest = std::max(strongest, std::abs(int(v) - background));
    }
    const int threshold = std::max(24, strongest * 2 / 5);
    for (int y = 0; y < gray.rows; ++y) {
        const uchar* row = gray.ptr<uchar>(y);
        for (int x = 0; x < gray.cols; ++x) {
            if (std::abs(int(row[x]) - background) > threshold) {
                ink[static_cast<std::size_t>(x)] = true;
            }
        }
    }
    return ink;
}

// The ideographic comma, full stop and brackets: a space never stands beside them.
bool isCjkPunctuation(const std::string& ch)
{
    const icu::UnicodeString u = text::toUnicode(ch);
    const UChar32 c = u.isEmpty() ? 0 : u.char32At(0);
    return (c >= 0x3000 && c < 0x3040) || (c >= 0xFF00 && c < 0xFFF0);
}

bool isAsciiPunctuation(const std::string& ch)
{
    return ch.size() == 1 && std::ispunct(static_cast<unsigned char>(ch[0]));
}

// Whether a space may stand between two characters read side by side: never beside a CJK
// character on both sides, never before closing punctuation or after an opening bracket, never
// next to punctuation of the full-width kind; between Latin letters, digits, ASCII punctuation
// and bullets, and between Latin and CJK.
bool spaceable(const std::string& a, const std::string& b)
{
    const Script sa = scriptOf(a);
    const Script sb = scriptOf(b);
    if ((sa == Script::cjk && sb == Script::cjk) || isCjkPunctuation(a) || isCjkPunctuation(b)) {
        return false;
    }
    static constexpr std::string_view kNoSpaceBefore = ".,:;!?)]}%'\"";
    static constexpr std::string_view kNoSpaceAfter = "([{$#'\"/";
    const auto bulletOrAscii = [](const std::string& ch, Script s) {
        return s == Script::latin || isAsciiPunctuation(ch) || ch == "\xE2\x80\xA2" /* • */ || ch == "\xC2\xB7" /* · */;
    };
    if (!bulletOrAscii(a, sa) && sa != Script::cjk) {
        return false;
    }
    if (!bulletOrAscii(b, sb) && sb != Script::cjk) {
        return false;
    }
    if (b.size() == 1 && kNoSpaceBefore.find(b[0]) != std::string_view::npos) {
        return false;
    }
    if (a.size() == 1 && kNoSpaceAfter.find(a[0]) != std::string_view::npos) {
        return false;
    }
    if ((sa == Script::cjk && sb != Script::latin) || (sb == Script::cjk && sa != Script::latin)) {
        return false; // CJK next to punctuation
    }
    return true;
}

// How wide a gap between two characters must be to be a word space, as a share of the line's
// ink width per character, by the kind of the pair. Letters and digits of words; CJK next to Latin
// (their glyphs fill their boxes, so a gap without a space is narrow); digits, colons and periods
// among themselves (tabular digits leave wide blanks around a 1 or a colon inside 13:30); and
// bullets, dashes and other punctuation next to a letter. Fitted on the fitting half of
// bench/ocr's wide set, held against its checking half.
constexpr double kWordGap = 0.65;
constexpr double kCjkLatinGap = 0.6;
constexpr double kNumberGap = 0.9;
constexpr double kPunctuationGap = 0.5;
// The weight of the model's own hint: the space class's score against the winning one's in the
// frames between the two characters.
constexpr double kSpaceHintWeight = 12;

double gapNeeded(const std::string& a, const std::string& b)
{
    const Script sa = scriptOf(a);
    const Script sb = scriptOf(b);
    if (sa == Script::cjk || sb == Script::cjk) {
        return kCjkLatinGap;
    }
    const auto numberish = [](const std::string& ch) {
        return ch.size() == 1 && (std::isdigit(static_cast<unsigned char>(ch[0])) || ch[0] == ':' || ch[0] == '.');
    };
    if (numberish(a) && numberish(b)) {
        return kNumberGap;
    }
    if (sa == Script::latin && sb == Script::latin) {
        return kWordGap;
    }
    return kPunctuationGap;
}

// The text of a line with the spaces its layout shows. The net reads English words mostly without
// the spaces between them; two signals tell where they are, both measured against the line's own
// letters so that narrow and wide faces, tight and loose spacing, small and large text weigh
// alike: the widest blank stretch of the line image between two characters, as a share of the
// line's ink width per character; and the net's frames between the two (how close the space
// class came to winning there). A space the net reads stays; two never follow each other.
std::string withWordSpaces(const std::vector<Emitted>& chars, const cv::Mat& lineImage, double stride)
{
    const std::vector<bool> ink = inkColumns(lineImage);
    const int cols = static_cast<int>(ink.size());
    int firstInk = cols;
    int lastInk = -1;
    int allInk = 0;
    for (int x = 0; x < cols; ++x) {
        if (ink[static_cast<std::size_t>(x)]) {
            firstInk = std::min(firstInk, x);
            lastInk = x;
            ++allInk;
        }
    }
    // The line's ink width per character: its ink columns shared out over its characters, a CJK
    // character counting as two Latin letters or digits and punctuation as a third of one.
    double weight = 0;
    for (const auto& c : chars) {
        const Script sc = scriptOf(c.text);
        weight += sc == Script::latin ? 1.0 : sc == Script::cjk ? 2.0 : c.text == " " ? 0.0 : 0.3;
    }
    const double inkPerChar = std::max(1.0, allInk / std::max(1.0, weight));
    const int reach = static_cast<int>(stride);
    std::string text;
    for (std::size_t i = 0; i < chars.size(); ++i) {
        const Emitted& a = i > 0 ? chars[i - 1] : chars[i];
        const Emitted& b = chars[i];
        if (i > 0 && a.text != " " && b.text != " " && spaceable(a.text, b.text)) {
            const int left = std::clamp(static_cast<int>((a.last + 0.5) * stride), 0, cols);
            const int right = std::clamp(static_cast<int>((b.first + 0.5) * stride), 0, cols);
            // The widest blank stretch inside the ink whose middle lies between the two.
            int widest = 0;
            int start = -1;
            for (int x = std::max(0, left - reach); x <= std::min(cols, right + reach); ++x) {
                const bool blank = x < cols && !ink[static_cast<std::size_t>(x)];
                if (blank && start < 0) {
                    start = x;
                } else if (!blank && start >= 0) {
                    const double middle = (start + x) / 2.0;
                    if (start > firstInk && x <= lastInk && middle > left && middle < right) {
                        widest = std::max(widest, x - start);
                    }
                    start = -1;
                }
            }
            if (widest / inkPerChar + kSpaceHintWeight * b.spaceBefore > gapNeeded(a.text, b.text)) {
                text += ' ';
            }
        }
        if (!(b.text == " " && (text.empty() || text.back() == ' '))) {
            text += b.text;
        }
    }
    while (!text.empty() && text.back() == ' ') {
        text.pop_back();
    }
    return text;
}

// What the net confuses, put right from the line itself (core/ocr/LineText.h): each character
// with the ink of the columns it was read in, against the height of the line's letters.
void correctEmitted(std::vector<Emitted>& chars, const cv::Mat& lineImage, double stride)
{
    const cv::Mat mask = inkMask(lineImage);
    const InkBand band = inkBandOfMask(mask);
    const double letters = std::max(1, band.found ? band.bottom - band.top : lineImage.rows);
    std::vector<ReadCharacter> read;
    read.reserve(chars.size());
    for (const auto& c : chars) {
        const GlyphInk ink =
            glyphInk(mask, static_cast<int>(c.first * stride), static_cast<int>((c.last + 1) * stride) - 1);
        read.push_back({c.text, ink.width / letters, ink.height / letters});
    }
    correctReadCharacters(read, strokeWidth(mask, band) / letters);
    for (std::size_t i = 0; i < chars.size(); ++i) {
        chars[i].text = std::move(read[i].text);
    }
    std::erase_if(chars, [](const Emitted& c) { return c.text.empty(); });
}

// The form of the converted models this code reads (scripts/convert-ppocr-models.py writes it):
// our own layers, and class scores without the closing softmax.
constexpr std::string_view kModelFormat = "2";

bool hasModels(const fs::path& dir)
{
    std::error_code ec;
    if (!fs::is_regular_file(dir / "det.onnx", ec) || !fs::is_regular_file(dir / "rec.onnx", ec) ||
        !fs::is_regular_file(dir / "keys.txt", ec)) {
        return false;
    }
    std::ifstream in(dir / "FORMAT");
    std::string format;
    return static_cast<bool>(in >> format) && format == kModelFormat;
}

// Light text on a dark background reads better inverted: the median decides.
bool isDark(const cv::Mat& grey)
{
    int histogram[256] = {};
    const int stepY = std::max(1, grey.rows / 200);
    const int stepX = std::max(1, grey.cols / 200);
    int n = 0;
    for (int y = 0; y < grey.rows; y += stepY) {
        const auto* row = grey.ptr<std::uint8_t>(y);
        for (int x = 0; x < grey.cols; x += stepX) {
            ++histogram[row[x]];
            ++n;
        }
    }
    int seen = 0;
    for (int v = 0; v < 256; ++v) {
        seen += histogram[v];
        if (seen * 2 >= n) {
            return v < 110;
        }
    }
    return false;
}

struct Box
{
    cv::Point2f corners[4]; // top-left, top-right, bottom-right, bottom-left
};

void orderCorners(const cv::RotatedRect& r, Box& box)
{
    cv::Point2f p[4];
    r.points(p);
    std::sort(p, p + 4, [](const cv::Point2f& a, const cv::Point2f& b) { return a.x < b.x; });
    // Two leftmost: top-left is the upper one; two rightmost likewise.
    const auto [tl, bl] = p[0].y <= p[1].y ? std::pair{p[0], p[1]} : std::pair{p[1], p[0]};
    const auto [tr, br] = p[2].y <= p[3].y ? std::pair{p[2], p[3]} : std::pair{p[3], p[2]};
    box.corners[0] = tl;
    box.corners[1] = tr;
    box.corners[2] = br;
    box.corners[3] = bl;
}

float boxScore(const cv::Mat& prob, const std::vector<cv::Point>& contour)
{
    const cv::Rect bounds = cv::boundingRect(contour) & cv::Rect(0, 0, prob.cols, prob.rows);
    if (bounds.area() <= 0) {
        return 0;
    }
    cv::Mat mask = cv::Mat::zeros(bounds.size(), CV_8UC1);
    std::vector<cv::Point> shifted;
    shifted.reserve(contour.size());
    for (const auto& p : contour) {
        shifted.emplace_back(p.x - bounds.x, p.y - bounds.y);
    }
    cv::fillPoly(mask, std::vector<std::vector<cv::Point>>{shifted}, cv::Scalar(1));
    return static_cast<float>(cv::mean(prob(bounds), mask)[0]);
}

class PPOCRRecognizer final : public LineRecognizer
{
  public:
    explicit PPOCRRecognizer(const std::string& directory)
        : m_directory(directory)
    {
        registerOwnLayers(); // the recognition nets of the pool use them too
        m_det = cv::dnn::readNetFromONNX((fs::path(directory) / "det.onnx").string());
        m_keys = loadKeys((fs::path(directory) / "keys.txt").string());
    }

    bool ready() const
    {
        return !m_det.empty() && m_keys.size() > 1;
    }

    OCRResult<std::vector<RecognizedLine>> recognize(const cv::Mat& bgr) override
    {
        cv::Mat grey;
        cv::cvtColor(bgr, grey, cv::COLOR_BGR2GRAY);
        cv::Mat input = bgr;
        if (isDark(grey)) {
            cv::bitwise_not(bgr, input);
        }
        const std::vector<Box> boxes = joinedLines(detect(input));
        std::vector<RecognizedLine> lines(boxes.size());
        std::vector<char> keep(boxes.size(), 0);
        const std::string directory = m_directory;
        const auto& keys = m_keys;
        const std::size_t workers = std::min({boxes.size(), kMaxRecognitionNets, parallelHelperCount() + 1});
        // Longest lines first, each worker taking the next: the slow ones do not end up together.
        std::vector<std::size_t> order(boxes.size());
        for (std::size_t i = 0; i < order.size(); ++i) {
            order[i] = i;
        }
        const auto length = [&](std::size_t i) {
            return cv::norm(boxes[i].corners[0] - boxes[i].corners[1]) /
                   std::max(1.0, cv::norm(boxes[i].corners[0] - boxes[i].corners[3]));
        };
        std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return length(a) > length(b); });
        std::atomic<std::size_t> next{0};
        parallelFor(workers, [&](std::size_t) {
            auto net = RecognitionNetPool::shared().borrow(directory);
            if (!net) {
                return;
            }
            for (std::size_t k = next++; k < order.size(); k = next++) {
                const std::size_t i = order[k];
                cv::Mat crop = cropBox(bgr, boxes[i]);
                if (crop.empty()) {
                    continue;
                }
                cv::Mat cropGrey;
                cv::cvtColor(crop, cropGrey, cv::COLOR_BGR2GRAY);
                if (isDark(cropGrey)) {
                    cv::bitwise_not(crop, crop);
                }
                float score = 0;
                const InkBand band = inkBand(crop);
                std::string text = recognizeLine(*net, keys, letterRows(crop, band), score);
                if (text.empty() || score < kMinLineScore) {
                    continue;
                }
                const Box inked = toInkBand(boxes[i], crop, band);
                float minX = inked.corners[0].x;
                float maxX = minX;
                float minY = inked.corners[0].y;
                float maxY = minY;
                for (const auto& c : inked.corners) {
                    minX = std::min(minX, c.x);
                    maxX = std::max(maxX, c.x);
                    minY = std::min(minY, c.y);
                    maxY = std::max(maxY, c.y);
                }
                lines[i] = RecognizedLine{std::move(text), minX, minY, maxX - minX, maxY - minY, score};
                keep[i] = 1;
            }
            RecognitionNetPool::shared().giveBack(directory, std::move(net));
        });
        std::vector<RecognizedLine> out;
        for (std::size_t i = 0; i < lines.size(); ++i) {
            if (keep[i]) {
                out.push_back(std::move(lines[i]));
            }
        }
        return out;
    }

  private:
    static std::vector<std::string> loadKeys(const std::string& path)
    {
        std::vector<std::string> keys{""}; // index 0: the CTC blank
        std::ifstream in(path);
        std::string line;
        while (std::getline(in, line)) {
            if (!line.empty() && line.back() == '\r') {
                line.pop_back();
            }
            keys.push_back(line);
        }
        keys.emplace_back(" "); // the last class is the space
        return keys;
    }

    // The text boxes of an image. Text large enough is found at a quarter of the pixels or less: a
    // first pass at kProbeSide tells the size of the image's smaller text, and the full pass runs
    // only at the resolution that text needs (up to kDetMaxSide), or not at all when the first
    // pass saw it large enough.
    std::vector<Box> detect(const cv::Mat& bgr)
    {
        const int longer = std::max(bgr.rows, bgr.cols);
        const double full = std::min(1.0, static_cast<double>(kDetMaxSide) / longer);
        if (longer * full < kProbeSide * 1.5) {
            return detectAt(bgr, full, m_det, m_detSize, false).first;
        }
        const double probe = static_cast<double>(kProbeSide) / longer;
        auto [boxes, sides] = detectAt(bgr, probe, m_probe, m_probeSize, true);
        if (boxes.empty()) {
            return detectAt(bgr, full, m_det, m_detSize, false).first;
        }
        std::sort(sides.begin(), sides.end());
        const float small = sides[sides.size() / 10];
        const double needed = probe * kMinBoxSide / std::max(1.0f, small);
        if (needed <= probe * 1.1) {
            return std::move(boxes);
        }
        return detectAt(bgr, std::min(full, needed), m_det, m_detSize, false).first;
    }

    // Detection at a scale: the boxes in image pixels, and the shorter side of each in the net's
    // pixels. With `square` the scaled image sits in the corner of a kProbeSide square (so the
    // net is set up once for every image).
    std::pair<std::vector<Box>, std::vector<float>>
    detectAt(const cv::Mat& bgr, double ratio, cv::dnn::Net& net, cv::Size& netSize, bool square)
    {
        const int h = bgr.rows;
        const int w = bgr.cols;
        int rh = std::max(32, static_cast<int>(std::lround(h * ratio / 32.0)) * 32);
        int rw = std::max(32, static_cast<int>(std::lround(w * ratio / 32.0)) * 32);
        cv::Mat resized;
        if (square) {
            cv::Mat scaled;
            const int sw = std::clamp(static_cast<int>(std::lround(w * ratio)), 1, kProbeSide);
            const int sh = std::clamp(static_cast<int>(std::lround(h * ratio)), 1, kProbeSide);
            cv::resize(bgr, scaled, cv::Size(sw, sh), 0, 0, cv::INTER_AREA);
            cv::copyMakeBorder(scaled, resized, 0, kProbeSide - sh, 0, kProbeSide - sw, cv::BORDER_REPLICATE);
            rw = sw;
            rh = sh;
        } else {
            cv::resize(bgr, resized, cv::Size(rw, rh), 0, 0, cv::INTER_LINEAR);
        }
        const int inW = resized.cols;
        const int inH = resized.rows;

        // ImageNet mean and deviation in BGR order, as the model was trained.
        const float mean[3] = {0.485f, 0.456f, 0.406f};
        const float stdev[3] = {0.229f, 0.224f, 0.225f};
        const int sizes[4] = {1, 3, inH, inW};
        cv::Mat blob(4, sizes, CV_32F);
        for (int c = 0; c < 3; ++c) {
            float* plane = blob.ptr<float>(0, c);
            for (int y = 0; y < inH; ++y) {
                const auto* row = resized.ptr<cv::Vec3b>(y);
                for (int x = 0; x < inW; ++x) {
                    plane[y * inW + x] = (static_cast<float>(row[x][c]) / 255.0f - mean[c]) / stdev[c];
                }
            }
        }
        // With OpenCV's own convolutions a fused net gives a wrong map once it has run at another
        // input size, and an unfused one needs far more memory: the net is loaded afresh when the
        // size changes. Ours fold once, and a net set up again for a new size (~60 ms at 1152x640)
        // costs less than one loaded and set up anew (~130 ms).
        if (net.empty() || (!ownConvolutionsRun() && netSize != cv::Size(inW, inH) && netSize != cv::Size())) {
            net = cv::dnn::readNetFromONNX((fs::path(m_directory) / "det.onnx").string());
        }
        netSize = cv::Size(inW, inH);
        net.setInput(blob);
        cv::Mat out = net.forward().clone();
        if (!square && static_cast<long long>(w) * h > kKeepDetectionNetUpTo) {
            // A large screenshot needs its memory for the lines: the detection net's buffers
            // (~250 MB) go now and the net is loaded again next time.
            net = cv::dnn::Net();
        }
        const cv::Mat prob = cv::Mat(inH, inW, CV_32F, out.ptr<float>())(cv::Rect(0, 0, rw, rh));

        cv::Mat bitmap = prob > kBinaryThreshold;
        std::vector<std::vector<cv::Point>> contours;
        cv::findContours(bitmap, contours, cv::RETR_LIST, cv::CHAIN_APPROX_SIMPLE);
        std::vector<Box> boxes;
        std::vector<float> sides;
        const double sx = static_cast<double>(w) / rw;
        const double sy = static_cast<double>(h) / rh;
        for (std::size_t i = 0; i < contours.size() && i < static_cast<std::size_t>(kMaxCandidates); ++i) {
            const auto& contour = contours[i];
            if (contour.size() < 3) {
                continue;
            }
            cv::RotatedRect rect = cv::minAreaRect(contour);
            if (std::min(rect.size.width, rect.size.height) < 3) {
                continue;
            }
            if (boxScore(prob, contour) < kBoxThreshold) {
                continue;
            }
            // Unclip: the shrunk text kernel grows back by area x ratio / perimeter on every side.
            const double area = static_cast<double>(rect.size.width) * rect.size.height;
            const double perimeter = 2.0 * (rect.size.width + rect.size.height);
            const double d = area * kUnclipRatio / perimeter;
            rect.size.width += static_cast<float>(2 * d);
            rect.size.height += static_cast<float>(2 * d);
            if (std::min(rect.size.width, rect.size.height) < 5) {
                continue;
            }
            Box box;
            orderCorners(rect, box);
            sides.push_back(std::min(rect.size.width, rect.size.height));
            for (auto& c : box.corners) {
                c.x = std::clamp(static_cast<float>(c.x * sx), 0.0f, static_cast<float>(w - 1));
                c.y = std::clamp(static_cast<float>(c.y * sy), 0.0f, static_cast<float>(h - 1));
            }
            boxes.push_back(box);
        }
        return {std::move(boxes), std::move(sides)};
    }

    // The pieces of a line detection cut apart, one box again (core/ocr/LineGroups.h); boxes on a
    // slant stay as they are, and so does a box on its own.
    static std::vector<Box> joinedLines(std::vector<Box> boxes)
    {
        std::vector<cv::Rect2f> upright;
        std::vector<std::size_t> which;
        std::vector<Box> out;
        for (std::size_t i = 0; i < boxes.size(); ++i) {
            // A short word with a descender comes out a few degrees off level: its upright bounds.
            const auto& c = boxes[i].corners;
            const float width = c[1].x - c[0].x;
            if (width > 0 && std::abs(c[1].y - c[0].y) <= 0.2f * width) {
                upright.push_back(cv::boundingRect(std::vector<cv::Point2f>(c, c + 4)));
                which.push_back(i);
            } else {
                out.push_back(boxes[i]);
            }
        }
        for (const auto& group : lineGroups(upright)) {
            if (group.size() == 1) {
                out.push_back(boxes[which[group.front()]]);
                continue;
            }
            cv::Rect2f all = upright[group.front()];
            for (const std::size_t k : group) {
                all |= upright[k];
            }
            Box joined;
            joined.corners[0] = {all.x, all.y};
            joined.corners[1] = {all.x + all.width, all.y};
            joined.corners[2] = {all.x + all.width, all.y + all.height};
            joined.corners[3] = {all.x, all.y + all.height};
            out.push_back(joined);
        }
        return out;
    }

    static cv::Mat cropBox(const cv::Mat& bgr, const Box& box)
    {
        const auto& c = box.corners;
        const auto width = static_cast<float>(std::max(cv::norm(c[0] - c[1]), cv::norm(c[3] - c[2])));
        const auto height = static_cast<float>(std::max(cv::norm(c[0] - c[3]), cv::norm(c[1] - c[2])));
        if (width < 2 || height < 2) {
            return {};
        }
        const cv::Point2f target[4] = {{0, 0}, {width, 0}, {width, height}, {0, height}};
        const cv::Mat transform = cv::getPerspectiveTransform(c, target);
        cv::Mat crop;
        cv::warpPerspective(bgr,
                            crop,
                            transform,
                            cv::Size(static_cast<int>(std::lround(width)), static_cast<int>(std::lround(height))),
                            cv::INTER_CUBIC,
                            cv::BORDER_REPLICATE);
        if (crop.rows >= 1.5 * crop.cols) {
            cv::rotate(crop, crop, cv::ROTATE_90_COUNTERCLOCKWISE);
        }
        return crop;
    }

    // What the recognition net reads: the rows of the line's letters and kLineMargin of their height
    // above and below. The detected box's own margin varies with the scale detection ran at and
    // with the box's length, and where it was wide small letters came out too small in the net's
    // rows to tell an l or an i.
    static cv::Mat letterRows(const cv::Mat& crop, const InkBand& band)
    {
        if (!band.found) {
            return crop;
        }
        const int margin = static_cast<int>(std::lround(kLineMargin * (band.bottom - band.top)));
        return crop.rowRange(std::max(0, band.top - margin), std::min(crop.rows, band.bottom + margin));
    }

    // The box narrowed to the rows of its line's ink (a box detected on its side keeps its
    // height): a line reports the height of its letters, not of the margin detection adds, so that
    // lines close together are not taken for one row.
    static Box toInkBand(const Box& box, const cv::Mat& crop, const InkBand& band)
    {
        const auto& c = box.corners;
        if (cv::norm(c[0] - c[3]) >= 1.5 * cv::norm(c[0] - c[1])) {
            return box;
        }
        if (!band.found) {
            return box;
        }
        const float top = static_cast<float>(band.top) / static_cast<float>(crop.rows);
        const float bottom = static_cast<float>(band.bottom) / static_cast<float>(crop.rows);
        Box narrowed;
        narrowed.corners[0] = c[0] + (c[3] - c[0]) * top;
        narrowed.corners[1] = c[1] + (c[2] - c[1]) * top;
        narrowed.corners[2] = c[1] + (c[2] - c[1]) * bottom;
        narrowed.corners[3] = c[0] + (c[3] - c[0]) * bottom;
        return narrowed;
    }

    static std::string
    recognizeLine(cv::dnn::Net& net, const std::vector<std::string>& keys, const cv::Mat& crop, float& score)
    {
        const double aspect = static_cast<double>(crop.cols) / crop.rows;
        const int width = std::clamp(static_cast<int>(std::ceil(kRecHeight * aspect)), 8, kRecMaxWidth);
        // Widths in steps: OpenCV sets a net up again (~3 ms) whenever its input width changes.
        const int padded = std::min(kRecMaxWidth, (width + kRecWidthStep - 1) / kRecWidthStep * kRecWidthStep);
        cv::Mat resized;
        cv::resize(crop, resized, cv::Size(width, kRecHeight), 0, 0, cv::INTER_LINEAR);
        const int sizes[4] = {1, 3, kRecHeight, padded};
        cv::Mat blob(4, sizes, CV_32F, cv::Scalar(0));
        for (int c = 0; c < 3; ++c) {
            float* plane = blob.ptr<float>(0, c);
            for (int y = 0; y < kRecHeight; ++y) {
                const auto* row = resized.ptr<cv::Vec3b>(y);
                for (int x = 0; x < width; ++x) {
                    plane[y * padded + x] = static_cast<float>(row[x][c]) / 127.5f - 1.0f;
                }
            }
        }
        net.setInput(blob);
        cv::Mat out = net.forward(); // 1 x T x classes: scores before the softmax
        const int steps = out.size[1];
        const int classes = out.size[2];
        std::vector<Emitted> emitted;
        int previous = 0;
        double total = 0;
        int counted = 0;
        float spaceHint = 0;
        const int spaceClass = static_cast<int>(keys.size()) - 1;
        cv::Mat shifted(1, classes, CV_32F);
        for (int t = 0; t < steps; ++t) {
            const float* p = out.ptr<float>(0, t);
            const int best = static_cast<int>(std::max_element(p, p + classes) - p);
            if (spaceClass < classes) {
                spaceHint = std::max(spaceHint, std::exp(p[spaceClass] - p[best]));
            }
            if (best != 0 && best == previous && !emitted.empty()) {
                emitted.back().last = t; // the same character held over more frames
            }
            if (best != 0 && best != previous && best < static_cast<int>(keys.size())) {
                emitted.push_back({keys[static_cast<std::size_t>(best)], t, t, spaceHint});
                spaceHint = 0;
                // The softmax probability of the best class, 1 / sum(exp(score - best score)),
                // only for the characters kept.
                const cv::Mat scores(1, classes, CV_32F, const_cast<float*>(p));
                cv::subtract(scores, cv::Scalar(p[best]), shifted);
                cv::exp(shifted, shifted);
                total += 1.0 / cv::sum(shifted)[0];
                ++counted;
            }
            previous = best;
        }
        score = counted ? static_cast<float>(total / counted) : 0.0f;
        const double stride = double(padded) / std::max(1, steps);
        correctEmitted(emitted, resized, stride);
        const std::string text = withWordSpaces(emitted, resized, stride);
        return withAsciiClockColons(text);
    }

    std::string m_directory;
    cv::dnn::Net m_det;
    cv::Size m_detSize;
    cv::dnn::Net m_probe; // the first, small pass of detection
    cv::Size m_probeSize;
    std::vector<std::string> m_keys;
};

} // namespace

std::optional<std::string> ppocrModelDirectory()
{
    static const std::optional<std::string> found = []() -> std::optional<std::string> {
        std::vector<fs::path> candidates;
        if (const char* env = std::getenv("TAVRIX_OCR_MODELS"); env && *env) {
            candidates.emplace_back(env);
        }
#ifdef TAVRIX_BUILD_OCR_MODELS
        candidates.emplace_back(TAVRIX_BUILD_OCR_MODELS);
#endif
#ifdef TAVRIX_INSTALLED_OCR_MODELS
        candidates.emplace_back(TAVRIX_INSTALLED_OCR_MODELS);
#endif
        if (const char* data = std::getenv("XDG_DATA_HOME"); data && *data) {
            candidates.push_back(fs::path(data) / "Tavrix" / "ocr-models");
        } else if (const char* home = std::getenv("HOME"); home && *home) {
            candidates.push_back(fs::path(home) / ".local/share/Tavrix/ocr-models");
        }
        for (const auto& dir : candidates) {
            if (hasModels(dir)) {
                return dir.string();
            }
        }
        return std::nullopt;
    }();
    return found;
}

std::unique_ptr<LineRecognizer> makePPOCRRecognizer(const std::string& modelDirectory)
{
    try {
        auto r = std::make_unique<PPOCRRecognizer>(modelDirectory);
        if (!r->ready()) {
            return nullptr;
        }
        return r;
    } catch (const cv::Exception&) {
        return nullptr;
    }
}

} // namespace tavrix::ocr
