#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/time/Instant.h"

#include <unicode/uversion.h>

U_NAMESPACE_BEGIN
class Calendar;
class TimeZone;
U_NAMESPACE_END

namespace tavrix {

// Wall-clock fields of an instant in a calendar's time zone.
struct DateComponents
{
    int year = 0;
    int month = 0; // 1...12
    int day = 0;
    int hour = 0;
    int minute = 0;
    int second = 0;
    int weekday = 0; // 1 = Sunday ... 7 = Saturday
};

// The Gregorian calendar in one time zone (ICU underneath, as on the reference platform).
// A Calendar is an immutable value: any number of threads may call it at once, on one object or
// on copies (copies are cheap: they share the zone).
class Calendar
{
  public:
    // The user's current zone (ICU's default: TZ, /etc/localtime).
    static Calendar current();
    // An IANA zone id such as "Asia/Shanghai"; an unknown id yields nothing.
    static std::optional<Calendar> inZone(std::string_view zoneId);
    static Calendar utc();

    Calendar(const Calendar& other);
    Calendar& operator=(const Calendar& other);
    Calendar(Calendar&&) noexcept;
    Calendar& operator=(Calendar&&) noexcept;
    ~Calendar();

    std::string zoneId() const;
    const icu::TimeZone& timeZone() const;
    // Offset from UTC at that instant, in seconds (daylight saving included).
    int utcOffsetSeconds(Instant t) const;

    DateComponents components(Instant t) const;

    // Minutes and hours are absolute durations; days and months keep the wall-clock time.
    // Adding months clamps the day to the end of a shorter month (31 Jan + 1 month = 28/29 Feb).
    Instant addMinutes(Instant t, long long minutes) const;
    Instant addHours(Instant t, long long hours) const;
    Instant addDays(Instant t, int days) const;
    Instant addWeeks(Instant t, int weeks) const;
    Instant addMonths(Instant t, int months) const;
    Instant addYears(Instant t, int years) const;

    Instant startOfDay(Instant t) const;
    // Out-of-range fields roll over: day 31 of a 30-day month is the 1st of the next month,
    // month 13 is January of the next year. Seconds are zero.
    Instant makeDate(int year, int month, int day, int hour = 0, int minute = 0) const;

    bool isSameDay(Instant a, Instant b) const;
    // Calendar days from the day of `from` to the day of `to` (negative when `to` is earlier).
    int daysBetween(Instant from, Instant to) const;

  private:
    explicit Calendar(std::unique_ptr<icu::Calendar> cal);
    // An ICU calendar answers by changing its own fields, so the shared one is only ever read and
    // cloned: each thread computes on a copy of its own, which this returns.
    icu::Calendar& working() const;
    Instant addField(Instant t, int field, int amount) const;

    std::shared_ptr<const icu::Calendar> m_cal;
    uint64_t m_id = 0; // names m_cal among the copies a thread keeps
};

} // namespace tavrix
