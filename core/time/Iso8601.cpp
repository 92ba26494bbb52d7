/*
 * Writes instants as internet date-times in whole seconds and reads such text back. Writing shifts
 * the UTC time by the offset and splits it into date and time fields; reading checks each
 * character at its fixed position, builds the UTC time from the fields and subtracts the offset.
 * The reader is strict: any deviation in layout, range or length yields nothing.
 */
#include "core/time/Iso8601.h"

#include "core/time/Calendar.h"

namespace tavrix {

namespace {

using namespace std::chrono;

// Collects digits from the lowest up and then emits them in reverse. The width is a minimum: with
// width 4, 12024 stays whole and -5 becomes -0005.
void putDigits(std::string& out, long long value, int width)
{
    char buf[24];
    int n = 0;
    const bool negative = value < 0;
    // Negating as unsigned also works for the lowest long long, whose positive counterpart does
    // not fit in a long long.
    unsigned long long v =
        negative ? 0ULL - static_cast<unsigned long long>(value) : static_cast<unsigned long long>(value);
    do {
        buf[n++] = static_cast<char>('0' + v % 10);
        v /= 10;
    } while (v > 0);
    while (n < width) {
        buf[n++] = '0';
    }
    if (negative) {
        out.push_back('-');
    }
    while (n > 0) {
        out.push_back(buf[--n]);
    }
}

// Written by hand: this runs for every date of every reminder on each save.
std::string formatWithOffset(sys_seconds utcSeconds, int offsetSeconds)
{
    const auto local = utcSeconds + seconds(offsetSeconds);
    // Flooring keeps the time of day non-negative before 1970: -1 second becomes the previous day
    // at 23:59:59.
    const auto day = floor<days>(local);
    const year_month_day ymd{day};
    const hh_mm_ss<seconds> tod{local - day};
    std::string out;
    out.reserve(25);
    putDigits(out, static_cast<int>(ymd.year()), 4);
    out.push_back('-');
    putDigits(out, static_cast<unsigned>(ymd.month()), 2);
    out.push_back('-');
    putDigits(out, static_cast<unsigned>(ymd.day()), 2);
    out.push_back('T');
    putDigits(out, tod.hours().count(), 2);
    out.push_back(':');
    putDigits(out, tod.minutes().count(), 2);
    out.push_back(':');
    putDigits(out, tod.seconds().count(), 2);
    if (offsetSeconds == 0) {
        out.push_back('Z');
        return out;
    }
    const int abs = offsetSeconds < 0 ? -offsetSeconds : offsetSeconds;
    out.push_back(offsetSeconds < 0 ? '-' : '+');
    putDigits(out, abs / 3600, 2);
    out.push_back(':');
    // For -12600 seconds, abs is 12600, giving 3 hours and 210 % 60 = 30 minutes: -03:30.
    putDigits(out, abs / 60 % 60, 2);
    return out;
}

// On failure value may already hold the digits read so far, so it counts only when the result is
// true.
bool digits(std::string_view s, std::size_t pos, std::size_t count, int& value)
{
    if (pos + count > s.size()) {
        return false;
    }
    value = 0;
    for (std::size_t i = pos; i < pos + count; ++i) {
        if (s[i] < '0' || s[i] > '9') {
            return false;
        }
        value = value * 10 + (s[i] - '0');
    }
    return true;
}

} // namespace

std::string formatInternetDateTime(Instant t)
{
    return formatWithOffset(floorToSeconds(t), 0);
}

std::string formatInternetDateTime(Instant t, const Calendar& calendar)
{
    return formatWithOffset(floorToSeconds(t), calendar.utcOffsetSeconds(t));
}

std::optional<Instant> parseInternetDateTime(std::string_view s, InternetDateTimeOptions options)
{
    // Four-digit years as written by everyone; five so that any date we write reads back (the
    // calendar types stop at 32767).
    std::size_t yearDigits = 0;
    while (yearDigits < s.size() && yearDigits < 6 && s[yearDigits] >= '0' && s[yearDigits] <= '9') {
        ++yearDigits;
    }
    // A five-digit year must not start with zero: 0024 is accepted, 02024 is not.
    if (yearDigits < 4 || yearDigits > 5 || (yearDigits > 4 && s[0] == '0')) {
        return std::nullopt;
    }
    // With 12024-03-05, d0 is 1 and the first hyphen is expected at index 5 instead of 4.
    const std::size_t d0 = yearDigits - 4; // shift of every later field
    int y = 0;
    int mo = 0;
    int d = 0;
    int h = 0;
    int mi = 0;
    int sec = 0;
    // The length test must come before the direct s[...] reads. It asks for the 19 characters of
    // date and time plus at least one for the zone.
    if (!digits(s, 0, yearDigits, y) || s.size() < 20 + d0 || s[4 + d0] != '-' || !digits(s, 5 + d0, 2, mo) ||
        s[7 + d0] != '-' || !digits(s, 8 + d0, 2, d) || s[10 + d0] != 'T' || !digits(s, 11 + d0, 2, h) ||
        s[13 + d0] != ':' || !digits(s, 14 + d0, 2, mi) || s[16 + d0] != ':' || !digits(s, 17 + d0, 2, sec)) {
        return std::nullopt;
    }
    std::size_t pos = 19 + d0;
    nanoseconds fraction{0};
    // The option makes a fraction mandatory, not merely allowed; without it, a '.' is refused by
    // the zone check below.
    if (options.fractionalSeconds) {
        if (pos >= s.size() || s[pos] != '.') {
            return std::nullopt;
        }
        ++pos;
        const std::size_t start = pos;
        long long ns = 0;
        int scale = 0;
        while (pos < s.size() && s[pos] >= '0' && s[pos] <= '9') {
            // Digits past the ninth are consumed but ignored, so a long fraction can't overflow
            // ns.
            if (scale < 9) {
                ns = ns * 10 + (s[pos] - '0');
                ++scale;
            }
            ++pos;
        }
        if (pos == start) {
            return std::nullopt;
        }
        // Pads to nanoseconds: ".25" leaves ns at 25 and scale at 2, and ends as 250000000.
        for (; scale < 9; ++scale) {
            ns *= 10;
        }
        fraction = nanoseconds(ns);
    }
    int offset = 0;
    if (pos < s.size() && s[pos] == 'Z' && pos + 1 == s.size()) {
        offset = 0;
    } else if (pos < s.size() && (s[pos] == '+' || s[pos] == '-')) {
        int oh = 0;
        int om = 0;
        // The exact length refuses anything after the offset.
        if (s.size() != pos + 6 || !digits(s, pos + 1, 2, oh) || s[pos + 3] != ':' || !digits(s, pos + 4, 2, om) ||
            oh > 23 || om > 59) {
            return std::nullopt;
        }
        offset = (oh * 3600 + om * 60) * (s[pos] == '-' ? -1 : 1);
    } else {
        return std::nullopt;
    }
    const year_month_day ymd{year{y}, month{static_cast<unsigned>(mo)}, day{static_cast<unsigned>(d)}};
    // Unlike Calendar::makeDate, nothing rolls over: 30 February, hour 24 and second 60 are
    // refused. The upper year limit is tested on the int, because year can't represent larger
    // values.
    if (y > 32767 || !ymd.ok() || h > 23 || mi > 59 || sec > 59) {
        return std::nullopt;
    }
    // Local time minus offset is UTC: 08:00 at +08:00 becomes 00:00.
    const sys_seconds utc = sys_days{ymd} + hours{h} + minutes{mi} + seconds{sec} - seconds{offset};
    // Digits beyond microseconds are cut off, not rounded: .1234567 gives 123456 microseconds.
    return Instant(duration_cast<Instant::duration>(utc.time_since_epoch()) +
                   duration_cast<Instant::duration>(fraction));
}

} // namespace tavrix
