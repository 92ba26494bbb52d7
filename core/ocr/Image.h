#pragma once

#include <cstdint>
#include <vector>

namespace tavrix {

// A decoded bitmap: 8-bit RGBA, rows top to bottom, no padding, straight (not premultiplied) alpha.
struct Image
{
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgba; // width * height * 4 bytes

    bool isEmpty() const
    {
        return width <= 0 || height <= 0 || rgba.size() != static_cast<std::size_t>(width) * height * 4;
    }
};

} // namespace tavrix
