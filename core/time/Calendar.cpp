/*
 * Does date arithmetic in one time zone by driving ICU's calendar. Where ICU is needed, an instant
 * is cut down to milliseconds, loaded into the calling thread's own clone from working(), changed
 * or read there, and turned back into an Instant. Copies of a Calendar share the ICU object and
 * its id, so they also share a thread's clone. Adding minutes or hours bypasses ICU, and day
 * counts are computed from the wall-clock date alone.
 */
#include "core/time/Calendar.h"

#include <array>
#include <atomic>
#include <cmath>
#include <cstdlib>

#include <unicode/gregocal.h>
#include <unicode/timezone.h>

#include "core/text/Text.h"

namespace tavrix {

namespace {

using std::chrono::duration_cast;
using std::chrono::microseconds;
using std::chrono::milliseconds;

// ICU works in milliseconds (as a double); keep the sub-millisecond part aside so arithmetic
// never loses precision the caller had.
struct SplitInstant
{
    UDate millis;
    microseconds rest;
};

// Rounds down, so rest stays within 0 to 999 microseconds even before 1970: -1 microsecond splits
// into millis -1 and rest 999.
SplitInstant split(Instant t)
{
    const auto ms = std::chrono::floor<milliseconds>(t.time_since_epoch());
    return {static_cast<UDate>(ms.count()), duration_cast<microseconds>(t.time_since_epoch() - ms)};
}

Instant join(UDate millis, microseconds rest = microseconds(0))
{
    const auto ms = milliseconds(static_cast<long long>(std::llround(millis)));
    return Instant(duration_cast<Instant::duration>(ms + rest));
}

// The ICU calendar takes ownership of the zone, so callers must hand over one they own: inZone
// releases its pointer and utc clones ICU's shared GMT object.
std::unique_ptr<icu::Calendar> makeGregorian(icu::TimeZone* zone)
{
    UErrorCode status = U_ZERO_ERROR;
    auto cal = std::make_unique<icu::GregorianCalendar>(zone, icu::Locale::getRoot(), status);
    if (U_FAILURE(status)) {
        std::abort(); // only fails when ICU's data is missing
    }
    // makeDate relies on lenient mode to roll over day 31 or month 13; in strict mode getTime
    // would report an error for them.
    cal->setLenient(true);
    return cal;
}

// Starts at 1 because id 0 marks an unused entry in the per-thread caches. Relaxed order is
// enough, as the ids only need to be distinct.
std::atomic<uint64_t> g_nextCalendarId{1};

} // namespace

Calendar::Calendar(std::unique_ptr<icu::Calendar> cal)
    : m_cal(std::move(cal))
    , m_id(g_nextCalendarId.fetch_add(1, std::memory_order_relaxed))
{}

// The clone still holds the fields of its previous use, so a caller must call setTime or clear
// before reading or setting fields. The reference is for immediate use on this thread: after four
// other calendars have needed new clones, the slot has been given away and this clone destroyed.
icu::Calendar& Calendar::working() const
{
    // Keyed by id, never by address: a calendar made later at the same address may be in another
    // zone. A thread uses few calendars at a time (the user's, UTC, a file's zone); the oldest
    // copy makes room for a new one.
    struct Copy
    {
        uint64_t id = 0;
        std::unique_ptr<icu::Calendar> cal;
    };
    thread_local std::array<Copy, 4> copies;
    thread_local std::size_t oldest = 0;
    for (Copy& c : copies) {
        if (c.id == m_id) {
            return *c.cal;
        }
    }
    Copy& fresh = copies[oldest];
    oldest = (oldest + 1) % copies.size();
    fresh.cal.reset(m_cal->clone());
    fresh.id = m_id;
    return *fresh.cal;
}

Calendar Calendar::current()
{
    return Calendar(makeGregorian(icu::TimeZone::detectHostTimeZone()));
}

std::optional<Calendar> Calendar::inZone(std::string_view zoneId)
{
    std::unique_ptr<icu::TimeZone> zone(icu::TimeZone::createTimeZone(text::toUnicode(zoneId)));
    // ICU answers an unrecognised id with its "unknown" zone, which behaves like GMT, so a null
    // check alone would let misspelt ids through as GMT.
    if (!zone || *zone == icu::TimeZone::getUnknown()) {
        return std::nullopt;
    }
    return Calendar(makeGregorian(zone.release()));
}

Calendar Calendar::utc()
{
    return Calendar(makeGregorian(icu::TimeZone::getGMT()->clone()));
}

Calendar::Calendar(const Calendar& other) = default;
Calendar& Calendar::operator=(const Calendar& other) = default;
Calendar::Calendar(Calendar&&) noexcept = default;
Calendar& Calendar::operator=(Calendar&&) noexcept = default;
Calendar::~Calendar() = default;

std::string Calendar::zoneId() const
{
    icu::UnicodeString id;
    m_cal->getTimeZone().getID(id);
    return text::toUtf8(id);
}

const icu::TimeZone& Calendar::timeZone() const
{
    return m_cal->getTimeZone();
}

int Calendar::utcOffsetSeconds(Instant t) const
{
    int32_t raw = 0;
    int32_t dst = 0;
    UErrorCode status = U_ZERO_ERROR;
    // The false says that the time passed is UTC, not local wall time. Both results are in
    // milliseconds: 28800000 + 0 gives 28800 seconds.
    m_cal->getTimeZone().getOffset(split(t).millis, false, raw, dst, status);
    return (raw + dst) / 1000;
}

DateComponents Calendar::components(Instant t) const
{
    // The same instant is often asked for again (a parser reads the reference day for each text
    // it is given): the thread's last answer is kept.
    struct Last
    {
        uint64_t id = 0;
        Instant t;
        DateComponents c;
    };
    thread_local Last last;
    if (last.id == m_id && last.t == t && m_id != 0) {
        return last.c;
    }
    icu::Calendar& cal = working();
    UErrorCode status = U_ZERO_ERROR;
    cal.setTime(split(t).millis, status);
    DateComponents c;
    // The extended year runs on through zero and below, whereas UCAL_YEAR restarts its count in
    // the BC era and would be ambiguous without it.
    c.year = cal.get(UCAL_EXTENDED_YEAR, status);
    c.month = cal.get(UCAL_MONTH, status) + 1;
    c.day = cal.get(UCAL_DATE, status);
    c.hour = cal.get(UCAL_HOUR_OF_DAY, status);
    c.minute = cal.get(UCAL_MINUTE, status);
    c.second = cal.get(UCAL_SECOND, status);
    c.weekday = cal.get(UCAL_DAY_OF_WEEK, status);
    // Only a successful answer is remembered, so a failed one is never served again from the
    // cache.
    if (U_SUCCESS(status)) {
        last = Last{m_id, t, c};
    }
    return c;
}

Instant Calendar::addField(Instant t, int field, int amount) const
{
    const SplitInstant s = split(t);
    icu::Calendar& cal = working();
    UErrorCode status = U_ZERO_ERROR;
    cal.setTime(s.millis, status);
    cal.add(static_cast<UCalendarDateFields>(field), amount, status);
    const UDate result = cal.getTime(status);
    // ICU sees 10:00:00.123456 as .123; the remaining 456 microseconds are added back here. On an
    // ICU error the instant comes back unchanged.
    return U_SUCCESS(status) ? join(result, s.rest) : t;
}

Instant Calendar::addMinutes(Instant t, long long minutes) const
{
    return t + std::chrono::minutes(minutes);
}

Instant Calendar::addHours(Instant t, long long hours) const
{
    return t + std::chrono::hours(hours);
}

Instant Calendar::addDays(Instant t, int days) const
{
    // Not the same as adding 24 hours: across a spring clock change of one hour, the next day at
    // the same wall-clock time is only 23 hours away.
    return addField(t, UCAL_DATE, days);
}

Instant Calendar::addWeeks(Instant t, int weeks) const
{
    return addField(t, UCAL_WEEK_OF_YEAR, weeks);
}

Instant Calendar::addMonths(Instant t, int months) const
{
    // Clamping is not undone by later steps: 31 January plus one month twice ends on the 28th or
    // 29th of March, while adding two months at once gives 31 March.
    return addField(t, UCAL_MONTH, months);
}

Instant Calendar::addYears(Instant t, int years) const
{
    return addField(t, UCAL_EXTENDED_YEAR, years);
}

Instant Calendar::startOfDay(Instant t) const
{
    icu::Calendar& cal = working();
    UErrorCode status = U_ZERO_ERROR;
    cal.setTime(split(t).millis, status);
    cal.set(UCAL_HOUR_OF_DAY, 0);
    cal.set(UCAL_MINUTE, 0);
    cal.set(UCAL_SECOND, 0);
    cal.set(UCAL_MILLISECOND, 0);
    const UDate result = cal.getTime(status);
    // The sub-millisecond rest is left out on purpose; with it, two instants of one day could get
    // different starts.
    return U_SUCCESS(status) ? join(result) : t;
}

Instant Calendar::makeDate(int year, int month, int day, int hour, int minute) const
{
    icu::Calendar& cal = working();
    UErrorCode status = U_ZERO_ERROR;
    // Drops what the last use left in the clone, so that no stale field takes part in working out
    // the new date.
    cal.clear();
    cal.set(UCAL_EXTENDED_YEAR, year);
    cal.set(UCAL_MONTH, month - 1);
    cal.set(UCAL_DATE, day);
    cal.set(UCAL_HOUR_OF_DAY, hour);
    cal.set(UCAL_MINUTE, minute);
    cal.set(UCAL_SECOND, 0);
    cal.set(UCAL_MILLISECOND, 0);
    const UDate result = cal.getTime(status);
    // An ICU error yields the Unix epoch, which a caller can't tell from a real result.
    return join(U_SUCCESS(status) ? result : 0.0);
}

bool Calendar::isSameDay(Instant a, Instant b) const
{
    const DateComponents x = components(a);
    const DateComponents y = components(b);
    return x.year == y.year && x.month == y.month && x.day == y.day;
}

namespace {

// Days since 1970-01-01 of a proleptic Gregorian date (H. Hinnant's days_from_civil).
long long civilDays(long long y, unsigned m, unsigned d)
{
    // The year is taken to start in March, so a leap day falls at its very end and shifts no other
    // month.
    y -= m <= 2 ? 1 : 0;
    // Subtracting 399 makes the division round down for negative years: -1 gives era -1 and yoe
    // 399, where truncation would give era 0.
    const long long era = (y >= 0 ? y : y - 399) / 400;
    const auto yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // For 1970-01-01, y is 1969, era 4, yoe 369, doy 306 and doe 135080; 4 * 146097 + 135080 -
    // 719468 is 0.
    return era * 146097 + static_cast<long long>(doe) - 719468;
}

} // namespace

// Counts dates, not elapsed time, so 23:59 to 00:01 the next day is 1, and days of 23 or 25 hours
// do no harm.
int Calendar::daysBetween(Instant from, Instant to) const
{
    const DateComponents a = components(from);
    const DateComponents b = components(to);
    return static_cast<int>(civilDays(b.year, static_cast<unsigned>(b.month), static_cast<unsigned>(b.day)) -
                            civilDays(a.year, static_cast<unsigned>(a.month), static_cast<unsigned>(a.day)));
}

} // namespace tavrix
