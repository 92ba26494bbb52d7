/*
 * Separates the text of a line image from its background and measures the ink in pixels. inkMask
 * makes a mask of 0 and 1 the size of the image, and the other measurements work on such a mask.
 * inkBandOfMask finds the rows of the line, and strokeWidth takes that band to measure strokes
 * inside it. glyphInk needs no band: it measures one character over the full height of the mask.
 * No state is kept between calls.
 */
#include "core/ocr/LineInk.h"

#include <algorithm>
#include <cstdlib>

#include <opencv2/imgproc.hpp>

namespace tavrix::ocr {

cv::Mat inkMask(const cv::Mat& bgr)
{
    cv::Mat gray;
    if (bgr.channels() == 3) {
        cv::cvtColor(bgr, gray, cv::COLOR_BGR2GRAY);
    } else {
        gray = bgr;
    }
    cv::Mat mask = cv::Mat::zeros(gray.size(), CV_8UC1);
    if (gray.empty()) {
        return mask;
    }
    // The grey values are copied because nth_element reorders what it works on, and the rows are
    // still needed in place for the second pass.
    std::vector<uchar> all;
    all.reserve(gray.total());
    for (int y = 0; y < gray.rows; ++y) {
        const uchar* row = gray.ptr<uchar>(y);
        all.insert(all.end(), row, row + gray.cols);
    }
    std::nth_element(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(all.size() / 2), all.end());
    const int background = all[all.size() / 2];
    int strongest = 0;
    for (const uchar v : all) {
        strongest = std::max(strongest, std::abs(int(v) - background));
    }
    // The distance from the median is absolute, so light text on dark counts as dark on light
    // does. Black on white gives a strongest contrast of 255 and a threshold of 102, so greys
    // below 153 are ink. The floor of 24 leaves a nearly flat image without ink.
    const int threshold = std::max(24, strongest * 2 / 5);
    for (int y = 0; y < gray.rows; ++y) {
        const uchar* row = gray.ptr<uchar>(y);
        uchar* out = mask.ptr<uchar>(y);
        for (int x = 0; x < gray.cols; ++x) {
            out[x] = std::abs(int(row[x]) - background) > threshold ? 1 : 0;
        }
    }
    return mask;
}

InkBand inkBand(const cv::Mat& bgr)
{
    return inkBandOfMask(inkMask(bgr));
}

InkBand inkBandOfMask(const cv::Mat& mask)
{
    InkBand best;
    long long bestInk = 0;
    long long runInk = 0;
    int start = -1;
    // The loop goes one row past the end, where ink counts as 0, so that a run touching the bottom
    // edge is closed and compared too.
    for (int y = 0; y <= mask.rows; ++y) {
        const int ink = y < mask.rows ? cv::countNonZero(mask.row(y)) : 0;
        if (ink > 0) {
            if (start < 0) {
                start = y;
                runInk = 0;
            }
            runInk += ink;
        } else if (start >= 0) {
            // Runs compete by ink pixels, not by height, and on a tie the upper one stays.
            if (runInk > bestInk) {
                bestInk = runInk;
                best = {start, y, true};
            }
            start = -1;
        }
    }
    return best;
}

double strokeWidth(const cv::Mat& mask, const InkBand& band)
{
    std::vector<int> runs;
    for (int y = std::max(0, band.top); y < std::min(mask.rows, band.bottom); ++y) {
        const uchar* row = mask.ptr<uchar>(y);
        int run = 0;
        // The extra step at mask.cols ends a run that reaches the right edge.
        for (int x = 0; x <= mask.cols; ++x) {
            if (x < mask.cols && row[x]) {
                ++run;
            } else if (run > 0) {
                runs.push_back(run);
                run = 0;
            }
        }
    }
    if (runs.empty()) {
        return 0;
    }
    // For an even count this takes the upper of the two middle values: runs of 2, 3, 5 and 9 give
    // 5.
    std::nth_element(runs.begin(), runs.begin() + static_cast<std::ptrdiff_t>(runs.size() / 2), runs.end());
    return runs[runs.size() / 2];
}

GlyphInk glyphInk(const cv::Mat& mask, int first, int last)
{
    GlyphInk glyph;
    if (mask.empty()) {
        return glyph;
    }
    const int cols = mask.cols;
    // First and last ink row of each column; -1 marks a column without ink, which is what inked
    // tests.
    std::vector<int> top(static_cast<std::size_t>(cols), -1);
    std::vector<int> bottom(static_cast<std::size_t>(cols), -1);
    for (int y = 0; y < mask.rows; ++y) {
        const uchar* row = mask.ptr<uchar>(y);
        for (int x = 0; x < cols; ++x) {
            if (row[x]) {
                if (top[static_cast<std::size_t>(x)] < 0) {
                    top[static_cast<std::size_t>(x)] = y;
                }
                bottom[static_cast<std::size_t>(x)] = y;
            }
        }
    }
    const auto inked = [&](int x) { return x >= 0 && x < cols && top[static_cast<std::size_t>(x)] >= 0; };
    first = std::clamp(first, 0, cols - 1);
    last = std::clamp(last, first, cols - 1);
    const int middle = (first + last) / 2;
    // The nearest ink column to the middle, no farther than the span's own width beyond it.
    const int reach = std::max(last - first, 1) + 2;
    int seed = -1;
    // Searches outwards from the middle, the left side first at equal distance. For columns 10 to
    // 14 the middle is 12 and the reach 6, so columns 6 to 18 are tried.
    for (int d = 0; d <= reach && seed < 0; ++d) {
        if (inked(middle - d)) {
            seed = middle - d;
        } else if (inked(middle + d)) {
            seed = middle + d;
        }
    }
    if (seed < 0) {
        return glyph;
    }
    int left = seed;
    int right = seed;
    while (inked(left - 1)) {
        --left;
    }
    while (inked(right + 1)) {
        ++right;
    }
    int high = mask.rows;
    int low = -1;
    for (int x = left; x <= right; ++x) {
        high = std::min(high, top[static_cast<std::size_t>(x)]);
        low = std::max(low, bottom[static_cast<std::size_t>(x)]);
    }
    glyph.width = right - left + 1;
    glyph.height = low - high + 1;
    // The middle lies between the outer edges of the ink: rows 4 to 9 give a height of 6 and a
    // middle of 7.
    glyph.middle = (high + low + 1) / 2.0;
    return glyph;
}

} // namespace tavrix::ocr
