#pragma once

#include <utility>
#include <vector>

#include <opencv2/core.hpp>

namespace tavrix::ocr {

// Where the text of a line image stands: the rows of the line's own ink. A detected box reaches
// well beyond its text on every side (detection grows the text's kernel back by a margin), and
// may take in the edge of a bubble or a bit of the line above; the band is the run of rows with
// the most ink, so that what the line reports is the height of its letters.
struct InkBand
{
    int top = 0;    // first row of the band
    int bottom = 0; // one past its last row
    bool found = false;
};

// Ink being what stands out from the image's background (its median grey) by a good part of its
// strongest contrast.
cv::Mat inkMask(const cv::Mat& bgr);
InkBand inkBand(const cv::Mat& bgr);
InkBand inkBandOfMask(const cv::Mat& mask);

// The width of the line's strokes: the median length of the horizontal runs of ink in its band
// (the stems of letters and ideographs), in pixels; 0 without ink.
double strokeWidth(const cv::Mat& mask, const InkBand& band);

// The ink of one character read in the columns [first, last] of a line image: the connected
// stretch of ink columns nearest to those columns' middle, and the rows its ink spans, in pixels.
struct GlyphInk
{
    double width = 0;
    double height = 0;
    double middle = 0; // the vertical middle of its ink, from the top of the image
};
GlyphInk glyphInk(const cv::Mat& mask, int first, int last);

} // namespace tavrix::ocr
