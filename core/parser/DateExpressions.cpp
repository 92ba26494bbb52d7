#include "core/parser/DateExpressions.h"

#include <string>
#include <vector>

#include "core/parser/EnglishDateDetector.h"
#include "core/parser/LocalReminderParser.h"
#include "core/parser/ParserSupport.h"
#include "core/parser/ParserWords.h"
#include "core/text/Regex.h"
#include "core/text/Text.h"

#include <unicode/uchar.h>

namespace tavrix::parser {

namespace {

using text::Regex;
using text::RegexMatch;

// Every pattern is compiled once. Before a pattern runs, a cheap test for the characters it
// cannot match without skips it; the results are the same, most calls run only a few patterns.
struct Patterns
{
    const Regex durationMinutesZh =
        Regex::fixed("(\\d+|[一二两三四五六七八九十]+)\\s*分钟[之以]?后", Regex::caseInsensitive);
    const Regex durationHoursZh =
        Regex::fixed("(\\d+|[一二两三四五六七八九十]+)\\s*个?小时[之以]?后", Regex::caseInsensitive);
    const Regex durationDaysZh =
        Regex::fixed("(\\d+|[一二两三四五六七八九十]+)\\s*天[之以]?后", Regex::caseInsensitive);
    const Regex durationMinutesEn = Regex::fixed("in\\s+(\\d+)\\s*min(?:ute)?s?", Regex::caseInsensitive);
    const Regex durationHoursEn = Regex::fixed("in\\s+(\\d+)\\s*hours?", Regex::caseInsensitive);
    const Regex durationDaysEn = Regex::fixed("in\\s+(\\d+)\\s*days?", Regex::caseInsensitive);

    const Regex fullDate = Regex::fixed("(\\d{4})\\s*年\\s*(\\d{1,2})\\s*月\\s*(\\d{1,2})\\s*[日号]?");
    const Regex isoDate = Regex::fixed("\\b(20\\d{2})[-/](\\d{1,2})[-/](\\d{1,2})\\b");
    const Regex monthDay = Regex::fixed("(\\d{1,2})\\s*月\\s*(\\d{1,2})\\s*[日号]");
    const Regex relativeMonthDay = Regex::fixed("(下个?月|本月|这个?月)\\s*(\\d{1,2})\\s*[日号]");
    const Regex dayOfMonth = Regex::fixed("(?<![0-9月])(\\d{1,2})号");

    const Regex weekday = Regex::fixed("(下下|下|这|本)?(?:周|星期|礼拜)([一二三四五六日天1-7])");

    const Regex clockChinese = Regex::fixed("(凌晨|早上|早晨|上午|中午|下午|傍晚|晚上|晚间)?\\s*(\\d{1,2}|["
                                            "一二两三四五六七八九十]{1,3})\\s*[点时]\\s*(半|一刻|三刻|"
                                            "整|\\d{1,2}|[一二三四五六七八九十]{1,3})?\\s*分?");
    // A word boundary next to a digit means "not next to another digit or Latin letter": ICU sees
    // none between a digit and a Han character, so 「10:30和」 would never read as a clock.
    const Regex clockColon =
        Regex::fixed("(凌晨|早上|上午|中午|下午|傍晚|晚上)?\\s*(?<![\\d\\p{Latin}])(\\d{1,2})[:：](\\d{2})\\s*(am|pm)?"
                     "(?:\\b|(?<=[\\dA-Za-z])(?![\\d\\p{Latin}]))",
                     Regex::caseInsensitive);
    const Regex clockMeridiem =
        Regex::fixed("(?<![\\d\\p{Latin}])(\\d{1,2})\\s*(am|pm)(?![\\d\\p{Latin}])", Regex::caseInsensitive);

    // Everyday expressions the rules above do not read; each runs only when those found nothing.
    const Regex weeksLater = Regex::fixed("(\\d+|[一二两三四五六七八九十]+)\\s*个?(?:周|星期|礼拜)[之以]?后");
    const Regex monthsLater = Regex::fixed("(\\d+|[一二两三四五六七八九十]+|半)\\s*个月[之以]?后");
    const Regex quartersLater = Regex::fixed("(\\d+|[一二两三四五六七八九十]+)\\s*刻钟[之以]?后");
    const Regex hourAndHalfLater = Regex::fixed("(\\d+|[一二两三四五六七八九十]+)\\s*个半小时[之以]?后");
    const Regex afterWaiting =
        Regex::fixed("(?<![超经越不通度错略跳])过\\s*(\\d+|[一二两三四五六七八九十]+|半)\\s*(分钟|个?小时)");
    const Regex within = Regex::fixed("(\\d+|[一二两三四五六七八九十]+|半)\\s*(分钟|个?小时|天)(?:之内|以内|内)");

    const Regex numeralFullDate =
        Regex::fixed("([零〇一二三四五六七八九]{4}|\\d{4})\\s*年\\s*(\\d{1,2}|[一二三四五六七八九十]{1,3})"
                     "\\s*月\\s*(\\d{1,2}|[一二三四五六七八九十]{1,3})\\s*[日号]?");
    const Regex numeralMonthDay =
        Regex::fixed("(?<![\\d零〇一二三四五六七八九十])(\\d{1,2}|[一二三四五六七八九十]{1,3})\\s*月"
                     "\\s*(\\d{1,2}|[一二三四五六七八九十]{1,3})\\s*[日号]");
    const Regex otherMonthDay =
        Regex::fixed("(上上个?月|上个?月|下个?月|本月|这个?月)\\s*(\\d{1,2}|[一二三四五六七八九十]{1,3})\\s*[日号]");
    const Regex yearDottedDate =
        Regex::fixed("(?<![\\d\\p{Latin}.])((?:19|20)\\d{2})([./-])(\\d{1,2})\\2(\\d{1,2})(?![\\d\\p{Latin}]|\\.\\d)");
    const Regex weekend = Regex::fixed("(上|下|这|本)?个?(?:周末|星期末|礼拜末)");
    const Regex monthPart =
        Regex::fixed("(?<![\\d零〇一二三四五六七八九十岁日年风明])(下个?|本|这个?)?月(初|中|底|末)");
    const Regex zeroClock = Regex::fixed("(凌晨|早上|早晨|上午|中午|下午|傍晚|晚上|晚间)?\\s*[零〇]\\s*[点时]整?");
    const Regex englishPeriod = Regex::fixed("\\b(morning|afternoon|evening|night)\\b", Regex::caseInsensitive);
};

const Patterns& patterns()
{
    static const Patterns p;
    return p;
}

std::u16string_view group(const icu::UnicodeString& text, const RegexMatch& m, std::size_t g)
{
    if (!m.matched(g)) {
        return {};
    }
    return view(text).substr(static_cast<std::size_t>(m.groups[g].start), static_cast<std::size_t>(m.groups[g].length));
}

icu::UnicodeString whole(const icu::UnicodeString& text, const RegexMatch& m)
{
    return icu::UnicodeString(text, m.range().start, m.range().length);
}

// A calendar day; `day` may run past the month's end (it rolls over when the instant is built).
struct Day
{
    int year = 0;
    int month = 0;
    int day = 0;
    icu::UnicodeString matched;
};

// What a call looks at more than once: the reference day's fields, and which of the characters
// the patterns need occur at all (one pass over the text instead of one per pattern).
struct Context
{
    Context(const icu::UnicodeString& t, Instant r, const Calendar& c, const DateComponents* today)
        : text(t)
        , ref(r)
        , cal(c)
        , now(today ? *today : c.components(r))
    {
        for (const char16_t ch : view(t)) {
            switch (ch) {
            case u'后':
                hou = true;
                break;
            case u'月':
                yue = true;
                break;
            case u'号':
                hao = true;
                break;
            case u'日':
                ri = true;
                break;
            case u'年':
                nian = true;
                break;
            case u'-':
            case u'/':
                separator = true;
                break;
            case u'周':
            case u'星':
            case u'礼':
                week = true;
                break;
            case u'点':
            case u'时':
                dian = true;
                break;
            case u':':
            case u'：':
                colon = true;
                break;
            default:
                break;
            }
        }
    }

    Instant at(const Day& d, int hour, int minute) const
    {
        return cal.makeDate(d.year, d.month, d.day, hour, minute);
    }
    Day plusDays(int days, icu::UnicodeString matched) const
    {
        return Day{now.year, now.month, now.day + days, std::move(matched)};
    }

    const icu::UnicodeString& text;
    Instant ref;
    const Calendar& cal;
    DateComponents now;
    bool hou = false;
    bool yue = false;
    bool hao = false;
    bool ri = false;
    bool nian = false;
    bool separator = false;
    bool week = false;
    bool dian = false;
    bool colon = false;
};

struct ClockMatch
{
    int hour = 0; // 0...23, or 24 for midnight at the end of the day
    int minute = 0;
    icu::UnicodeString matched;
    int32_t start = 0;
    int32_t end = 0;
};

bool hasMeridiemLetters(std::u16string_view s)
{
    for (std::size_t i = 0; i + 1 < s.size(); ++i) {
        const char16_t a = s[i];
        const char16_t m = s[i + 1];
        if ((a == u'a' || a == u'A' || a == u'p' || a == u'P') && (m == u'm' || m == u'M')) {
            return true;
        }
    }
    return false;
}

// ---- durations --------------------------------------------------------------------------------

enum class Unit
{
    minutes,
    hours,
    days,
};

struct Duration
{
    DateMatch result;
    Unit unit;
};

std::optional<Duration> matchRelativeDuration(const Context& ctx)
{
    const icu::UnicodeString& text = ctx.text;
    const Instant ref = ctx.ref;
    const Calendar& cal = ctx.cal;
    const std::u16string_view v = view(text);
    const bool hasHou = ctx.hou;
    // 「一个半小时后」 is an hour and a half, not half an hour.
    if (hasHou && !contains(text, u"个半小时后")) {
        const bool longForm = contains(text, u"半个小时后");
        if (longForm || contains(text, u"半小时后")) {
            return Duration{{cal.addMinutes(ref, 30), true, ustr(longForm ? u"半个小时后" : u"半小时后")},
                            Unit::minutes};
        }
    }
    const bool hasIn = containsAsciiNoCase(v, u"in");
    if (!hasHou && !hasIn) {
        return std::nullopt;
    }
    const Patterns& p = patterns();
    // Each Chinese pattern ends in its unit, an optional 之/以 and 后, written together.
    const auto unitBeforeHou = [&](std::u16string_view unit) {
        for (const std::u16string_view tail : {u"后", u"之后", u"以后"}) {
            std::u16string needle(unit);
            needle += tail;
            if (v.find(needle) != std::u16string_view::npos) {
                return true;
            }
        }
        return false;
    };
    const std::pair<const Regex*, Unit> tries[] = {
        {hasHou && unitBeforeHou(u"分钟") ? &p.durationMinutesZh : nullptr, Unit::minutes},
        {hasHou && unitBeforeHou(u"小时") ? &p.durationHoursZh : nullptr, Unit::hours},
        {hasHou && unitBeforeHou(u"天") ? &p.durationDaysZh : nullptr, Unit::days},
        {hasIn ? &p.durationMinutesEn : nullptr, Unit::minutes},
        {hasIn ? &p.durationHoursEn : nullptr, Unit::hours},
        {hasIn ? &p.durationDaysEn : nullptr, Unit::days},
    };
    for (const auto& [re, unit] : tries) {
        if (!re) {
            continue;
        }
        const auto m = re->firstMatch(text);
        if (!m) {
            continue;
        }
        const auto n = parseChineseOrArabicInt(group(text, *m, 1));
        if (!n || *n < 1 || *n > 999) {
            continue;
        }
        const int amount = static_cast<int>(*n);
        Instant at;
        switch (unit) {
        case Unit::minutes:
            at = cal.addMinutes(ref, amount);
            break;
        case Unit::hours:
            at = cal.addHours(ref, amount);
            break;
        case Unit::days:
            at = cal.addDays(ref, amount);
            break;
        }
        return Duration{{at, unit != Unit::days, whole(text, *m)}, unit};
    }
    return std::nullopt;
}

// 「两周后」「半个月后」「一刻钟后」「一个半小时后」「过10分钟」「半小时内」: weeks and months as calendar
// steps that keep the time of day (like day counts), the rest as minutes from now.
std::optional<Duration> matchMoreDurations(const Context& ctx)
{
    const icu::UnicodeString& text = ctx.text;
    const bool guo = contains(text, u'过');
    const bool nei = contains(text, u'内');
    if (!ctx.hou && !guo && !nei) {
        return std::nullopt;
    }
    const Patterns& p = patterns();
    const Calendar& cal = ctx.cal;
    // A count of 1 to 999, or nothing; 半 only where `half` allows it.
    const auto count = [&](const RegexMatch& m, std::size_t g) -> std::optional<int> {
        const auto n = parseChineseOrArabicInt(group(text, m, g));
        if (!n || *n < 1 || *n > 999) {
            return std::nullopt;
        }
        return static_cast<int>(*n);
    };
    const auto isHalf = [&](const RegexMatch& m, std::size_t g) { return group(text, m, g) == u"半"; };
    const auto minutesLater = [&](int minutes, const RegexMatch& m) {
        return Duration{{cal.addMinutes(ctx.ref, minutes), true, whole(text, m)}, Unit::minutes};
    };
    if (ctx.hou) {
        if (const auto m = p.weeksLater.firstMatch(text); m && count(*m, 1)) {
            return Duration{{cal.addDays(ctx.ref, *count(*m, 1) * 7), false, whole(text, *m)}, Unit::days};
        }
        if (const auto m = p.monthsLater.firstMatch(text)) {
            if (isHalf(*m, 1)) {
                return Duration{{cal.addDays(ctx.ref, 15), false, whole(text, *m)}, Unit::days};
            }
            if (const auto n = count(*m, 1)) {
                return Duration{{cal.addMonths(ctx.ref, *n), false, whole(text, *m)}, Unit::days};
            }
        }
        if (const auto m = p.quartersLater.firstMatch(text); m && count(*m, 1)) {
            return minutesLater(*count(*m, 1) * 15, *m);
        }
        if (const auto m = p.hourAndHalfLater.firstMatch(text); m && count(*m, 1)) {
            return minutesLater(*count(*m, 1) * 60 + 30, *m);
        }
    }
    for (const auto& [re, wanted] : {std::pair{&p.afterWaiting, guo}, std::pair{&p.within, nei}}) {
        if (!wanted) {
            continue;
        }
        const auto m = re->firstMatch(text);
        if (!m) {
            continue;
        }
        const std::u16string_view unit = group(text, *m, 2);
        const bool hours = unit.find(u'时') != std::u16string_view::npos;
        if (isHalf(*m, 1)) {
            if (hours) {
                return minutesLater(30, *m);
            }
            continue;
        }
        const auto n = count(*m, 1);
        if (!n) {
            continue;
        }
        if (unit == u"天") {
            return Duration{{cal.addDays(ctx.ref, *n), false, whole(text, *m)}, Unit::days};
        }
        return minutesLater(hours ? *n * 60 : *n, *m);
    }
    return std::nullopt;
}

// ---- days ---------------------------------------------------------------------------------------

bool dayInRange(long long d)
{
    return d >= 1 && d <= 31;
}

bool monthInRange(long long m)
{
    return m >= 1 && m <= 12;
}

std::optional<Day> matchExplicitDate(const Context& ctx)
{
    const icu::UnicodeString& text = ctx.text;
    if (!ctx.yue && !ctx.hao && !(ctx.separator && contains(text, u"20"))) {
        return std::nullopt;
    }
    const Patterns& p = patterns();
    const Calendar& cal = ctx.cal;
    const DateComponents& now = ctx.now;
    const auto found = [&](int y, long long mo, long long d, const RegexMatch& m) {
        return Day{y, static_cast<int>(mo), static_cast<int>(d), whole(text, m)};
    };

    // yyyy年M月d日 and yyyy-MM-dd
    for (const Regex* re : {ctx.nian && ctx.yue ? &p.fullDate : nullptr, ctx.separator ? &p.isoDate : nullptr}) {
        if (!re) {
            continue;
        }
        if (const auto m = re->firstMatch(text)) {
            const auto y = parseInteger(group(text, *m, 1));
            const auto mo = parseInteger(group(text, *m, 2));
            const auto d = parseInteger(group(text, *m, 3));
            if (y && mo && d && monthInRange(*mo) && dayInRange(*d)) {
                return found(static_cast<int>(*y), *mo, *d, *m);
            }
        }
    }
    // M月d日: up to 30 days back stays this year, older dates are next year's.
    if (ctx.yue && (ctx.ri || ctx.hao)) {
        if (const auto m = p.monthDay.firstMatch(text)) {
            const auto mo = parseInteger(group(text, *m, 1));
            const auto d = parseInteger(group(text, *m, 2));
            if (mo && d && monthInRange(*mo) && dayInRange(*d)) {
                int year = now.year;
                const Instant withThisYear = cal.makeDate(year, static_cast<int>(*mo), static_cast<int>(*d));
                if (withThisYear < cal.makeDate(now.year, now.month, now.day) &&
                    withThisYear < cal.addDays(ctx.ref, -30)) {
                    ++year;
                }
                return found(year, *mo, *d, *m);
            }
        }
    }
    // 下个月5号, 本月20日
    if (ctx.yue && (ctx.ri || ctx.hao)) {
        if (const auto m = p.relativeMonthDay.firstMatch(text)) {
            const auto d = parseInteger(group(text, *m, 2));
            if (d && dayInRange(*d)) {
                const bool next = group(text, *m, 1).find(u'下') != std::u16string_view::npos;
                const DateComponents month = next ? cal.components(cal.addMonths(ctx.ref, 1)) : now;
                return found(month.year, month.month, *d, *m);
            }
        }
    }
    // 12号: this month, or next month when the day has passed.
    if (ctx.hao) {
        if (const auto m = p.dayOfMonth.firstMatch(text)) {
            const auto d = parseInteger(group(text, *m, 1));
            if (d && dayInRange(*d)) {
                // Before today in this month: the same day next month (rolling over as built).
                const bool passed = *d < now.day;
                return found(now.year, now.month + (passed ? 1 : 0), *d, *m);
            }
        }
    }
    return std::nullopt;
}

std::optional<Day> matchRelativeDay(const Context& ctx)
{
    // Table order decides, not the position in the text. The day words are Chinese (unchanged by
    // lower-casing) or ASCII, so an ASCII case-insensitive test equals a test on the lower-cased
    // text.
    const std::u16string_view v = view(ctx.text);
    // 「the day after tomorrow」 holds "tomorrow", but is the day after it.
    if (containsAsciiNoCase(v, u"day after tomorrow")) {
        static const Regex dayAfter = Regex::fixed("(?:the\\s+)?day\\s+after\\s+tomorrow", Regex::caseInsensitive);
        if (const auto m = dayAfter.firstMatch(ctx.text)) {
            return ctx.plusDays(2, whole(ctx.text, *m));
        }
    }
    for (const auto& [word, offset] : words::kDayWords) {
        const bool ascii = word[0] < 0x80;
        const bool hit = ascii ? containsAsciiNoCase(v, word) : v.find(word) != std::u16string_view::npos;
        if (hit) {
            return ctx.plusDays(offset, ustr(word));
        }
    }
    return std::nullopt;
}

std::optional<Day> matchChineseWeekday(const Context& ctx)
{
    const icu::UnicodeString& text = ctx.text;
    if (!ctx.week) {
        return std::nullopt;
    }
    const auto m = patterns().weekday.firstMatch(text);
    if (!m) {
        return std::nullopt;
    }
    const char16_t dayChar = group(text, *m, 2).at(0);
    static constexpr std::u16string_view kDays = u"一二三四五六日";
    int target = 0;
    if (dayChar >= u'1' && dayChar <= u'7') {
        target = dayChar - u'0';
    } else if (dayChar == u'天') {
        target = 7;
    } else {
        target = static_cast<int>(kDays.find(dayChar)) + 1;
    }
    const int weekday = ctx.now.weekday;
    const int today = weekday == 1 ? 7 : weekday - 1;
    int d = target - today;
    const std::u16string_view prefix = group(text, *m, 1);
    // 「上周五」 is last week's Friday (马上 is "at once", not "last").
    const std::u16string_view before = view(text).substr(0, static_cast<std::size_t>(m->range().start));
    int lastWeeks = 0;
    if (prefix.empty() && before.ends_with(u"上") && !before.ends_with(u"马上")) {
        lastWeeks = before.ends_with(u"上上") ? 2 : 1;
    }
    if (lastWeeks > 0) {
        icu::UnicodeString matched(text, m->range().start - lastWeeks, m->range().length + lastWeeks);
        return ctx.plusDays(d - 7 * lastWeeks, std::move(matched));
    }
    if (prefix == u"下下") {
        d += 14;
    } else if (prefix == u"下" || (prefix.empty() && d < 0)) {
        d += 7;
    }
    return ctx.plusDays(d, whole(text, *m));
}

// ---- days the rules above do not read ---------------------------------------------------------

// A Chinese year written digit by digit (「二〇二六」), or Arabic digits.
std::optional<int> yearNumber(std::u16string_view s)
{
    if (const auto n = parseInteger(s)) {
        return static_cast<int>(*n);
    }
    int year = 0;
    for (const char16_t c : s) {
        const auto d = parseChineseOrArabicInt(std::u16string_view(&c, 1));
        if (!d || *d > 9) {
            return std::nullopt;
        }
        year = year * 10 + static_cast<int>(*d);
    }
    return year;
}

// The last day of the month `months` after the reference month.
Day lastDayOfMonth(const Context& ctx, int months, icu::UnicodeString matched)
{
    // Day 0 of the following month rolls back to the last day of this one.
    return Day{ctx.now.year, ctx.now.month + months + 1, 0, std::move(matched)};
}

std::optional<Day> matchMoreDays(const Context& ctx)
{
    const icu::UnicodeString& text = ctx.text;
    const Patterns& p = patterns();
    const DateComponents& now = ctx.now;
    const auto number = [&](const RegexMatch& m, std::size_t g) { return parseChineseOrArabicInt(group(text, m, g)); };

    if (ctx.yue) {
        // 「二〇二六年一月三日」, 「2026年十二月二十五日」
        if (ctx.nian) {
            if (const auto m = p.numeralFullDate.firstMatch(text)) {
                const auto y = yearNumber(group(text, *m, 1));
                const auto mo = number(*m, 2);
                const auto d = number(*m, 3);
                if (y && mo && d && monthInRange(*mo) && dayInRange(*d)) {
                    return Day{*y, static_cast<int>(*mo), static_cast<int>(*d), whole(text, *m)};
                }
            }
        }
        if (ctx.ri || ctx.hao) {
            // 「十二月二十五日」: up to 30 days back stays this year, as with digits.
            if (const auto m = p.numeralMonthDay.firstMatch(text)) {
                const auto mo = number(*m, 1);
                const auto d = number(*m, 2);
                if (mo && d && monthInRange(*mo) && dayInRange(*d)) {
                    int year = now.year;
                    const Instant withThisYear = ctx.cal.makeDate(year, static_cast<int>(*mo), static_cast<int>(*d));
                    if (withThisYear < ctx.cal.makeDate(now.year, now.month, now.day) &&
                        withThisYear < ctx.cal.addDays(ctx.ref, -30)) {
                        ++year;
                    }
                    return Day{year, static_cast<int>(*mo), static_cast<int>(*d), whole(text, *m)};
                }
            }
            // 「下个月十五号」, 「上个月3号」
            if (const auto m = p.otherMonthDay.firstMatch(text)) {
                const auto d = number(*m, 2);
                if (d && dayInRange(*d)) {
                    const std::u16string_view which = group(text, *m, 1);
                    const int months = which.starts_with(u"上上") ? -2
                                       : which.starts_with(u"上") ? -1
                                       : which.starts_with(u"下") ? 1
                                                                  : 0;
                    return Day{now.year, now.month + months, static_cast<int>(*d), whole(text, *m)};
                }
            }
        }
    }
    // 「2026.1.3」, 「2026/1/3」, 「2026-1-3」 written against other text
    if (contains(text, u"19") || contains(text, u"20")) {
        if (const auto m = p.yearDottedDate.firstMatch(text)) {
            const auto y = parseInteger(group(text, *m, 1));
            const auto mo = parseInteger(group(text, *m, 3));
            const auto d = parseInteger(group(text, *m, 4));
            if (y && mo && d && monthInRange(*mo) && dayInRange(*d)) {
                return Day{static_cast<int>(*y), static_cast<int>(*mo), static_cast<int>(*d), whole(text, *m)};
            }
        }
    }
    // 「周末」 is the Saturday of this week (today on a Sunday); 下/上 shift it by a week.
    if (contains(text, u'末')) {
        if (const auto m = p.weekend.firstMatch(text)) {
            const int today = now.weekday == 1 ? 7 : now.weekday - 1;
            int d = std::max(0, 6 - today);
            const std::u16string_view which = group(text, *m, 1);
            if (which == u"下") {
                d = 6 - today + 7;
            } else if (which == u"上") {
                d = 6 - today - 7;
            }
            return ctx.plusDays(d, whole(text, *m));
        }
    }
    // 「月初」 the 1st, 「月中」 the 15th, 「月底/月末」 the last day: of this month, or of the next
    // month once that day has passed; 本月 and 下个月 say which.
    if (ctx.yue) {
        if (const auto m = p.monthPart.firstMatch(text)) {
            const std::u16string_view which = group(text, *m, 1);
            const std::u16string_view part = group(text, *m, 2);
            const bool next = which.starts_with(u"下");
            const bool explicitMonth = !which.empty();
            if (part == u"底" || part == u"末") {
                return lastDayOfMonth(ctx, next ? 1 : 0, whole(text, *m));
            }
            const int day = part == u"初" ? 1 : 15;
            const bool passed = !explicitMonth && now.day > day;
            return Day{now.year, now.month + (next || passed ? 1 : 0), day, whole(text, *m)};
        }
    }
    return std::nullopt;
}

// ---- clock times --------------------------------------------------------------------------------

int adjustHourForPeriod(int hour, std::u16string_view period)
{
    if (period == u"下午" || period == u"傍晚" || period == u"晚上" || period == u"晚间") {
        return hour >= 1 && hour <= 11 ? hour + 12 : hour;
    }
    if (period == u"中午") {
        return hour >= 1 && hour <= 3 ? hour + 12 : hour;
    }
    if (period == u"凌晨") {
        return hour == 12 ? 0 : hour;
    }
    return hour;
}

// 今晚/明晚 right before the clock (spaces aside) says evening, like 晚上 does.
bool afterEveningDayWord(const icu::UnicodeString& text, int32_t clockStart)
{
    int32_t i = clockStart;
    while (i > 0 && u_hasBinaryProperty(text.charAt(i - 1), UCHAR_WHITE_SPACE)) {
        --i;
    }
    if (i < 2) {
        return false;
    }
    const std::u16string_view before = view(text).substr(static_cast<std::size_t>(i - 2), 2);
    return before == u"今晚" || before == u"明晚";
}

// An evening hour: 今晚8点 is 20:00, 晚上12点 is midnight at the end of that day.
int eveningHour(int hour)
{
    if (hour >= 1 && hour <= 11) {
        return hour + 12;
    }
    return hour == 12 ? 24 : hour;
}

// A day named right before a clock (spaces aside): 「明天两点」, 「周五三点」, 「3号两点」.
bool dayWordBefore(const icu::UnicodeString& text, int32_t start)
{
    std::u16string_view before = view(text).substr(0, static_cast<std::size_t>(start));
    while (!before.empty() && u_hasBinaryProperty(before.back(), UCHAR_WHITE_SPACE)) {
        before.remove_suffix(1);
    }
    if (before.empty()) {
        return false;
    }
    for (const auto& [word, offset] : words::kDayWords) {
        if (word[0] >= 0x80 && before.ends_with(word)) {
            return true;
        }
    }
    if (before.back() == u'号' || before.back() == u'日') {
        return true;
    }
    if (before.size() >= 2) {
        const char16_t a = before[before.size() - 2];
        const char16_t b = before.back();
        return (a == u'周' || a == u'期' || a == u'拜') &&
               std::u16string_view(u"一二三四五六日天1234567").find(b) != std::u16string_view::npos;
    }
    return false;
}

// 「两点建议」, 「三点意见」: a numeral before 点 that counts things, with no period, day or clock word
// next to it. 「快一点完成」: 一点 as "a little".
bool countOrDegreeNotClock(const icu::UnicodeString& text, const RegexMatch& m)
{
    const std::u16string_view v = view(text);
    const std::u16string_view matched =
        v.substr(static_cast<std::size_t>(m.range().start), static_cast<std::size_t>(m.range().length));
    if (m.matched(1) || m.matched(3) || matched.ends_with(u"分")) {
        return false;
    }
    const auto start = static_cast<std::size_t>(m.groups[2].start);
    if (group(text, m, 2) == u"一" && start > 0 &&
        std::u16string_view(u"快慢早晚多少好大小轻重").find(v[start - 1]) != std::u16string_view::npos) {
        return true;
    }
    if (dayWordBefore(text, m.range().start)) {
        return false;
    }
    const std::u16string_view after = v.substr(static_cast<std::size_t>(m.range().end()));
    for (const auto noun : words::kCountNouns) {
        if (after.starts_with(noun)) {
            return true;
        }
    }
    return false;
}

// 晚 or 早 alone right before a clock stands for 晚上 or 早上 (「晚7点」, 「早8点」); 今晚/明晚/今早/明早
// are day words and handled as such.
std::optional<bool> loneEveningOrMorning(const icu::UnicodeString& text, int32_t start)
{
    if (start < 1) {
        return std::nullopt;
    }
    const char16_t c = text.charAt(start - 1);
    const char16_t before = start >= 2 ? text.charAt(start - 2) : u' ';
    if (c == u'晚' && before != u'今' && before != u'明' && before != u'最') {
        return true;
    }
    if (c == u'早' && before != u'今' && before != u'明' && before != u'提' && before != u'趁') {
        return false;
    }
    return std::nullopt;
}

std::optional<ClockMatch> matchClockTime(const Context& ctx)
{
    const icu::UnicodeString& text = ctx.text;
    const std::u16string_view v = view(text);
    const Patterns& p = patterns();

    if (ctx.dian) {
        if (const auto m = p.clockChinese.firstMatch(text); m && !countOrDegreeNotClock(text, *m)) {
            const auto hour = parseChineseOrArabicInt(group(text, *m, 2));
            if (!hour || *hour < 0 || *hour > 23) {
                return std::nullopt; // 「25点」 is no clock time, and stops the search
            }
            const std::u16string_view minuteText = group(text, *m, 3);
            int32_t start = m->range().start;
            int32_t end = m->range().end();
            int minute = 0;
            if (minuteText == u"半") {
                minute = 30;
            } else if (minuteText == u"一刻") {
                minute = 15;
            } else if (minuteText == u"三刻") {
                minute = 45;
            } else if (!minuteText.empty() && minuteText != u"整") {
                const auto n = parseChineseOrArabicInt(minuteText);
                minute = n && *n <= 59 ? static_cast<int>(*n) : 0;
            } else if (minuteText.empty() && text.charAt(end - 1) != u'分' && end + 1 < text.length() &&
                       (text.charAt(end) == u'零' || text.charAt(end) == u'〇')) {
                // 「七点零八分」: minutes written with 零
                const char16_t digit = text.charAt(end + 1);
                if (const auto n = parseChineseOrArabicInt(std::u16string_view(&digit, 1)); n && *n >= 1 && *n <= 9) {
                    minute = static_cast<int>(*n);
                    end += 2;
                    if (end < text.length() && text.charAt(end) == u'分') {
                        ++end;
                    }
                }
            }
            const std::u16string_view period = group(text, *m, 1);
            int h = adjustHourForPeriod(static_cast<int>(*hour), period);
            if (period.empty() ? afterEveningDayWord(text, m->range().start)
                               : (period == u"晚上" || period == u"晚间") && h == 12) {
                h = eveningHour(h);
            } else if (period.empty()) {
                if (const auto evening = loneEveningOrMorning(text, start)) {
                    h = *evening ? eveningHour(h) : h;
                    --start;
                }
            }
            return ClockMatch{h, minute, icu::UnicodeString(text, start, end - start), start, end};
        }
    }
    if (ctx.colon) {
        if (const auto m = p.clockColon.firstMatch(text)) {
            const auto hour = parseInteger(group(text, *m, 2));
            const auto minute = parseInteger(group(text, *m, 3));
            if (hour && minute && *hour >= 0 && *hour <= 23 && *minute >= 0 && *minute <= 59) {
                const std::u16string_view marker = group(text, *m, 4);
                const bool pm = marker.size() == 2 && (marker[0] == u'p' || marker[0] == u'P');
                const bool am = marker.size() == 2 && !pm;
                int h = static_cast<int>(*hour);
                const std::u16string_view period = group(text, *m, 1);
                if (pm && h < 12) {
                    h += 12;
                } else if (am && h == 12) {
                    h = 0;
                } else {
                    h = adjustHourForPeriod(h, period);
                    if (marker.empty() &&
                        (period.empty() ? afterEveningDayWord(text, m->range().start) : period == u"晚上" && h == 12)) {
                        h = eveningHour(h);
                    } else if (marker.empty() && period.empty()) {
                        if (const auto evening = loneEveningOrMorning(text, m->range().start)) {
                            h = *evening ? eveningHour(h) : h;
                            const int32_t start = m->range().start - 1;
                            return ClockMatch{h,
                                              static_cast<int>(*minute),
                                              icu::UnicodeString(text, start, m->range().end() - start),
                                              start,
                                              m->range().end()};
                        }
                    }
                }
                return ClockMatch{h, static_cast<int>(*minute), whole(text, *m), m->range().start, m->range().end()};
            }
        }
    }
    if (hasMeridiemLetters(v)) {
        if (const auto m = p.clockMeridiem.firstMatch(text)) {
            const auto hour = parseInteger(group(text, *m, 1));
            if (!hour || *hour < 1 || *hour > 12) {
                return std::nullopt;
            }
            const std::u16string_view marker = group(text, *m, 2);
            const bool pm = marker[0] == u'p' || marker[0] == u'P';
            int h = static_cast<int>(*hour);
            h = pm ? (h == 12 ? 12 : h + 12) : (h == 12 ? 0 : h);
            return ClockMatch{h, 0, whole(text, *m), m->range().start, m->range().end()};
        }
    }
    // 「零点」: midnight at the start of the day, or at its end after an evening word.
    if (ctx.dian && (contains(text, u'零') || contains(text, u'〇'))) {
        if (const auto m = p.zeroClock.firstMatch(text)) {
            const std::u16string_view period = group(text, *m, 1);
            const bool evening = period == u"晚上" || period == u"晚间" ||
                                 (period.empty() && afterEveningDayWord(text, m->range().start));
            return ClockMatch{evening ? 24 : 0, 0, whole(text, *m), m->range().start, m->range().end()};
        }
    }
    return std::nullopt;
}

std::optional<int> periodHour(const icu::UnicodeString& text)
{
    for (const auto& [word, hour] : words::kPeriodHours) {
        if (contains(text, word)) {
            return hour;
        }
    }
    return std::nullopt;
}

Instant build(const Calendar& cal, Instant day, int hour, int minute)
{
    const DateComponents c = cal.components(day);
    return cal.makeDate(c.year, c.month, c.day, hour, minute);
}

// Between an English day expression and a clock nothing but spaces and "at", "@", "," or "on":
// one expression in the text, to be cut out whole.
bool onlyConnectors(const icu::UnicodeString& text, int32_t from, int32_t to)
{
    static const Regex connectors = Regex::fixed("^(?:\\s|,|@|\\bat\\b|\\bon\\b)*$", Regex::caseInsensitive);
    return from <= to && connectors.matches(icu::UnicodeString(text, from, to - from));
}

std::optional<DateMatch> detectorFallback(const Context& ctx, int defaultHour)
{
    const icu::UnicodeString& text = ctx.text;
    if (!hasAsciiLetterRun(view(text), 3)) {
        return std::nullopt;
    }
    const auto found = detectEnglishDate(text, ctx.ref, defaultHour, ctx.cal, &ctx.now);
    if (!found) {
        return std::nullopt;
    }
    icu::UnicodeString piece(text, found->start, found->length);
    // A period of the day or a count of minutes or hours names a time too, as in Chinese.
    const bool hasTime = found->timeFromWords || contains(piece, u':') || contains(text::toLower(piece), u"am") ||
                         contains(text::toLower(piece), u"pm");
    return DateMatch{found->date, hasTime, std::move(piece)};
}

} // namespace

std::optional<long long> parseChineseOrArabicInt(std::u16string_view s)
{
    if (const auto n = parseInteger(s)) {
        return n;
    }
    if (s.empty()) {
        return std::nullopt;
    }
    const auto digit = [](char16_t c) -> std::optional<int> {
        for (const auto& [ch, value] : words::kChineseDigits) {
            if (ch == c) {
                return value;
            }
        }
        return std::nullopt;
    };
    // Characters: the Chinese digits are single UTF-16 units; anything else only has to count
    // as "not a digit", so splitting by code point is enough.
    const icu::UnicodeString u = ustr(s);
    std::vector<UChar32> chars;
    for (int32_t i = 0; i < u.length(); i = u.moveIndex32(i, 1)) {
        chars.push_back(u.char32At(i));
    }
    if (chars.size() == 1 && chars[0] == U'十') {
        return 10;
    }
    for (std::size_t p = 0; p < chars.size(); ++p) {
        if (chars[p] != U'十') {
            continue;
        }
        const auto valueOf = [&](UChar32 c) { return c <= 0xFFFF ? digit(static_cast<char16_t>(c)).value_or(0) : 0; };
        const int tens = p == 0 ? 1 : valueOf(chars[0]);
        const int units = p + 1 < chars.size() ? valueOf(chars[p + 1]) : 0;
        return tens * 10 + units;
    }
    if (chars.size() == 1 && chars[0] <= 0xFFFF) {
        if (const auto d = digit(static_cast<char16_t>(chars[0]))) {
            return *d;
        }
    }
    return std::nullopt;
}

std::optional<DateMatch> extractDate(
    const icu::UnicodeString& text, Instant ref, int defaultHour, const Calendar& cal, const DateComponents* today)
{
    const Context ctx(text, ref, cal, today);
    std::optional<ClockMatch> clock;
    bool clockSearched = false;
    const auto findClock = [&] {
        if (!clockSearched) {
            clock = matchClockTime(ctx);
            clockSearched = true;
        }
        return clock;
    };

    auto duration = matchRelativeDuration(ctx);
    if (!duration) {
        duration = matchMoreDurations(ctx);
    }
    if (duration) {
        // 「3天后下午2点」: a day count with a clock or a period word names that day at that time.
        if (duration->unit == Unit::days) {
            if (const auto c = findClock()) {
                icu::UnicodeString matched = *duration->result.matched;
                matched.append(c->matched);
                return DateMatch{build(cal, duration->result.date, c->hour, c->minute), true, matched};
            }
            if (const auto h = periodHour(text)) {
                return DateMatch{build(cal, duration->result.date, *h, 0), true, duration->result.matched};
            }
        }
        return duration->result;
    }

    std::optional<Day> day = matchExplicitDate(ctx);
    if (!day) {
        day = matchRelativeDay(ctx);
    }
    if (!day) {
        day = matchChineseWeekday(ctx);
    }
    if (!day) {
        day = matchMoreDays(ctx);
    }

    if (const auto c = findClock()) {
        if (!day) {
            // "Dinner next Friday at 7pm": an English day expression is the base day of the clock.
            if (hasAsciiLetterRun(view(text), 3)) {
                if (const auto en = detectEnglishDate(text, ref, defaultHour, cal, &ctx.now); en && en->hasDay) {
                    const int32_t enEnd = en->start + en->length;
                    icu::UnicodeString matched;
                    if (en->start <= c->start && enEnd >= c->end) {
                        matched = icu::UnicodeString(text, en->start, en->length);
                    } else if (enEnd <= c->start && onlyConnectors(text, enEnd, c->start)) {
                        matched = icu::UnicodeString(text, en->start, c->end - en->start);
                    } else if (c->end <= en->start && onlyConnectors(text, c->end, en->start)) {
                        matched = icu::UnicodeString(text, c->start, enEnd - c->start);
                    } else {
                        matched = icu::UnicodeString(text, en->start, en->length);
                        matched.append(c->matched);
                    }
                    return DateMatch{build(cal, en->date, c->hour, c->minute), true, matched};
                }
            }
            Instant at = ctx.at(ctx.plusDays(0, {}), c->hour, c->minute);
            if (at < ref) {
                at = ctx.at(ctx.plusDays(1, {}), c->hour, c->minute);
            }
            return DateMatch{at, true, c->matched};
        }
        icu::UnicodeString matched = day->matched;
        matched.append(c->matched);
        return DateMatch{ctx.at(*day, c->hour, c->minute), true, matched};
    }

    if (!day) {
        return detectorFallback(ctx, defaultHour);
    }
    if (const auto h = periodHour(text)) {
        return DateMatch{ctx.at(*day, *h, 0), true, day->matched};
    }
    // "tomorrow morning": English periods of the day, like the Chinese ones; the period word is
    // cut out of the title with the day.
    if (hasAsciiLetterRun(view(text), 5)) {
        if (const auto m = patterns().englishPeriod.firstMatch(text)) {
            const std::u16string_view word = group(text, *m, 1);
            const int hour = containsAsciiNoCase(word, u"morning")     ? 9
                             : containsAsciiNoCase(word, u"afternoon") ? 15
                                                                       : 20;
            icu::UnicodeString matched = day->matched;
            const icu::UnicodeString lowered = text::toLower(text);
            const int32_t dayAt = lowered.length() == text.length() ? lowered.indexOf(text::toLower(day->matched))
                                                                    : text.indexOf(day->matched);
            const int32_t dayEnd = dayAt + day->matched.length();
            if (dayAt >= 0 && dayEnd <= m->range().start && onlyConnectors(text, dayEnd, m->range().start)) {
                matched = icu::UnicodeString(text, dayAt, m->range().end() - dayAt);
            } else {
                matched.append(whole(text, *m));
            }
            return DateMatch{ctx.at(*day, hour, 0), true, matched};
        }
    }
    return DateMatch{ctx.at(*day, defaultHour, 0), false, day->matched};
}

} // namespace tavrix::parser

namespace tavrix {

std::optional<ParsedDateResult> LocalReminderParser::extractDate(std::string_view text,
                                                                 Instant referenceDate,
                                                                 int defaultHour,
                                                                 const Calendar& calendar)
{
    const auto m = parser::extractDate(text::toUnicode(text), referenceDate, defaultHour, calendar);
    if (!m) {
        return std::nullopt;
    }
    ParsedDateResult r{m->date, m->hasTime, std::nullopt};
    if (m->matched) {
        r.matchedSubstring = text::toUtf8(*m->matched);
    }
    return r;
}

std::optional<ParsedDateResult>
LocalReminderParser::extractDate(std::string_view text, Instant referenceDate, int defaultHour)
{
    return extractDate(text, referenceDate, defaultHour, Calendar::current());
}

std::optional<long long> LocalReminderParser::parseChineseOrArabicInt(std::string_view text)
{
    const icu::UnicodeString u = text::toUnicode(text);
    return parser::parseChineseOrArabicInt(parser::view(u));
}

} // namespace tavrix
