#include "core/ocr/LineGroups.h"

#include <algorithm>
#include <numeric>

namespace tavrix::ocr {

namespace {

// Shares of the lower box's height that the two share, and how far apart their heights are.
constexpr double kSameRows = 0.7;
constexpr double kSameHeight = 2.0;

bool sameLine(const cv::Rect2f& a, const cv::Rect2f& b)
{
    const double lower = std::min(a.height, b.height);
    const double higher = std::max(a.height, b.height);
    if (lower <= 0) {
        return false;
    }
    const double shared = std::min(a.y + a.height, b.y + b.height) - std::max(a.y, b.y);
    if (shared < kSameRows * lower) {
        return false;
    }
    // Detection draws a narrow letter standing alone (the I of "I left") a small box: one glyph's
    // box inside the rows of a line beside it is a piece of that line whatever its height.
    const cv::Rect2f& smaller = a.height < b.height ? a : b;
    const bool glyph = smaller.width <= smaller.height && shared >= 0.95 * lower;
    if (higher > kSameHeight * lower && !glyph) {
        return false;
    }
    const double gap = std::max(a.x, b.x) - std::min(a.x + a.width, b.x + b.width);
    return gap < kJoinGap * higher;
}

} // namespace

std::vector<std::vector<std::size_t>> lineGroups(const std::vector<cv::Rect2f>& boxes)
{
    std::vector<std::size_t> parent(boxes.size());
    std::iota(parent.begin(), parent.end(), std::size_t{0});
    const auto root = [&](std::size_t i) {
        while (parent[i] != i) {
            i = parent[i] = parent[parent[i]];
        }
        return i;
    };
    for (std::size_t i = 0; i < boxes.size(); ++i) {
        for (std::size_t j = i + 1; j < boxes.size(); ++j) {
            if (sameLine(boxes[i], boxes[j])) {
                parent[root(j)] = root(i);
            }
        }
    }
    std::vector<std::vector<std::size_t>> groups;
    std::vector<std::size_t> groupOf(boxes.size(), boxes.size());
    for (std::size_t i = 0; i < boxes.size(); ++i) {
        const std::size_t r = root(i);
        if (groupOf[r] == boxes.size()) {
            groupOf[r] = groups.size();
            groups.emplace_back();
        }
        groups[groupOf[r]].push_back(i);
    }
    for (auto& g : groups) {
        std::sort(g.begin(), g.end(), [&](std::size_t a, std::size_t b) { return boxes[a].x < boxes[b].x; });
    }
    return groups;
}

} // namespace tavrix::ocr
