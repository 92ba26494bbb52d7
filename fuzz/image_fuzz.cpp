// Screenshots come from files, the clipboard and other programs: decoding any bytes must end in
// an image or nothing, never a crash or an unbounded allocation.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/ocr/OCRInternals.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    if (auto image = tavrix::ocr::decodeImage(bytes)) {
        (void)tavrix::ocr::jpegData(*image, 64, 0.5);
    }
    return 0;
}
