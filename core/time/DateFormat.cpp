/*
 * Formats instants through ICU formatters that are kept per thread and set to the caller's time
 * zone on each call.
 */
#include "core/time/DateFormat.h"

#include <map>
#include <memory>
#include <string>

#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>

#include "core/text/Text.h"
#include "core/time/Calendar.h"

namespace tavrix {

std::string formatZhCN(Instant t, std::string_view pattern, const Calendar& calendar)
{
    // Building a formatter costs far more than formatting; keep one per pattern and thread.
    thread_local std::map<std::string, std::unique_ptr<icu::SimpleDateFormat>, std::less<>> cache;
    auto it = cache.find(pattern);
    if (it == cache.end()) {
        UErrorCode status = U_ZERO_ERROR;
        auto created =
            std::make_unique<icu::SimpleDateFormat>(text::toUnicode(pattern), icu::Locale("zh", "CN"), status);
        // An invalid pattern gives an empty string and is not cached, so each further call with it
        // tries to build the formatter again.
        if (U_FAILURE(status)) {
            return {};
        }
        it = cache.emplace(std::string(pattern), std::move(created)).first;
    }
    icu::SimpleDateFormat& format = *it->second;
    // The cache key is the pattern alone, so without this a formatter would keep the zone of the
    // calendar that used it last.
    format.setTimeZone(calendar.timeZone());
    const auto ms = std::chrono::floor<std::chrono::milliseconds>(t.time_since_epoch()).count();
    icu::UnicodeString out;
    format.format(static_cast<UDate>(ms), out);
    return text::toUtf8(out);
}

} // namespace tavrix
