// Calendar files come from anywhere: reading any bytes ends in entries or a sentence, never a
// crash, and every entry has a title.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "core/interchange/ICalendar.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const tavrix::Calendar calendar = *tavrix::Calendar::inZone("Asia/Shanghai");
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    if (const auto parsed = tavrix::ICalendar::parse(bytes, 9, calendar)) {
        for (const auto& e : parsed->entries) {
            if (e.reminder.title.empty()) {
                std::abort();
            }
        }
    }
    return 0;
}
