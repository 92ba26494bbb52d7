// Model answers and provider bodies are outside input: the reply reader must never crash, hang or
// blow up, whatever a service sends.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/extraction/AIExtractionService.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const tavrix::Calendar calendar = *tavrix::Calendar::inZone("Asia/Shanghai");
    const std::string_view answer(reinterpret_cast<const char*>(data), size);
    (void)tavrix::AIExtractionService::parseLLMJSONResponse(answer, tavrix::ReminderSource::chatText(), calendar);
    return 0;
}
