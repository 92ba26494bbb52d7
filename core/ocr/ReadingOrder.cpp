/*
 * Turns recognized lines into one text in reading order. normalisedBoxes rescales pixel boxes to
 * fractions of the image with the vertical axis pointing up, and assembleReadingOrder groups such
 * boxes into rows, top to bottom, and joins each row from left to right. The descending sort on
 * midY depends on that flip, because a larger value means higher on the page.
 */
#include <algorithm>
#include <cmath>

#include "core/ocr/OCRService.h"
#include "core/text/Text.h"

namespace tavrix {

std::string OCRService::assembleReadingOrder(std::vector<LineBox> boxes)
{
    for (auto& box : boxes) {
        box.text = text::trim(box.text);
    }
    std::erase_if(boxes, [](const LineBox& b) { return b.text.empty(); });
    std::stable_sort(boxes.begin(), boxes.end(), [](const LineBox& a, const LineBox& b) { return a.midY > b.midY; });

    std::vector<std::vector<LineBox>> rows;
    for (auto& box : boxes) {
        if (!rows.empty()) {
            const LineBox& first = rows.back().front();
            // The row's first box stays the reference, so a slanting row cannot drift step by
            // step: with heights of 0.04, midpoints may differ by 0.022.
            if (std::abs(box.midY - first.midY) <= 0.55 * std::max(box.height, first.height)) {
                rows.back().push_back(std::move(box));
                continue;
            }
        }
        rows.push_back({std::move(box)});
    }

    std::string out;
    for (auto& row : rows) {
        std::stable_sort(row.begin(), row.end(), [](const LineBox& a, const LineBox& b) { return a.minX < b.minX; });
        if (!out.empty()) {
            out += '\n';
        }
        for (std::size_t i = 0; i < row.size(); ++i) {
            if (i > 0) {
                out += ' ';
            }
            out += row[i].text;
        }
    }
    return out;
}

std::vector<LineBox> OCRService::normalisedBoxes(const std::vector<RecognizedLine>& lines, int width, int height)
{
    std::vector<LineBox> boxes;
    boxes.reserve(lines.size());
    const double w = std::max(1, width);
    const double h = std::max(1, height);
    for (const auto& line : lines) {
        LineBox b;
        b.text = line.text;
        b.minX = line.x / w;
        b.height = line.height / h;
        // A line at y 100, 20 high, in an image 1000 high gets 0.89.
        b.midY = 1.0 - (line.y + line.height / 2) / h;
        boxes.push_back(std::move(b));
    }
    return boxes;
}

} // namespace tavrix
