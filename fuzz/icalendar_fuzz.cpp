// Calendar files come from anywhere: reading any bytes ends in drafts or a sentence, never a
// crash, and every draft has a title.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "core/interchange/ICalendar.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const tavrix::Calendar calendar = *tavrix::Calendar::inZone("Asia/Shanghai");
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    if (const auto parsed = tavrix::ICalendar::parse(bytes, 9, calendar)) {
        if (parsed->drafts.size() != parsed->uids.size()) {
            std::abort();
        }
        for (const auto& d : parsed->drafts) {
            if (d.title.empty()) {
                std::abort();
            }
        }
    }
    return 0;
}
