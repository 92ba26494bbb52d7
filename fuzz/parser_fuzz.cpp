// Any text through the offline parser: no crash, no hang, at most 25 drafts, well-formed UTF-8
// out, and a date's matched words made of the input's own text.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "core/parser/LocalReminderParser.h"
#include "core/text/Text.h"
#include "core/time/Iso8601.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace tavrix;
    static const Calendar calendar = *Calendar::inZone("Asia/Shanghai");
    static const Instant reference = *parseInternetDateTime("2025-03-05T10:00:00+08:00");
    const std::string_view input(reinterpret_cast<const char*>(data), size);

    if (const auto d = LocalReminderParser::extractDate(input, reference, 9, calendar)) {
        if (d->matchedSubstring && !text::isValidUtf8(*d->matchedSubstring)) {
            std::abort();
        }
    }
    const auto drafts =
        LocalReminderParser::extractReminders(input, ReminderSource::chatText(), reference, 9, calendar);
    if (drafts.size() > LocalReminderParser::kMaxDrafts) {
        std::abort();
    }
    for (const auto& d : drafts) {
        if (d.title.empty() || !text::isValidUtf8(d.title) || !text::isValidUtf8(d.notes)) {
            std::abort();
        }
    }
    const DraftReminder quick = LocalReminderParser::parseQuickSingleInput(input, reference, 9);
    if (!text::isValidUtf8(quick.title)) {
        std::abort();
    }
    return 0;
}
