// The ink of a line image: the band of rows its letters take and the ink of one character.
#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include "core/ocr/LineInk.h"

namespace tavrix::ocr {
namespace {

struct Stroke
{
    cv::Rect rect;
    int grey;
};

// Strokes are painted in the order given, so a later one covers an earlier one where they cross. A
// filled rectangle covers y up to but not including y + height.
cv::Mat lineImage(int width, int height, int background, std::initializer_list<Stroke> strokes)
{
    cv::Mat image(height, width, CV_8UC3, cv::Scalar::all(background));
    for (const auto& s : strokes) {
        cv::rectangle(image, s.rect, cv::Scalar::all(s.grey), cv::FILLED);
    }
    return image;
}

TEST(LineInk, TheBandIsTheRunOfRowsWithTheMostInk)
{
    struct Case
    {
        const char* what;
        cv::Mat image;
        // The top row is included and the bottom row is not: a stroke at y 10 of height 18 fills
        // rows 10 to 27 and gives 10 and 28.
        InkBand band;
    };
    // In the first case the strokes start at rows 12, 15 and 12 and end before 26, 26 and 28, so
    // the band spans them all: 12 to 28.
    const Case cases[] = {
        {"letters with the margin detection adds",
         lineImage(120, 40, 250, {{{10, 12, 8, 14}, 20}, {{24, 15, 8, 11}, 20}, {{40, 12, 30, 16}, 20}}),
         {12, 28, true}},
        {"light letters on a dark bubble", lineImage(120, 40, 40, {{{10, 10, 60, 18}, 230}}), {10, 28, true}},
        {"the edge of a bubble above, apart from the letters",
         lineImage(120, 40, 250, {{{0, 0, 120, 2}, 120}, {{10, 10, 60, 18}, 20}}),
         {10, 28, true}},
        {"the descenders of the line above reaching in",
         lineImage(120, 40, 250, {{{30, 0, 4, 3}, 20}, {{10, 14, 90, 16}, 20}}),
         {14, 30, true}},
        {"an even surface is no ink", lineImage(120, 40, 240, {}), {0, 0, false}},
    };
    for (const auto& c : cases) {
        const InkBand band = inkBand(c.image);
        EXPECT_EQ(band.found, c.band.found) << c.what;
        // Without ink the rows mean nothing, so they are compared just for a band that was found.
        if (c.band.found) {
            EXPECT_EQ(band.top, c.band.top) << c.what;
            EXPECT_EQ(band.bottom, c.band.bottom) << c.what;
        }
    }
}

TEST(LineInk, AGlyphIsTheStretchOfInkNearestItsColumns)
{
    // A small dot, a wide bar and a letter, apart from each other.
    const cv::Mat mask =
        inkMask(lineImage(100, 48, 250, {{{4, 20, 6, 6}, 20}, {{20, 22, 30, 3}, 20}, {{60, 8, 10, 30}, 20}}));
    struct Case
    {
        int first;
        int last;
        double width;
        double height;
    };
    // Columns 58 to 61 lie past the bar, which ends at 49, and touch the letter starting at 60,
    // hence 10 x 30. Columns 80 to 82 start more than ten columns after the letter's last, 69, and
    // get no glyph.
    const Case cases[] = {
        {6, 7, 6, 6},    // the frames of the dot
        {2, 3, 6, 6},    // frames just before it
        {30, 33, 30, 3}, // the bar, read in frames inside it
        {58, 61, 10, 30},
        {80, 82, 0, 0}, // blank all round
    };
    for (const auto& c : cases) {
        const GlyphInk glyph = glyphInk(mask, c.first, c.last);
        EXPECT_EQ(glyph.width, c.width) << c.first;
        EXPECT_EQ(glyph.height, c.height) << c.first;
    }
}

TEST(LineInk, TheStrokeWidthIsTheMedianRunOfInk)
{
    struct StrokeCase
    {
        const char* what;
        cv::Mat image;
        double stroke;
    };
    // Runs are counted along rows. In the bold case 20 rows give two runs of 5 and the 4 rows of
    // the bar one run of 40, so the median stays 5 where a mean would be about 8.
    const StrokeCase cases[] = {
        {"stems of three columns",
         lineImage(100, 40, 250, {{{10, 8, 3, 24}, 20}, {{20, 8, 3, 24}, 20}, {{30, 8, 3, 24}, 20}}),
         3},
        {"a bar among stems of a bold face",
         lineImage(100, 40, 250, {{{10, 8, 5, 24}, 20}, {{20, 8, 5, 24}, 20}, {{10, 18, 40, 4}, 20}}),
         5},
        {"no ink", lineImage(100, 40, 250, {}), 0},
    };
    for (const auto& c : cases) {
        const cv::Mat mask = inkMask(c.image);
        EXPECT_EQ(strokeWidth(mask, inkBandOfMask(mask)), c.stroke) << c.what;
    }
}

} // namespace
} // namespace tavrix::ocr
