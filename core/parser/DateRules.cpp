#include "core/parser/DateRules.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <string>

#include <unicode/uchar.h>

#include "core/parser/DateExpressions.h"
#include "core/parser/EnglishDateDetector.h"
#include "core/parser/ParserSupport.h"
#include "core/parser/ParserWords.h"
#include "core/text/Regex.h"
#include "core/text/Text.h"

namespace tavrix::parser {

namespace {

using text::Regex;
using text::RegexMatch;

// Every pattern is compiled once. Before a pattern runs, a cheap test for the characters it
// cannot match without skips it; most calls run only a few patterns.
struct Patterns
{
    const Regex durationMinutesZh =
        Regex::fixed("(?<![\\d.])(\\d+|[一二两三四五六七八九十]+)\\s*分钟[之以]?后", Regex::caseInsensitive);
    const Regex durationHoursZh = Regex::fixed(
        "(?<![\\d.])(\\d+|[一二两三四五六七八九十]+)\\s*个?(?:小时|钟头)[之以]?后", Regex::caseInsensitive);
    const Regex durationDaysZh =
        Regex::fixed("(?<![\\d.月零〇一二两三四五六七八九十])(\\d+|[一二两三四五六七八九十]+)\\s*[天日][之以]?后",
                     Regex::caseInsensitive);
    const Regex durationMinutesEn = Regex::fixed("in\\s+(\\d+)\\s*min(?:ute)?s?", Regex::caseInsensitive);
    const Regex durationHoursEn = Regex::fixed("in\\s+(\\d+)\\s*hours?", Regex::caseInsensitive);
    const Regex durationDaysEn = Regex::fixed("in\\s+(\\d+)\\s*days?", Regex::caseInsensitive);

    // The year is a whole number: 「40000年」 is no year 0000.
    const Regex fullDate =
        Regex::fixed("(?<![\\d零〇一二三四五六七八九])(\\d{4})\\s*年\\s*(\\d{1,2})\\s*月\\s*(\\d{1,2})\\s*[日号]?");
    const Regex isoDate = Regex::fixed("\\b(20\\d{2})[-/](\\d{1,2})[-/](\\d{1,2})\\b");
    const Regex monthDay = Regex::fixed("(\\d{1,2})\\s*月\\s*(\\d{1,2})\\s*[日号]");
    const Regex relativeMonthDay = Regex::fixed("(下个?月|本月|这个?月)\\s*(\\d{1,2})\\s*[日号]");
    const Regex dayOfMonth = Regex::fixed("(?<![0-9月])(\\d{1,2})号");
    // 「十八号」: a day of the month in Chinese numerals.
    const Regex numeralDayOfMonth = Regex::fixed("(?<![0-9零〇一二三四五六七八九十月])([一二三四五六七八九十]{1,3})号");
    // 「7/15」: month first (a first number above 12 can only be the day: 「15/7」).
    const Regex slashDate = Regex::fixed("(?<![\\d/.:\\p{Latin}])(\\d{1,2})/(\\d{1,2})(?![\\d/%]|\\.\\d)");
    // 「6月初」「9月底」「11月中旬」: a part of a named month.
    const Regex namedMonthPart = Regex::fixed("(?<![\\d零〇一二三四五六七八九十])(\\d{1,2}|[一二三四五六七八九十]{1,3})"
                                              "\\s*月\\s*(初|上旬|中旬|下旬|中|底|末)");
    // 「三周后的周四」「下周的周二」「下周周五」: a weekday of a week named by its offset.
    const Regex weekOfWeekday =
        Regex::fixed("(?:(\\d+|[一二两三四五六七八九十]+)\\s*个?(?:周|星期|礼拜)[之以]?后|(上上|上|下下|下|这|本)个?"
                     "(?:周|星期|礼拜))的?\\s*(?:周|星期|礼拜)([一二三四五六日天1-7])");
    // 「差五分八点」「差一刻九点」: minutes before the hour.
    const Regex clockBefore = Regex::fixed(
        "(凌晨|早上|早晨|上午|中午|下午|傍晚|晚上|晚间)?\\s*差\\s*(一刻|\\d{1,2}|[一二三四五六七八九十]{1,3})"
        "\\s*分?(?:钟)?\\s*(\\d{1,2}|[一二两三四五六七八九十]{1,3})\\s*[点时]");
    // 「半个钟头后」「半个小时之后」
    const Regex halfHourLater = Regex::fixed("半个?(?:小时|钟头)[之以]?后");

    // 「下个周五」 as 「下个星期五」: 个 only after 下/这/本.
    const Regex weekday = Regex::fixed("(下下|下|这|本)?(?:(?<=[下这本])个)?(?:周|星期|礼拜)([一二三四五六日天1-7])");

    const Regex clockChinese =
        Regex::fixed("(凌晨|早上|早晨|上午|中午|下午|傍晚|晚上|晚间|半夜|夜里|深夜)?\\s*(\\d{1,2}|["
                     "一二两三四五六七八九十]{1,3})\\s*[点时]\\s*(半|一刻|三刻|"
                     "整|\\d{1,2}|[一二三四五六七八九十]{1,3})?\\s*分?");
    // A word boundary next to a digit means "not next to another digit or Latin letter": ICU sees
    // none between a digit and a Han character, so 「10:30和」 would never read as a clock.
    // am/pm also with dots ("10 p.m.", "7:30 a.m").
    const Regex clockColon =
        Regex::fixed("(凌晨|早上|上午|中午|下午|傍晚|晚上)?\\s*(?<![\\d\\p{Latin}])(\\d{1,2})[:：](\\d{2})\\s*"
                     "(am|pm|[ap]\\.m\\.?)?(?:\\b|(?<=[\\dA-Za-z.])(?![\\d\\p{Latin}]))",
                     Regex::caseInsensitive);
    const Regex clockMeridiem = Regex::fixed(
        "(?<![\\d\\p{Latin}])(\\d{1,2})\\s*(am|pm|[ap]\\.m\\.?)(?![\\d\\p{Latin}])", Regex::caseInsensitive);
    // "quarter past 10", "half past nine", "ten to five pm", "ten o'clock": the minutes before or
    // after an hour, or an hour with o'clock. A count between "from" or "between" and "to" is a
    // range ("from ten to five"), and digits before "to" only with "minutes" ("2 to 3 days").
    const Regex englishClockWords = Regex::fixed(
        "(?<![\\p{Latin}\\d])(?<!from\\s)(?<!between\\s)(?:(quarter|half|(?:five|ten|twenty|twenty[- "
        "]five)(?:\\s+min(?:ute)?s)?|\\d{1,2}\\s*min(?:ute)?s?)"
        "\\s+(past|after|to|before|till)\\s+(\\d{1,2}|one|two|three|four|five|six|seven|eight|nine|ten|eleven|twelve|"
        "noon|midnight)"
        "(?:\\s*o['’]clock)?|(\\d{1,2}|one|two|three|four|five|six|seven|eight|nine|ten|eleven|twelve)\\s*o['’]clock)"
        "(?:\\s*(am|pm|[ap]\\.m\\.?)(?![\\p{Latin}]))?(?![\\p{Latin}\\d])",
        Regex::caseInsensitive);

    // Everyday expressions the rules above do not read; each runs only when those found nothing.
    const Regex weeksLater = Regex::fixed("(\\d+|[一二两三四五六七八九十]+)\\s*个?(?:周|星期|礼拜)[之以]?后");
    const Regex monthsLater = Regex::fixed("(\\d+|[一二两三四五六七八九十]+|半)\\s*个月[之以]?后");
    const Regex quartersLater = Regex::fixed("(\\d+|[一二两三四五六七八九十]+)\\s*刻钟[之以]?后");
    const Regex hourAndHalfLater = Regex::fixed("(\\d+|[一二两三四五六七八九十]+)\\s*个半(?:小时|钟头)[之以]?后");
    const Regex afterWaiting =
        Regex::fixed("(?<![超经越不通度错略跳])过\\s*(\\d+|[一二两三四五六七八九十]+|半|几)\\s*(分钟|个?小时|天)");
    // 「三日内」「一周之内」「两个月内」「半年内」: the end of the span.
    const Regex within = Regex::fixed("(?<![\\d.月零〇一二两三四五六七八九十])(\\d+|[一二两三四五六七八九十]+|半)\\s*"
                                      "(分钟|个?小时|个?钟头|天|日|个?(?:周|星期|礼拜)|个月|年)(?:之内|以内|内)");
    // 「1.5小时后」
    const Regex decimalHoursLater = Regex::fixed("(?<![\\d.])(\\d{1,2}\\.\\d)\\s*个?(?:小时|钟头)[之以]?后");
    // 「3天前」「两小时前」「一个月前」: counted back from now.
    const Regex ago = Regex::fixed("(?<![\\d.月零〇一二两三四五六七八九十])(\\d+|[一二两三四五六七八九十]+|半)\\s*"
                                   "(分钟|个?小时|个?钟头|天|日|个?(?:周|星期|礼拜)|个月|年)[之以]?前");
    // 「本周内」「这个月之内」「今年内」「年底」「明年年底」「2026年底」: the last day of that week, month or year.
    const Regex spanEnd =
        Regex::fixed("(?:(本|这个?)(周|星期|礼拜|月)|(今年))(?:之内|以内|内)|(?<![\\d零〇一二三四五六七八九十])"
                     "((?:19|20)\\d{2}|今|明)?年\\s*年?(?:底|末)");
    // 「下午3点到5点」「下午3-5点」「3到5点」: a range of hours starts at the first.
    const Regex clockRange = Regex::fixed(
        "(凌晨|早上|早晨|上午|中午|下午|傍晚|晚上|晚间)?\\s*(?<![周期拜月年号日第\\d零〇一二两三四五六七八九十.:/])"
        "(\\d{1,2}|[一二两三四五六七八九十]{1,3})\\s*[点时]?\\s*"
        "(?:-|–|—|~|～|到|至)\\s*(?:凌晨|早上|早晨|上午|中午|下午|傍晚|晚上|晚间)?\\s*(\\d{1,2}|["
        "一二两三四五六七八九十]{1,3})"
        "\\s*[点时]");

    const Regex numeralFullDate = Regex::fixed(
        "(?<![\\d零〇一二三四五六七八九])([零〇一二三四五六七八九]{4}|\\d{4})\\s*年"
        "\\s*(\\d{1,2}|[一二三四五六七八九十]{1,3})\\s*月\\s*(\\d{1,2}|[一二三四五六七八九十]{1,3})\\s*[日号]?");
    const Regex numeralMonthDay =
        Regex::fixed("(?<![\\d零〇一二三四五六七八九十])(\\d{1,2}|[一二三四五六七八九十]{1,3})\\s*月"
                     "\\s*(\\d{1,2}|[一二三四五六七八九十]{1,3})\\s*[日号]");
    const Regex otherMonthDay =
        Regex::fixed("(上上个?月|上个?月|下个?月|本月|这个?月)\\s*(\\d{1,2}|[一二三四五六七八九十]{1,3})\\s*[日号]");
    const Regex yearDottedDate =
        Regex::fixed("(?<![\\d\\p{Latin}.])((?:19|20)\\d{2})([./-])(\\d{1,2})\\2(\\d{1,2})(?![\\d\\p{Latin}]|\\.\\d)");
    const Regex weekend = Regex::fixed("(上|下|这|本)?个?(?:周末|星期末|礼拜末)");
    const Regex monthPart =
        Regex::fixed("(?<![\\d零〇一二三四五六七八九十岁日年风明])(上个?|下个?|本|这个?)?月(初|中|底|末)");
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

Span spanOf(const RegexMatch& m, std::size_t g = 0)
{
    return Span{m.range(g).start, m.range(g).end()};
}

Fix dayFix(CalendarDay day, Span span)
{
    Fix f;
    f.day = day;
    f.span = span;
    return f;
}

bool dayInRange(long long d)
{
    return d >= 1 && d <= 31;
}

bool monthInRange(long long m)
{
    return m >= 1 && m <= 12;
}

// The month brought into 1...12 (a month past 12 is one of the next year).
CalendarDay withMonthInRange(CalendarDay d)
{
    const int months = d.year * 12 + d.month - 1;
    d.year = months >= 0 ? months / 12 : (months - 11) / 12;
    d.month = months - d.year * 12 + 1;
    return d;
}

// The day is on the calendar: 「2月30日」 and "June 31" are no dates (they do not roll over).
bool onCalendar(CalendarDay d)
{
    d = withMonthInRange(d);
    using namespace std::chrono;
    return year_month_day(year(d.year), month(static_cast<unsigned>(d.month)), day(static_cast<unsigned>(d.day))).ok();
}

// A count of 1 to 999 in a group, or nothing.
std::optional<int> countIn(const icu::UnicodeString& text, const RegexMatch& m, std::size_t g)
{
    const auto n = parseChineseOrArabicInt(group(text, m, g));
    if (!n || *n < 1 || *n > 999) {
        return std::nullopt;
    }
    return static_cast<int>(*n);
}

Fix fromNow(Instant at, bool inDays, Span span)
{
    Fix f;
    f.instant = at;
    f.countedInDays = inDays;
    f.span = span;
    return f;
}

std::u16string_view trimSpaces16(std::u16string_view s)
{
    while (!s.empty() && u_hasBinaryProperty(s.front(), UCHAR_WHITE_SPACE)) {
        s.remove_prefix(1);
    }
    while (!s.empty() && u_hasBinaryProperty(s.back(), UCHAR_WHITE_SPACE)) {
        s.remove_suffix(1);
    }
    return s;
}

// The year of a month and day written without one: up to 30 days back stays this year, older
// dates are next year's.
int yearOfMonthDay(const RuleContext& ctx, int month, int day)
{
    // Calendar days, counted without the zone: a day past the month's end rolls over as it does
    // when the instant is built.
    using namespace std::chrono;
    const auto daysOf = [](int y, int m, int d) { return sys_days(year(y) / m / 1) + days(d - 1); };
    const DateComponents& now = ctx.now;
    const auto withThisYear = daysOf(now.year, month, day);
    if (withThisYear <= daysOf(now.year, now.month, now.day) - days(30)) {
        return now.year + 1;
    }
    return now.year;
}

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

// Words after a number with 号 that make it the number of a place, a seat or a thing, not a day.
bool numbersAPlace(const icu::UnicodeString& text, int32_t after)
{
    static constexpr std::array<std::u16string_view, 34> kPlaces{
        u"会议室", u"楼",   u"线", u"厅", u"门", u"口",   u"窗口", u"车位", u"床",   u"包厢",  u"车厢", u"房",
        u"室",     u"馆",   u"院", u"位", u"桌", u"柜",   u"台",   u"站",   u"场",   u"馆",    u"座",   u"选手",
        u"电池",   u"文件", u"机", u"仓", u"库", u"单元", u"栋",   u"别墅", u"码头", u"航站楼"};
    const std::u16string_view rest = view(text).substr(static_cast<std::size_t>(after));
    for (const auto w : kPlaces) {
        if (rest.starts_with(w)) {
            return true;
        }
    }
    return false;
}

// 「7/15 交报告」: a month and a day with a slash, month first; where the first number cannot be a
// month (「15/7」) it is the day. A fraction (「完成了1/3」, 「1/3」 alone) is no date.
std::optional<Fix> slashDate(const RuleContext& ctx)
{
    const icu::UnicodeString& text = ctx.text;
    const auto m = patterns().slashDate.firstMatch(text);
    if (!m) {
        return std::nullopt;
    }
    auto a = parseInteger(group(text, *m, 1));
    auto b = parseInteger(group(text, *m, 2));
    if (!a || !b) {
        return std::nullopt;
    }
    if (*a > 12 && *b <= 12) {
        std::swap(a, b);
    }
    if (!monthInRange(*a) || !dayInRange(*b)) {
        return std::nullopt;
    }
    const std::u16string_view v = view(text);
    const auto start = static_cast<std::size_t>(m->range().start);
    const auto end = static_cast<std::size_t>(m->range().end());
    // Something besides the numbers, and nothing that makes them a share of something.
    if (trimSpaces16(v.substr(0, start)).empty() && trimSpaces16(v.substr(end)).empty()) {
        return std::nullopt;
    }
    static constexpr std::u16string_view kShareBefore = u"了占约的成第共是率(（";
    if (start > 0 && kShareBefore.find(v[start - 1]) != std::u16string_view::npos) {
        return std::nullopt;
    }
    const std::u16string_view after = v.substr(end);
    for (const std::u16string_view w : {u"的", u"份", u"）", u")", u"页", u"个", u"张", u"次"}) {
        if (after.starts_with(w)) {
            return std::nullopt;
        }
    }
    const int month = static_cast<int>(*a);
    const int day = static_cast<int>(*b);
    return dayFix({yearOfMonthDay(ctx, month, day), month, day}, spanOf(*m));
}

} // namespace

RuleContext::RuleContext(
    const icu::UnicodeString& t, Instant r, const Calendar& c, const DateComponents* today, int hour)
    : text(t)
    , ref(r)
    , cal(c)
    , now(today ? *today : c.components(r))
    , defaultHour(hour)
{
    int letters = 0;
    char16_t prev = 0;
    for (const char16_t ch : view(t)) {
        const bool letter = (ch >= u'a' && ch <= u'z') || (ch >= u'A' && ch <= u'Z') || ch == u'\u212A';
        letters = letter ? letters + 1 : 0;
        latin = latin || letters >= 3;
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
        case u'底':
        case u'末':
            yearEnd = yearEnd || prev == u'年';
            break;
        case u'内':
            nei = true;
            break;
        case u'前':
            qian = true;
            break;
        case u'昨':
        case u'凌':
        case u'夜':
        case u'深':
        case u'半':
        case u'午':
            late = true;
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
        prev = ch;
    }
}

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
    // 「夜里11点」「半夜12点」: late in the evening, 12 being midnight (made 24 by the caller).
    if (period == u"夜里" || period == u"深夜" || period == u"半夜") {
        return hour >= 6 && hour <= 11 ? hour + 12 : hour;
    }
    return hour;
}

namespace rules {

// ---- counts from now ----------------------------------------------------------------------------

namespace {

enum class Unit
{
    minutes,
    hours,
    days,
};

std::optional<Fix> basicDuration(const RuleContext& ctx)
{
    const icu::UnicodeString& text = ctx.text;
    const Instant ref = ctx.ref;
    const Calendar& cal = ctx.cal;
    const std::u16string_view v = view(text);
    const bool hasHou = ctx.hou;
    // 「一个半小时后」 is an hour and a half, not half an hour.
    if (hasHou && contains(text, u'半') && !contains(text, u"个半小时") && !contains(text, u"个半钟头")) {
        if (const auto m = patterns().halfHourLater.firstMatch(text)) {
            return fromNow(cal.addMinutes(ref, 30), false, spanOf(*m));
        }
    }
    // "in" with white space and a digit after it ("in 2 hours"), not any "in".
    bool hasIn = false;
    for (std::size_t from = 0; !hasIn;) {
        const std::size_t at = findAsciiNoCase(v.substr(from), u"in");
        if (at == std::u16string_view::npos) {
            break;
        }
        std::size_t i = from + at + 2;
        from = i;
        const std::size_t spaces = i;
        while (i < v.size() && u_hasBinaryProperty(v[i], UCHAR_WHITE_SPACE)) {
            ++i;
        }
        hasIn = i > spaces && i < v.size() && v[i] >= u'0' && v[i] <= u'9';
    }
    if (!hasHou && !hasIn) {
        return std::nullopt;
    }
    const Patterns& p = patterns();
    // Each Chinese pattern ends in its unit, an optional 之/以 and 后, written together.
    const auto unitBeforeHou = [&](std::u16string_view unit) {
        for (std::size_t at = v.find(unit); at != std::u16string_view::npos; at = v.find(unit, at + 1)) {
            const std::u16string_view tail = v.substr(at + unit.size());
            if (tail.starts_with(u"后") || tail.starts_with(u"之后") || tail.starts_with(u"以后")) {
                return true;
            }
        }
        return false;
    };
    const std::pair<const Regex*, Unit> tries[] = {
        {hasHou && unitBeforeHou(u"分钟") ? &p.durationMinutesZh : nullptr, Unit::minutes},
        {hasHou && (unitBeforeHou(u"小时") || unitBeforeHou(u"钟头")) ? &p.durationHoursZh : nullptr, Unit::hours},
        {hasHou && (unitBeforeHou(u"天") || unitBeforeHou(u"日")) ? &p.durationDaysZh : nullptr, Unit::days},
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
        // "in 1 hour 30 minutes", "in 2 hours and a half", "in 1d 4h": counts the English rule adds up.
        if (re == &p.durationMinutesEn || re == &p.durationHoursEn || re == &p.durationDaysEn) {
            std::u16string_view rest = trimSpaces16(v.substr(static_cast<std::size_t>(m->range().end())));
            if (rest.starts_with(u"and ") || rest.starts_with(u", ")) {
                rest = trimSpaces16(rest.substr(rest.find(u' ')));
            }
            if (!rest.empty() && ((rest[0] >= u'0' && rest[0] <= u'9') || rest.starts_with(u"a half"))) {
                continue;
            }
        }
        const auto amount = countIn(text, *m, 1);
        if (!amount) {
            continue;
        }
        Instant at;
        switch (unit) {
        case Unit::minutes:
            at = cal.addMinutes(ref, *amount);
            break;
        case Unit::hours:
            at = cal.addHours(ref, *amount);
            break;
        case Unit::days:
            at = cal.addDays(ref, *amount);
            break;
        }
        return fromNow(at, unit == Unit::days, spanOf(*m));
    }
    return std::nullopt;
}

// 「两周后」「半个月后」「一刻钟后」「一个半小时后」「过10分钟」「半小时内」: weeks and months as calendar
// steps that keep the time of day (like day counts), the rest as minutes from now.
std::optional<Fix> moreDurations(const RuleContext& ctx)
{
    const icu::UnicodeString& text = ctx.text;
    const bool guo = contains(text, u'过');
    const bool nei = contains(text, u'内');
    if (!ctx.hou && !guo && !nei) {
        return std::nullopt;
    }
    const Patterns& p = patterns();
    const Calendar& cal = ctx.cal;
    const auto isHalf = [&](const RegexMatch& m, std::size_t g) { return group(text, m, g) == u"半"; };
    const auto minutesLater = [&](int minutes, const RegexMatch& m) {
        return fromNow(cal.addMinutes(ctx.ref, minutes), false, spanOf(m));
    };
    if (ctx.hou) {
        if (const auto m = p.weeksLater.firstMatch(text); m && countIn(text, *m, 1)) {
            return fromNow(cal.addDays(ctx.ref, *countIn(text, *m, 1) * 7), true, spanOf(*m));
        }
        if (const auto m = p.monthsLater.firstMatch(text)) {
            if (isHalf(*m, 1)) {
                return fromNow(cal.addDays(ctx.ref, 15), true, spanOf(*m));
            }
            if (const auto n = countIn(text, *m, 1)) {
                return fromNow(cal.addMonths(ctx.ref, *n), true, spanOf(*m));
            }
        }
        if (const auto m = p.quartersLater.firstMatch(text); m && countIn(text, *m, 1)) {
            return minutesLater(*countIn(text, *m, 1) * 15, *m);
        }
        if (const auto m = p.hourAndHalfLater.firstMatch(text); m && countIn(text, *m, 1)) {
            return minutesLater(*countIn(text, *m, 1) * 60 + 30, *m);
        }
        if (contains(text, u'.')) {
            if (const auto m = p.decimalHoursLater.firstMatch(text)) {
                const std::u16string_view n = group(text, *m, 1);
                const std::size_t dot = n.find(u'.');
                const auto whole = parseInteger(n.substr(0, dot));
                const int tenths = n[dot + 1] - u'0';
                if (whole) {
                    return minutesLater(static_cast<int>(*whole) * 60 + tenths * 6, *m);
                }
            }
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
        const bool hours =
            unit.find(u'时') != std::u16string_view::npos || unit.find(u"钟头") != std::u16string_view::npos;
        const bool weeks = unit.find_first_of(u"周期拜") != std::u16string_view::npos;
        const bool months = unit == u"个月";
        const bool years = unit == u"年";
        if (isHalf(*m, 1)) {
            if (hours) {
                return minutesLater(30, *m);
            }
            if (months) {
                return fromNow(cal.addDays(ctx.ref, 15), true, spanOf(*m));
            }
            if (years) {
                return fromNow(cal.addMonths(ctx.ref, 6), true, spanOf(*m));
            }
            continue;
        }
        // 「过几天」: a few days, counted as three.
        const auto n = group(text, *m, 1) == u"几" ? std::optional<int>(3) : countIn(text, *m, 1);
        if (!n || (group(text, *m, 1) == u"几" && unit != u"天")) {
            continue;
        }
        if (unit == u"天" || unit == u"日" || weeks) {
            return fromNow(cal.addDays(ctx.ref, *n * (weeks ? 7 : 1)), true, spanOf(*m));
        }
        if (months || years) {
            return fromNow(cal.addMonths(ctx.ref, *n * (years ? 12 : 1)), true, spanOf(*m));
        }
        return minutesLater(hours ? *n * 60 : *n, *m);
    }
    return std::nullopt;
}

} // namespace

std::optional<Fix> duration(const RuleContext& ctx)
{
    if (auto f = basicDuration(ctx)) {
        return f;
    }
    return moreDurations(ctx);
}

// ---- days -----------------------------------------------------------------------------------------

namespace {

std::optional<Fix> explicitDateIn(const RuleContext& ctx)
{
    const icu::UnicodeString& text = ctx.text;
    const Patterns& p = patterns();
    const DateComponents& now = ctx.now;
    if (ctx.yue || ctx.hao || (ctx.separator && contains(text, u"20"))) {
        // yyyy年M月d日 and yyyy-MM-dd
        for (const Regex* re : {ctx.nian && ctx.yue ? &p.fullDate : nullptr, ctx.separator ? &p.isoDate : nullptr}) {
            if (!re) {
                continue;
            }
            if (const auto m = re->firstMatch(text)) {
                const auto y = parseInteger(group(text, *m, 1));
                const auto mo = parseInteger(group(text, *m, 2));
                const auto d = parseInteger(group(text, *m, 3));
                if (y && *y >= 1 && mo && d && monthInRange(*mo) && dayInRange(*d)) {
                    return dayFix({static_cast<int>(*y), static_cast<int>(*mo), static_cast<int>(*d)}, spanOf(*m));
                }
            }
        }
        if (ctx.yue && (ctx.ri || ctx.hao)) {
            // M月d日
            if (const auto m = p.monthDay.firstMatch(text)) {
                const auto mo = parseInteger(group(text, *m, 1));
                const auto d = parseInteger(group(text, *m, 2));
                if (mo && d && monthInRange(*mo) && dayInRange(*d)) {
                    const int month = static_cast<int>(*mo);
                    const int day = static_cast<int>(*d);
                    return dayFix({yearOfMonthDay(ctx, month, day), month, day}, spanOf(*m));
                }
            }
            // 下个月5号, 本月20日
            if (const auto m = p.relativeMonthDay.firstMatch(text)) {
                const auto d = parseInteger(group(text, *m, 2));
                if (d && dayInRange(*d)) {
                    const bool next = group(text, *m, 1).find(u'下') != std::u16string_view::npos;
                    const DateComponents month = next ? ctx.cal.components(ctx.cal.addMonths(ctx.ref, 1)) : now;
                    return dayFix({month.year, month.month, static_cast<int>(*d)}, spanOf(*m));
                }
            }
        }
        // 12号, 十八号: this month, or next month when the day has passed. A 号 followed by a place
        // (「5号会议室」「2号线」) numbers the place.
        if (ctx.hao) {
            for (const Regex* re : {&p.dayOfMonth, &p.numeralDayOfMonth}) {
                for (auto m = re->firstMatch(text); m; m = re->firstMatch(text, m->range().end())) {
                    const auto d = parseChineseOrArabicInt(group(text, *m, 1));
                    if (!d || !dayInRange(*d) || numbersAPlace(text, m->range().end()) ||
                        (m->range().start > 0 && text.charAt(m->range().start - 1) == u'第')) {
                        continue;
                    }
                    // 「31号」 in a shorter month: the next month that has the day.
                    CalendarDay day{now.year, now.month + (*d < now.day ? 1 : 0), static_cast<int>(*d)};
                    while (!onCalendar(day)) {
                        ++day.month;
                    }
                    return dayFix(day, spanOf(*m));
                }
            }
        }
    }
    const auto number = [&](const RegexMatch& m, std::size_t g) { return parseChineseOrArabicInt(group(text, m, g)); };
    if (ctx.yue) {
        // 「二〇二六年一月三日」, 「2026年十二月二十五日」
        if (ctx.nian) {
            if (const auto m = p.numeralFullDate.firstMatch(text)) {
                const auto y = yearNumber(group(text, *m, 1));
                const auto mo = number(*m, 2);
                const auto d = number(*m, 3);
                if (y && *y >= 1 && mo && d && monthInRange(*mo) && dayInRange(*d)) {
                    return dayFix({*y, static_cast<int>(*mo), static_cast<int>(*d)}, spanOf(*m));
                }
            }
        }
        if (ctx.ri || ctx.hao) {
            // 「十二月二十五日」
            if (const auto m = p.numeralMonthDay.firstMatch(text)) {
                const auto mo = number(*m, 1);
                const auto d = number(*m, 2);
                if (mo && d && monthInRange(*mo) && dayInRange(*d)) {
                    const int month = static_cast<int>(*mo);
                    const int day = static_cast<int>(*d);
                    return dayFix({yearOfMonthDay(ctx, month, day), month, day}, spanOf(*m));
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
                    return dayFix({now.year, now.month + months, static_cast<int>(*d)}, spanOf(*m));
                }
            }
        }
    }
    if (ctx.separator && contains(text, u'/')) {
        if (auto f = slashDate(ctx)) {
            return f;
        }
    }
    // 「2026.1.3」, 「2026/1/3」, 「2026-1-3」 written against other text
    if (contains(text, u"19") || contains(text, u"20")) {
        if (const auto m = p.yearDottedDate.firstMatch(text)) {
            const auto y = parseInteger(group(text, *m, 1));
            const auto mo = parseInteger(group(text, *m, 3));
            const auto d = parseInteger(group(text, *m, 4));
            if (y && mo && d && monthInRange(*mo) && dayInRange(*d)) {
                return dayFix({static_cast<int>(*y), static_cast<int>(*mo), static_cast<int>(*d)}, spanOf(*m));
            }
        }
    }
    return std::nullopt;
}

} // namespace

// The first date written out; one that is not on the calendar (「2月30日」) is no date.
std::optional<Fix> explicitDate(const RuleContext& ctx)
{
    std::optional<Fix> f = explicitDateIn(ctx);
    if (f && !onCalendar(*f->day)) {
        return std::nullopt;
    }
    return f;
}

namespace {

bool asciiLetterOrDigit(char16_t c)
{
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9');
}

// An English word as a word, ASCII case aside: no letter or digit right before or after it
// ("notoday" holds no "today"). Chinese words are found inside others, as written.
std::size_t findEnglishWord(std::u16string_view v, std::u16string_view word)
{
    for (std::size_t from = 0; from < v.size();) {
        const std::size_t at = findAsciiNoCase(v.substr(from), word);
        if (at == std::u16string_view::npos) {
            return at;
        }
        const std::size_t b = from + at;
        const std::size_t e = b + word.size();
        if ((b == 0 || !asciiLetterOrDigit(v[b - 1])) && (e >= v.size() || !asciiLetterOrDigit(v[e]))) {
            return b;
        }
        from = b + 1;
    }
    return std::u16string_view::npos;
}

} // namespace

std::optional<Fix> relativeDay(const RuleContext& ctx)
{
    // Table order decides, not the position in the text. The day words are Chinese (unchanged by
    // lower-casing) or ASCII, so an ASCII case-insensitive search equals one in the lower-cased text.
    const std::u16string_view v = view(ctx.text);
    // 「the day after tomorrow」 holds "tomorrow", but is the day after it.
    if (containsAsciiNoCase(v, u"day after tomorrow")) {
        static const Regex dayAfter = Regex::fixed("(?:the\\s+)?day\\s+after\\s+tomorrow", Regex::caseInsensitive);
        if (const auto m = dayAfter.firstMatch(ctx.text)) {
            return dayFix(ctx.plusDays(2), spanOf(*m));
        }
    }
    // Every Chinese day word starts with one of these: most texts need none of the searches below.
    const bool chinese = v.find_first_of(u"大后明隔今") != std::u16string_view::npos;
    for (const auto& [word, offset] : words::kDayWords) {
        const bool ascii = word[0] < 0x80;
        if (ascii ? !ctx.latin : !chinese) {
            continue; // "today" and "tomorrow" need letters
        }
        const std::size_t at = ascii ? findEnglishWord(v, word) : v.find(word);
        // "a week from tomorrow": the English rule counts from the day.
        if (ascii && at != std::u16string_view::npos && trimSpaces16(v.substr(0, at)).size() >= 4 &&
            findAsciiNoCase(trimSpaces16(v.substr(0, at)).substr(trimSpaces16(v.substr(0, at)).size() - 4), u"from") ==
                0) {
            continue;
        }
        if (at != std::u16string_view::npos) {
            const auto b = static_cast<int32_t>(at);
            return dayFix(ctx.plusDays(offset), Span{b, b + static_cast<int32_t>(word.size())});
        }
    }
    return std::nullopt;
}

namespace {

int weekdayNumber(char16_t c)
{
    static constexpr std::u16string_view kDays = u"一二三四五六日";
    if (c >= u'1' && c <= u'7') {
        return c - u'0';
    }
    return c == u'天' ? 7 : static_cast<int>(kDays.find(c)) + 1;
}

// Characters of given names that do not follow a weekday in a sentence about time.
bool isGivenName(const icu::UnicodeString& text, int32_t after)
{
    static constexpr std::u16string_view kNames = u"航鸣明帆凡峰鹏杰伟洲舟宁婷涵琳辰诺然浩宇轩萱怡欣磊强军华";
    return after < text.length() && kNames.find(text.charAt(after)) != std::u16string_view::npos;
}

// 「三周后的周四」 is the Thursday of the week three weeks on, 「下周的周二」 next week's Tuesday.
std::optional<Fix> weekOfWeekdayIn(const RuleContext& ctx)
{
    const icu::UnicodeString& text = ctx.text;
    int weekChars = 0;
    for (const char16_t c : view(text)) {
        weekChars += c == u'周' || c == u'期' || c == u'拜' ? 1 : 0;
    }
    if (weekChars < 2) {
        return std::nullopt;
    }
    const auto m = patterns().weekOfWeekday.firstMatch(text);
    if (!m) {
        return std::nullopt;
    }
    int weeks = 0;
    if (m->matched(1)) {
        const auto n = countIn(text, *m, 1);
        if (!n) {
            return std::nullopt;
        }
        weeks = *n;
    } else {
        const std::u16string_view which = group(text, *m, 2);
        weeks = which == u"下下" ? 2 : which == u"下" ? 1 : which == u"上上" ? -2 : which == u"上" ? -1 : 0;
    }
    const int d = 7 * weeks + weekdayNumber(group(text, *m, 3).at(0)) - ctx.isoWeekday();
    return dayFix(ctx.plusDays(d), spanOf(*m));
}

} // namespace

// Before the counts: 「三周后」 alone is a count, 「三周后的周四」 a weekday.
std::optional<Fix> weekOfWeekday(const RuleContext& ctx)
{
    return ctx.week ? weekOfWeekdayIn(ctx) : std::nullopt;
}

std::optional<Fix> weekday(const RuleContext& ctx)
{
    const icu::UnicodeString& text = ctx.text;
    const int today = ctx.isoWeekday();
    if (ctx.week) {
        auto m = patterns().weekday.firstMatch(text);
        // 「周一航」: the surname 周 before a given name is a person.
        while (m && !m->matched(1) && isGivenName(text, m->range().end())) {
            m = patterns().weekday.firstMatch(text, m->range().end());
        }
        if (m) {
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
            int d = target - today;
            const std::u16string_view prefix = group(text, *m, 1);
            Span span = spanOf(*m);
            // 「上周五」 is last week's Friday (马上 is "at once", not "last").
            const std::u16string_view before = view(text).substr(0, static_cast<std::size_t>(span.begin));
            // 「上个礼拜三」「上上个周五」 as 「上周三」.
            const bool withGe = prefix.empty() && before.ends_with(u"个");
            const std::u16string_view last = withGe ? before.substr(0, before.size() - 1) : before;
            int lastWeeks = 0;
            if (prefix.empty() && last.ends_with(u"上") && !last.ends_with(u"马上")) {
                lastWeeks = last.ends_with(u"上上") ? 2 : 1;
            }
            if (lastWeeks > 0) {
                span.begin -= lastWeeks + (withGe ? 1 : 0);
                return dayFix(ctx.plusDays(d - 7 * lastWeeks), span);
            }
            if (prefix == u"下下") {
                d += 14;
            } else if (prefix == u"下" || (prefix.empty() && d < 0)) {
                d += 7;
            }
            return dayFix(ctx.plusDays(d), span);
        }
    }
    // 「周末」 is the Saturday of this week (today on a Sunday); 下/上 shift it by a week.
    if (contains(text, u'末')) {
        if (const auto m = patterns().weekend.firstMatch(text)) {
            int d = std::max(0, 6 - today);
            const std::u16string_view which = group(text, *m, 1);
            if (which == u"下") {
                d = 6 - today + 7;
            } else if (which == u"上") {
                d = 6 - today - 7;
            }
            return dayFix(ctx.plusDays(d), spanOf(*m));
        }
    }
    return std::nullopt;
}

// 「月初」 the 1st, 「月中」 the 15th, 「月底/月末」 the last day: of this month, or of the next month once
// that day has passed; 本月 and 下个月 say which.
std::optional<Fix> monthPart(const RuleContext& ctx)
{
    if (!ctx.yue) {
        return std::nullopt;
    }
    const icu::UnicodeString& text = ctx.text;
    // 「6月初」 the 1st, 「11月中旬」 the 15th, 「4月下旬」 the 21st, 「9月底」 the last day, of that month:
    // this year's, or next year's when it lies more than 30 days back.
    if (const auto named = patterns().namedMonthPart.firstMatch(text)) {
        const auto month = parseChineseOrArabicInt(group(text, *named, 1));
        if (month && monthInRange(*month)) {
            const std::u16string_view part = group(text, *named, 2);
            const int mo = static_cast<int>(*month);
            const bool last = part == u"底" || part == u"末";
            const int day = last ? 28 : part == u"下旬" ? 21 : part == u"初" || part == u"上旬" ? 1 : 15;
            const int year = yearOfMonthDay(ctx, mo, day);
            return last ? dayFix({year, mo + 1, 0}, spanOf(*named)) : dayFix({year, mo, day}, spanOf(*named));
        }
    }
    const auto m = patterns().monthPart.firstMatch(text);
    if (!m) {
        return std::nullopt;
    }
    const std::u16string_view which = group(text, *m, 1);
    const std::u16string_view part = group(text, *m, 2);
    const int months = which.starts_with(u"下") ? 1 : which.starts_with(u"上") ? -1 : 0;
    const bool explicitMonth = !which.empty();
    const DateComponents& now = ctx.now;
    if (part == u"底" || part == u"末") {
        // Day 0 of the following month rolls back to the last day of this one.
        return dayFix(withMonthInRange({now.year, now.month + months + 1, 0}), spanOf(*m));
    }
    const int day = part == u"初" ? 1 : 15;
    const bool passed = !explicitMonth && now.day > day;
    return dayFix(withMonthInRange({now.year, now.month + months + (passed ? 1 : 0), day}), spanOf(*m));
}

// 「本周内」 Sunday, 「这个月之内」 the month's last day, 「今年内」「年底」 31 December: the end of that span.
std::optional<Fix> spanEnd(const RuleContext& ctx)
{
    const icu::UnicodeString& text = ctx.text;
    if (!ctx.nei && !ctx.yearEnd) {
        return std::nullopt;
    }
    const auto m = patterns().spanEnd.firstMatch(text);
    if (!m) {
        return std::nullopt;
    }
    const DateComponents& now = ctx.now;
    if (m->matched(2)) {
        if (group(text, *m, 2) == u"月") {
            return dayFix(withMonthInRange({now.year, now.month + 1, 0}), spanOf(*m));
        }
        return dayFix(ctx.plusDays(7 - ctx.isoWeekday()), spanOf(*m));
    }
    int year = now.year;
    if (const std::u16string_view y = group(text, *m, 4); y == u"明") {
        ++year;
    } else if (const auto n = parseInteger(y)) {
        year = static_cast<int>(*n);
    }
    return dayFix({year, 12, 31}, spanOf(*m));
}

// 「昨天」「前天」「昨晚」: a day before today. Placed after the other days: a line that names a
// past day and a coming one (「昨天说的那件事明天做」) is a reminder for the coming one.
std::optional<Fix> pastDay(const RuleContext& ctx)
{
    if (!ctx.qian && !ctx.late) {
        return std::nullopt;
    }
    const std::u16string_view v = view(ctx.text);
    for (const auto& [word, offset] : words::kPastDayWords) {
        for (std::size_t at = v.find(word); at != std::u16string_view::npos; at = v.find(word, at + 1)) {
            // 「目前天气」「提前天数」: 前 of another word.
            if (word[0] == u'前' && at > 0 &&
                std::u16string_view(u"目提之以面眼跟门空从事当").find(v[at - 1]) != std::u16string_view::npos) {
                continue;
            }
            const auto b = static_cast<int32_t>(at);
            return dayFix(ctx.plusDays(offset), Span{b, b + static_cast<int32_t>(word.size())});
        }
    }
    return std::nullopt;
}

// 「3天前」「两小时前」「一个月前」: counted back from now, after the coming days for the same reason.
std::optional<Fix> ago(const RuleContext& ctx)
{
    if (!ctx.qian) {
        return std::nullopt;
    }
    const icu::UnicodeString& text = ctx.text;
    // A unit right before 前 (之 or 以 between): most 前 (「周五前」「之前」) count nothing.
    const std::u16string_view v = view(text);
    bool unitBefore = false;
    for (std::size_t at = v.find(u'前'); at != std::u16string_view::npos && !unitBefore; at = v.find(u'前', at + 1)) {
        std::size_t i = at;
        if (i > 0 && (v[i - 1] == u'之' || v[i - 1] == u'以')) {
            --i;
        }
        unitBefore = i > 0 && std::u16string_view(u"钟时头天日周期拜月年").find(v[i - 1]) != std::u16string_view::npos;
    }
    if (!unitBefore) {
        return std::nullopt;
    }
    const auto m = patterns().ago.firstMatch(text);
    if (!m) {
        return std::nullopt;
    }
    const std::u16string_view unit = group(text, *m, 2);
    const bool half = group(text, *m, 1) == u"半";
    const auto n = half ? std::optional<int>(0) : countIn(text, *m, 1);
    if (!n) {
        return std::nullopt;
    }
    const Calendar& cal = ctx.cal;
    if (unit.find(u'时') != std::u16string_view::npos || unit.find(u"钟头") != std::u16string_view::npos) {
        return fromNow(cal.addMinutes(ctx.ref, half ? -30 : -60LL * *n), false, spanOf(*m));
    }
    if (unit == u"分钟") {
        return half ? std::nullopt : std::optional<Fix>(fromNow(cal.addMinutes(ctx.ref, -*n), false, spanOf(*m)));
    }
    if (unit == u"个月" || unit == u"年") {
        const int months = half ? (unit == u"年" ? 6 : 0) : *n * (unit == u"年" ? 12 : 1);
        if (months == 0) {
            return fromNow(cal.addDays(ctx.ref, -15), true, spanOf(*m));
        }
        return fromNow(cal.addMonths(ctx.ref, -months), true, spanOf(*m));
    }
    if (half) {
        return std::nullopt;
    }
    const bool weeks = unit.find_first_of(u"周期拜") != std::u16string_view::npos;
    return fromNow(cal.addDays(ctx.ref, -*n * (weeks ? 7 : 1)), true, spanOf(*m));
}

// ---- clock times ----------------------------------------------------------------------------------

namespace {

bool hasMeridiemLetters(std::u16string_view s)
{
    for (std::size_t i = 0; i + 1 < s.size(); ++i) {
        const char16_t a = s[i];
        const char16_t m = s[i + 1];
        const bool dotted = m == u'.' && i + 2 < s.size() && (s[i + 2] == u'm' || s[i + 2] == u'M'); // "p.m."
        if ((a == u'a' || a == u'A' || a == u'p' || a == u'P') && (m == u'm' || m == u'M' || dotted)) {
            return true;
        }
    }
    return false;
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
    return before == u"今晚" || before == u"明晚" || before == u"昨晚";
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
    const auto end = static_cast<std::size_t>(m.range().end());
    // 「第2点」「总共两点」「最后一点」: a point counted; 「差一点」「一点点」「一点也不」: a little.
    if (start > 0 && (v[start - 1] == u'第' || v.substr(0, start).ends_with(u"总共") ||
                      v.substr(0, start).ends_with(u"最后") || v.substr(0, start).ends_with(u"共"))) {
        return true;
    }
    if (group(text, m, 2) == u"一" &&
        ((start > 0 &&
          std::u16string_view(u"快慢早晚多少好大小轻重差有这").find(v[start - 1]) != std::u16string_view::npos) ||
         (end < v.size() && std::u16string_view(u"点也都儿").find(v[end]) != std::u16string_view::npos))) {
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

// "am", "pm", "a.m." or "p.m." at `at`, spaces aside, not followed by a letter: (is pm, end).
std::optional<std::pair<bool, int32_t>> meridiemAfter(const icu::UnicodeString& text, int32_t at)
{
    const std::u16string_view v = view(text);
    auto i = static_cast<std::size_t>(at);
    while (i < v.size() && v[i] == u' ') {
        ++i;
    }
    const auto lower = [&](std::size_t k) -> char16_t {
        return k < v.size() && v[k] >= u'A' && v[k] <= u'Z' ? static_cast<char16_t>(v[k] + 32)
               : k < v.size()                               ? v[k]
                                                            : 0;
    };
    const char16_t a = lower(i);
    if (a != u'a' && a != u'p') {
        return std::nullopt;
    }
    std::size_t j = i + 1;
    if (lower(j) == u'm') {
        ++j;
    } else if (lower(j) == u'.' && lower(j + 1) == u'm') {
        j += 2;
        if (lower(j) == u'.') {
            ++j;
        }
    } else {
        return std::nullopt;
    }
    const char16_t next = lower(j);
    if ((next >= u'a' && next <= u'z') || (next >= u'0' && next <= u'9')) {
        return std::nullopt;
    }
    return std::make_pair(a == u'p', static_cast<int32_t>(j));
}

Fix clockFix(int hour, int minute, Span span)
{
    Fix f;
    f.clock = ClockTime{hour, minute};
    f.span = span;
    return f;
}

// Some character that joins a range of hours (「3到5点」「3-5点」).
bool v16HasRange(std::u16string_view v)
{
    static constexpr std::u16string_view kNumerals = u"0123456789一二两三四五六七八九十";
    for (std::size_t at = v.find_first_of(u"到至-–—~～"); at != std::u16string_view::npos;
         at = v.find_first_of(u"到至-–—~～", at + 1)) {
        std::size_t i = at;
        while (i > 0 && (v[i - 1] == u' ' || v[i - 1] == u'点' || v[i - 1] == u'时')) {
            --i;
        }
        if (i > 0 && kNumerals.find(v[i - 1]) != std::u16string_view::npos) {
            return true;
        }
    }
    return false;
}

// The first Chinese clock; a numeral that fails as an hour (「25点」) stops the search for any clock.
std::optional<std::optional<Fix>> chineseClock(const RuleContext& ctx)
{
    const icu::UnicodeString& text = ctx.text;
    if (contains(text, u'差')) {
        if (const auto b = patterns().clockBefore.firstMatch(text)) {
            const auto hour = parseChineseOrArabicInt(group(text, *b, 3));
            const std::u16string_view before = group(text, *b, 2);
            const auto minutes = before == u"一刻" ? std::optional<long long>(15) : parseChineseOrArabicInt(before);
            if (hour && minutes && *hour >= 1 && *hour <= 24 && *minutes >= 1 && *minutes <= 59) {
                const int h = adjustHourForPeriod(static_cast<int>(*hour), group(text, *b, 1));
                const int total = h * 60 - static_cast<int>(*minutes);
                return clockFix(total / 60, total % 60, spanOf(*b));
            }
        }
    }
    if (v16HasRange(view(text))) {
        if (const auto r = patterns().clockRange.firstMatch(text)) {
            const auto first = parseChineseOrArabicInt(group(text, *r, 2));
            const auto last = parseChineseOrArabicInt(group(text, *r, 3));
            const std::u16string_view after = view(text).substr(static_cast<std::size_t>(r->range().end()));
            const bool counts = std::any_of(words::kCountNouns.begin(),
                                            words::kCountNouns.end(),
                                            [after](std::u16string_view noun) { return after.starts_with(noun); });
            if (first && last && *first >= 0 && *first <= 23 && *last <= 24 && !counts) {
                return clockFix(adjustHourForPeriod(static_cast<int>(*first), group(text, *r, 1)), 0, spanOf(*r));
            }
        }
    }
    const auto m = patterns().clockChinese.firstMatch(text);
    if (!m || countOrDegreeNotClock(text, *m)) {
        return std::nullopt;
    }
    const auto hour = parseChineseOrArabicInt(group(text, *m, 2));
    if (!hour || *hour < 0 || *hour > 23) {
        return std::optional<Fix>{};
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
    } else if (!minuteText.empty() && minuteText != u"整" && end < text.length() &&
               (text.charAt(end) == u':' || text.charAt(end) == u'：')) {
        // 「10点 1:1」: what follows the clock is a meeting, not its minutes.
        end = m->range(3).start;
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
    // 「6点30pm」: am/pm after the clock holds.
    if (const auto mer = meridiemAfter(text, end); mer && *hour >= 1 && *hour <= 12) {
        const int h = mer->first ? (*hour == 12 ? 12 : static_cast<int>(*hour) + 12)
                                 : (*hour == 12 ? 0 : static_cast<int>(*hour));
        return clockFix(h, minute, Span{start, mer->second});
    }
    int h = adjustHourForPeriod(static_cast<int>(*hour), period);
    if (period.empty()
            ? afterEveningDayWord(text, m->range().start)
            : (period == u"晚上" || period == u"晚间" || period == u"夜里" || period == u"深夜" || period == u"半夜") &&
                  h == 12) {
        h = eveningHour(h);
    } else if (period.empty()) {
        if (const auto evening = loneEveningOrMorning(text, start)) {
            h = *evening ? eveningHour(h) : h;
            --start;
        }
    }
    return clockFix(h, minute, Span{start, end});
}

// "9 - 11am", "3–4pm", "from 2 to 4 pm", "10:30-11:30am": a range before a clock with am/pm starts
// at its first time with the same am/pm ("11-1pm" starts at 11 in the morning).
std::optional<Fix> rangeStartBefore(const icu::UnicodeString& text, int32_t clockStart, int endHour, bool pm)
{
    const std::u16string_view v = view(text);
    auto i = static_cast<std::size_t>(clockStart);
    const auto skipSpaces = [&] {
        while (i > 0 && v[i - 1] == u' ') {
            --i;
        }
    };
    skipSpaces();
    if (i > 0 && std::u16string_view(u"-\u2013\u2014~").find(v[i - 1]) != std::u16string_view::npos) {
        --i;
    } else if (i >= 2 && (v[i - 1] == u'o' || v[i - 1] == u'O') && (v[i - 2] == u't' || v[i - 2] == u'T') &&
               (i < 3 || v[i - 3] == u' ')) {
        i -= 2;
    } else {
        return std::nullopt;
    }
    skipSpaces();
    const auto digit = [&](std::size_t k) { return v[k] >= u'0' && v[k] <= u'9'; };
    int minute = 0;
    if (i >= 3 && digit(i - 1) && digit(i - 2) && (v[i - 3] == u':' || v[i - 3] == u'：')) {
        minute = (v[i - 2] - u'0') * 10 + (v[i - 1] - u'0');
        i -= 3;
    }
    std::size_t begin = i;
    while (begin > 0 && digit(begin - 1) && i - begin < 2) {
        --begin;
    }
    if (begin == i || (begin > 0 && (digit(begin - 1) || v[begin - 1] == u':' || v[begin - 1] == u'.' ||
                                     (v[begin - 1] >= u'A' && v[begin - 1] <= u'z')))) {
        return std::nullopt;
    }
    const auto n = parseInteger(v.substr(begin, i - begin));
    if (!n || *n < 1 || *n > 12 || minute > 59) {
        return std::nullopt;
    }
    int h = static_cast<int>(*n);
    const int endTwelve = endHour % 12 == 0 ? 12 : endHour % 12;
    bool startPm = pm;
    if (pm && h != 12 && endTwelve != 12 && h > endTwelve) {
        startPm = false; // "11-1pm"
    }
    h = startPm ? (h == 12 ? 12 : h + 12) : (h == 12 ? 0 : h);
    return clockFix(h, minute, Span{static_cast<int32_t>(begin), clockStart});
}

std::optional<Fix> colonClock(const RuleContext& ctx)
{
    const icu::UnicodeString& text = ctx.text;
    const auto m = patterns().clockColon.firstMatch(text);
    if (!m) {
        return std::nullopt;
    }
    // 「比分 17:15」「结果 3:2」: a score.
    const std::u16string_view before = view(text).substr(0, static_cast<std::size_t>(m->range().start));
    for (const std::u16string_view w : {u"比分", u"比分是", u"结果", u"战绩", u"比数"}) {
        if (trimSpaces16(before).ends_with(w)) {
            return std::nullopt;
        }
    }
    const auto hour = parseInteger(group(text, *m, 2));
    const auto minute = parseInteger(group(text, *m, 3));
    if (!hour || !minute || *hour < 0 || *hour > 23 || *minute < 0 || *minute > 59) {
        return std::nullopt;
    }
    const std::u16string_view marker = group(text, *m, 4);
    const bool pm = !marker.empty() && (marker[0] == u'p' || marker[0] == u'P');
    const bool am = !marker.empty() && !pm;
    int h = static_cast<int>(*hour);
    const std::u16string_view period = group(text, *m, 1);
    Span span = spanOf(*m);
    // "1:30-2:30pm": the first time of a range takes the am/pm written at its end.
    if (marker.empty() && period.empty()) {
        const std::u16string_view rest = view(text).substr(static_cast<std::size_t>(span.end));
        std::size_t i = rest.find_first_not_of(u' ');
        if (i != std::u16string_view::npos &&
            std::u16string_view(u"-\u2013\u2014~").find(rest[i]) != std::u16string_view::npos) {
            i = rest.find_first_not_of(u' ', i + 1);
            std::size_t j = i;
            while (j != std::u16string_view::npos && j < rest.size() &&
                   ((rest[j] >= u'0' && rest[j] <= u'9') || rest[j] == u':')) {
                ++j;
            }
            const auto end = static_cast<int32_t>(span.end + j);
            if (i != std::u16string_view::npos && j > i && h >= 1 && h <= 12) {
                if (const auto mer = meridiemAfter(text, end)) {
                    const int start = mer->first ? (h == 12 ? 12 : h + 12) : (h == 12 ? 0 : h);
                    return clockFix(start, static_cast<int>(*minute), Span{span.begin, mer->second});
                }
            }
        }
    }
    if (!marker.empty()) {
        if (auto range = rangeStartBefore(text, m->range(2).start, h, pm)) {
            range->span.end = span.end;
            return range;
        }
    }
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
                --span.begin;
            }
        }
    }
    return clockFix(h, static_cast<int>(*minute), span);
}

} // namespace

namespace {

std::optional<Fix> anyClock(const RuleContext& ctx);

} // namespace

// The clock patterns allow white space before the digits; the span holds only the clock.
std::optional<Fix> clock(const RuleContext& ctx)
{
    std::optional<Fix> f = anyClock(ctx);
    if (f) {
        while (f->span.begin < f->span.end && u_hasBinaryProperty(ctx.text.charAt(f->span.begin), UCHAR_WHITE_SPACE)) {
            ++f->span.begin;
        }
    }
    return f;
}

namespace {

// Some hour mark (点/时) has a number before it, spaces aside: most texts with 时 (「时间」「小时」)
// hold no clock, and the clock patterns need not run on them.
bool numberBeforeHourMark(std::u16string_view v)
{
    static constexpr std::u16string_view kNumerals = u"0123456789一二两三四五六七八九十零〇";
    for (std::size_t at = v.find_first_of(u"点时"); at != std::u16string_view::npos;
         at = v.find_first_of(u"点时", at + 1)) {
        std::size_t i = at;
        while (i > 0 && u_hasBinaryProperty(v[i - 1], UCHAR_WHITE_SPACE)) {
            --i;
        }
        if (i > 0 && kNumerals.find(v[i - 1]) != std::u16string_view::npos) {
            return true;
        }
    }
    return false;
}

// A digit on both sides of some colon.
bool digitsAroundColon(std::u16string_view v)
{
    const auto digit = [](char16_t c) { return c >= u'0' && c <= u'9'; };
    for (std::size_t at = v.find_first_of(u":："); at != std::u16string_view::npos;
         at = v.find_first_of(u":：", at + 1)) {
        if (at > 0 && at + 1 < v.size() && digit(v[at - 1]) && digit(v[at + 1])) {
            return true;
        }
    }
    return false;
}

std::optional<Fix> anyClock(const RuleContext& ctx)
{
    const icu::UnicodeString& text = ctx.text;
    const Patterns& p = patterns();
    if (ctx.dian && numberBeforeHourMark(view(text))) {
        if (const auto c = chineseClock(ctx)) {
            return *c;
        }
    }
    if (ctx.colon && digitsAroundColon(view(text))) {
        if (auto c = colonClock(ctx)) {
            return c;
        }
    }
    if (hasMeridiemLetters(view(text))) {
        if (const auto m = p.clockMeridiem.firstMatch(text)) {
            const auto hour = parseInteger(group(text, *m, 1));
            if (!hour || *hour < 1 || *hour > 12) {
                return std::nullopt;
            }
            const std::u16string_view marker = group(text, *m, 2);
            const bool pm = marker[0] == u'p' || marker[0] == u'P';
            if (auto range = rangeStartBefore(text, m->range().start, static_cast<int>(*hour), pm)) {
                range->span.end = m->range().end();
                return range;
            }
            int h = static_cast<int>(*hour);
            h = pm ? (h == 12 ? 12 : h + 12) : (h == 12 ? 0 : h);
            return clockFix(h, 0, spanOf(*m));
        }
    }
    // 「零点」: midnight at the start of the day, or at its end after an evening word.
    if (ctx.dian && (contains(text, u'零') || contains(text, u'〇'))) {
        if (const auto m = p.zeroClock.firstMatch(text)) {
            const std::u16string_view period = group(text, *m, 1);
            const bool evening = period == u"晚上" || period == u"晚间" ||
                                 (period.empty() && afterEveningDayWord(text, m->range().start));
            return clockFix(evening ? 24 : 0, 0, spanOf(*m));
        }
    }
    return std::nullopt;
}

} // namespace

// ---- English clock words --------------------------------------------------------------------------

namespace {

// An hour or a count of minutes in digits or in words, or nothing.
std::optional<int> englishNumber(std::u16string_view s)
{
    static constexpr std::array<std::u16string_view, 13> kNumbers{u"",
                                                                  u"one",
                                                                  u"two",
                                                                  u"three",
                                                                  u"four",
                                                                  u"five",
                                                                  u"six",
                                                                  u"seven",
                                                                  u"eight",
                                                                  u"nine",
                                                                  u"ten",
                                                                  u"eleven",
                                                                  u"twelve"};
    if (const auto n = parseInteger(s.substr(0, std::min(s.size(), s.find_first_not_of(u"0123456789"))))) {
        return static_cast<int>(*n);
    }
    if (containsAsciiNoCase(s, u"quarter")) {
        return 15;
    }
    if (containsAsciiNoCase(s, u"half")) {
        return 30;
    }
    if (containsAsciiNoCase(s, u"twenty")) {
        return containsAsciiNoCase(s, u"five") ? 25 : 20;
    }
    s = s.substr(0, std::min(s.size(), s.find(u' '))); // "ten minutes"
    for (std::size_t k = 1; k < kNumbers.size(); ++k) {
        if (s.size() == kNumbers[k].size() && containsAsciiNoCase(s, kNumbers[k])) {
            return static_cast<int>(k);
        }
    }
    return std::nullopt;
}

// "tonight", "this evening", "in the evening" or "at night" right after a clock (spaces aside).
std::optional<std::size_t> eveningWordsAfter(std::u16string_view rest)
{
    std::size_t i = 0;
    while (i < rest.size() && u_hasBinaryProperty(rest[i], UCHAR_WHITE_SPACE)) {
        ++i;
    }
    const std::u16string_view words = rest.substr(i);
    for (const std::u16string_view w :
         {u"tonight", u"tonite", u"this evening", u"in the evening", u"in the afternoon", u"at night"}) {
        if (words.size() >= w.size() && findAsciiNoCase(words.substr(0, w.size()), w) == 0) {
            // "tonight" and "this evening" are days of their own; the others belong to the clock.
            return w.starts_with(u"in ") || w.starts_with(u"at ") ? i + w.size() : 0;
        }
    }
    return std::nullopt;
}

} // namespace

// The hour as written without am/pm ("half past nine" is 09:30), with pm or an evening word after
// it twelve hours on; "quarter to one pm" is 12:45.
std::optional<Fix> englishClock(const RuleContext& ctx)
{
    if (!ctx.latin) {
        return std::nullopt;
    }
    const std::u16string_view v = view(ctx.text);
    // The pattern needs o'clock, or a count of minutes before a direction word.
    const auto has = [v](std::u16string_view w) { return findAsciiNoCase(v, w) != std::u16string_view::npos; };
    if (!has(u"clock") &&
        !((has(u"quarter") || has(u"half") || has(u"five") || has(u"ten") || has(u"twenty") || has(u"min")) &&
          (has(u"past") || has(u"to ") || has(u"after") || has(u"before") || has(u"till")))) {
        return std::nullopt;
    }
    constexpr std::size_t kMinutesGroup = 1;
    constexpr std::size_t kDirectionGroup = 2;
    constexpr std::size_t kHourGroup = 3;
    constexpr std::size_t kOclockHourGroup = 4;
    constexpr std::size_t kMeridiemGroup = 5;
    const auto m = patterns().englishClockWords.firstMatch(ctx.text);
    if (!m) {
        return std::nullopt;
    }
    const bool counted = m->matched(kMinutesGroup);
    const std::u16string_view hourText = group(ctx.text, *m, counted ? kHourGroup : kOclockHourGroup);
    // "10 minutes before noon", "quarter past midnight"
    const bool noon = containsAsciiNoCase(hourText, u"noon");
    const bool midnight = containsAsciiNoCase(hourText, u"midnight");
    const auto hour = noon ? std::optional<int>(12) : midnight ? std::optional<int>(12) : englishNumber(hourText);
    const auto minutes = counted ? englishNumber(group(ctx.text, *m, kMinutesGroup)) : std::optional<int>(0);
    if (!hour || !minutes || *hour < 1 || *hour > 12 || *minutes > 59) {
        return std::nullopt;
    }
    int h = midnight ? 24 : *hour;
    int32_t spanEndAfter = 0; // "five o'clock in the afternoon": the words are the clock's
    const std::u16string_view meridiem = group(ctx.text, *m, kMeridiemGroup);
    if (noon || midnight) {
        // the hour is named
    } else if (!meridiem.empty()) {
        const bool pm = meridiem[0] == u'p' || meridiem[0] == u'P';
        h = pm ? (h == 12 ? 12 : h + 12) : (h == 12 ? 0 : h);
    } else if (const auto words = eveningWordsAfter(v.substr(static_cast<std::size_t>(m->range().end())))) {
        h += h < 12 ? 12 : 0;
        spanEndAfter = static_cast<int32_t>(*words);
    }
    const std::u16string_view direction = group(ctx.text, *m, kDirectionGroup);
    const bool before = containsAsciiNoCase(direction, u"to") || containsAsciiNoCase(direction, u"before") ||
                        containsAsciiNoCase(direction, u"till");
    const int total = (h * 60 + (before ? -*minutes : *minutes) + 24 * 60) % (24 * 60);
    Span span = spanOf(*m);
    span.end += spanEndAfter;
    return clockFix(total / 60, total % 60, span);
}

// ---- English --------------------------------------------------------------------------------------

// The English detector's first expression: a day, a time of day, or both, or a count from now.
std::optional<Fix> english(const RuleContext& ctx)
{
    if (!ctx.latin) {
        return std::nullopt;
    }
    const auto found = detectEnglishDate(ctx.text, ctx.ref, ctx.defaultHour, ctx.cal, &ctx.now);
    if (!found) {
        return std::nullopt;
    }
    Fix f;
    f.span = Span{found->start, found->start + found->length};
    if (found->fromNow) {
        f.instant = found->date;
        f.countedInDays = found->countedInDays;
        return f;
    }
    if (found->hasDay) {
        // The day of the instant, unless the time is midnight at the end of the day.
        const DateComponents c =
            ctx.cal.components(found->hasTime && found->hour == 24 ? ctx.cal.addDays(found->date, -1) : found->date);
        f.day = CalendarDay{c.year, c.month, c.day};
    }
    if (found->hasTime) {
        f.clock = ClockTime{found->hour, found->minute};
    }
    return f;
}

// ---- periods of the day ---------------------------------------------------------------------------

std::optional<Fix> periodOfDay(const RuleContext& ctx)
{
    const std::u16string_view v = view(ctx.text);
    // 「周日晚」: 晚 right after a weekday is its evening.
    for (std::size_t at = v.find(u'晚'); at != std::u16string_view::npos; at = v.find(u'晚', at + 1)) {
        if (at >= 2 && (v[at - 2] == u'周' || v[at - 2] == u'期' || v[at - 2] == u'拜') &&
            std::u16string_view(u"一二三四五六日天").find(v[at - 1]) != std::u16string_view::npos &&
            !(at + 1 < v.size() && v[at + 1] == u'上')) {
            Fix f;
            f.periodHour = 20;
            f.span = Span{static_cast<int32_t>(at), static_cast<int32_t>(at + 1)};
            return f;
        }
    }
    // Every period word starts with one of these.
    const bool named = v.find_first_of(u"今明早上中下傍晚一") != std::u16string_view::npos;
    for (const auto& [word, hour] : words::kPeriodHours) {
        if (!named) {
            break;
        }
        if (const auto at = v.find(word); at != std::u16string_view::npos) {
            Fix f;
            f.periodHour = hour;
            f.span = Span{static_cast<int32_t>(at), static_cast<int32_t>(at + word.size())};
            return f;
        }
    }
    if (!ctx.late) {
        return std::nullopt;
    }
    for (const auto& [word, hour] : words::kLatePeriodHours) {
        if (const auto at = v.find(word); at != std::u16string_view::npos) {
            Fix f;
            f.periodHour = hour;
            f.span = Span{static_cast<int32_t>(at), static_cast<int32_t>(at + word.size())};
            return f;
        }
    }
    return std::nullopt;
}

std::optional<Fix> englishPeriod(const RuleContext& ctx)
{
    if (!ctx.latin) {
        return std::nullopt;
    }
    const auto m = patterns().englishPeriod.firstMatch(ctx.text);
    if (!m) {
        return std::nullopt;
    }
    const std::u16string_view word = group(ctx.text, *m, 1);
    Fix f;
    f.periodHour = containsAsciiNoCase(word, u"morning") ? 9 : containsAsciiNoCase(word, u"afternoon") ? 15 : 20;
    f.span = spanOf(*m);
    return f;
}

} // namespace rules

std::span<const DateRule> dateRules()
{
    static constexpr std::array<DateRule, 14> kRules{{
        {"week and weekday", Fixes::day, &rules::weekOfWeekday},
        {"duration", Fixes::instant, &rules::duration},
        {"explicit date", Fixes::day, &rules::explicitDate},
        {"relative day", Fixes::day, &rules::relativeDay},
        {"weekday", Fixes::day, &rules::weekday},
        {"month part", Fixes::day, &rules::monthPart},
        {"end of a span", Fixes::day, &rules::spanEnd},
        {"past day", Fixes::day, &rules::pastDay},
        {"count back", Fixes::instant, &rules::ago},
        {"English clock words", Fixes::clock, &rules::englishClock},
        {"clock", Fixes::clock, &rules::clock},
        {"English", Fixes::dayOrClock, &rules::english},
        {"period of day", Fixes::period, &rules::periodOfDay},
        {"English period", Fixes::period, &rules::englishPeriod},
    }};
    return kRules;
}

} // namespace tavrix::parser
