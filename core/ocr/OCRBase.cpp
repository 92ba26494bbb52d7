// What the recognition front and its module share: the error texts and the JPEG target size.
#include <algorithm>
#include <cmath>

#include "core/ocr/OCRService.h"

namespace tavrix {

OCRError OCRError::invalidImage()
{
    return {Kind::invalidImage, {}};
}

OCRError OCRError::recognitionFailed(std::string detail)
{
    return {Kind::recognitionFailed, std::move(detail)};
}

std::string OCRError::description() const
{
    if (kind == Kind::invalidImage) {
        return "无法读取图片数据，请确认图片格式有效。";
    }
    return "文字识别失败：" + detail;
}

std::pair<int, int> OCRService::jpegTargetSize(int width, int height, double maxDimension)
{
    const double s = maxDimension / std::max(width, height);
    if (s < 1) {
        return {std::max(1, static_cast<int>(std::lround(width * s))),
                std::max(1, static_cast<int>(std::lround(height * s)))};
    }
    return {std::max(1, width), std::max(1, height)};
}

} // namespace tavrix
