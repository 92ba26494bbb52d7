// Stored files from disk: decoding never crashes, whatever decodes survives a write and a second
// read unchanged, and the fast reminders reader gives the answers of the general one.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "core/model/StoredForm.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace tavrix;
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);

    const auto slow = decodeRemindersSlowly(bytes);
    const auto fast = decodeReminders(bytes);
    if (fast.has_value() != slow.has_value() || (fast && *fast != *slow)) {
        std::abort();
    }
    if (auto reminders = decodeReminders(bytes)) {
        auto again = decodeReminders(encodeReminders(*reminders));
        if (!again || *again != *reminders) {
            std::abort();
        }
    }
    if (auto settings = decodeSettings(bytes)) {
        auto again = decodeSettings(encodeSettings(settings->settings));
        if (!again || again->settings != settings->settings || again->apiKey) {
            std::abort();
        }
    }
    if (auto fingerprints = decodeFingerprints(bytes)) {
        auto again = decodeFingerprints(encodeFingerprints(*fingerprints));
        if (!again || *again != *fingerprints) {
            std::abort();
        }
    }
    return 0;
}
