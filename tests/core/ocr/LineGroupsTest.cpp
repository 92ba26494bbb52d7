// The pieces of a line that detection cut apart, grouped again; text set apart stays apart.
#include <gtest/gtest.h>

#include "core/ocr/LineGroups.h"

namespace tavrix::ocr {
namespace {

using Groups = std::vector<std::vector<std::size_t>>;

// Groups hold positions in the input, not boxes, ordered by left edge: the second case gives {1,
// 0} because box 1 starts at x 99 and box 0 at 400.
TEST(LineGroups, PiecesOfALineAreOneLeftToRight)
{
    struct GroupCase
    {
        const char* what;
        std::vector<cv::Rect2f> boxes;
        Groups groups;
    };
    // Boxes are x, y, width, height. In the first case the left piece ends at 501 + 215 = 716 and
    // the next starts at 720, so a gap of 4 joins. Rows 100 to 122 and 112 to 134 share 10 of 22
    // and stay apart.
    const GroupCase cases[] = {
        {"cut at a word gap", {{501, 314, 215, 43}, {720, 314, 90, 48}}, {{0, 1}}},
        {"overlapping, the cut letter in both", {{400, 484, 420, 40}, {99, 485, 310, 41}}, {{1, 0}}},
        {"Chinese taller than the Latin beside it", {{391, 908, 167, 27}, {548, 912, 176, 20}}, {{0, 1}}},
        {"three pieces", {{110, 714, 410, 36}, {527, 716, 144, 32}, {676, 716, 120, 32}}, {{0, 1, 2}}},
        {"two columns", {{72, 226, 122, 20}, {1426, 214, 406, 26}}, {{0}, {1}}},
        {"a name and its time apart", {{72, 30, 60, 24}, {260, 32, 50, 20}}, {{0}, {1}}},
        {"the next line", {{72, 100, 300, 22}, {72, 126, 300, 22}}, {{0}, {1}}},
        {"half a row apart", {{72, 100, 300, 22}, {380, 112, 100, 22}}, {{0}, {1}}},
        {"a heading beside small text", {{20, 10, 200, 60}, {226, 30, 100, 20}}, {{0}, {1}}},
        {"a lone narrow letter's small box", {{108, 320, 8, 11}, {115, 308, 424, 34}}, {{0, 1}}},
        {"a narrow mark above the line's rows", {{108, 296, 8, 11}, {115, 308, 424, 34}}, {{0}, {1}}},
        {"nothing", {}, {}},
    };
    for (const auto& c : cases) {
        // The comparison is exact, so the order of the groups counts too.
        EXPECT_EQ(lineGroups(c.boxes), c.groups) << c.what;
    }
}

} // namespace
} // namespace tavrix::ocr
