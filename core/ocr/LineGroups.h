#pragma once

#include <cstddef>
#include <vector>

#include <opencv2/core/types.hpp>

namespace tavrix::ocr {

// Detection sometimes cuts one line into pieces at a word gap ("Here is your p" | "plan for
// tomorrow"), and the piece's edge letters are then read twice or lost. The pieces of a line are
// boxes side by side on the same rows, of heights within twice each other, closer than about a
// word space of their text (a gap below kJoinGap of the taller one's height); text set apart, in
// another column, on other rows or much larger, stays on its own.
inline constexpr double kJoinGap = 0.5;

// Groups of the (upright) boxes, by index, each group one line left to right; every box is in
// exactly one group.
std::vector<std::vector<std::size_t>> lineGroups(const std::vector<cv::Rect2f>& boxes);

} // namespace tavrix::ocr
