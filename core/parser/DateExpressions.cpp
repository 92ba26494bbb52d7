/*
 * Finds the day and time that a text names. The engine offers the text to the rules of dateRules()
 * in table order, keeps the first usable count, day, clock and period, and combines them into one
 * instant. The spans of the accepted rules are merged on the way out, so the caller learns which
 * words expressed the date. The LocalReminderParser methods at the end wrap the engine for UTF-8
 * text.
 */
#include "core/parser/DateExpressions.h"

#include <algorithm>
#include <vector>

#include <unicode/uchar.h>

#include "core/parser/DateRules.h"
#include "core/parser/LocalReminderParser.h"
#include "core/parser/ParserSupport.h"
#include "core/parser/ParserWords.h"
#include "core/text/Text.h"

namespace tavrix::parser {

namespace {

bool isSpace(char16_t c)
{
    return u_hasBinaryProperty(c, UCHAR_WHITE_SPACE) != 0;
}

// A span without the white space at its ends.
Span trimmed(const icu::UnicodeString& text, Span s)
{
    while (s.begin < s.end && isSpace(text.charAt(s.begin))) {
        ++s.begin;
    }
    while (s.end > s.begin && isSpace(text.charAt(s.end - 1))) {
        --s.end;
    }
    return s;
}

// Between two spans only white space, punctuation that separates them or "at"/"on"/"@": they are
// written as one expression ("tomorrow, 9:30 am").
bool onlyConnectors(std::u16string_view gap)
{
    std::size_t i = 0;
    while (i < gap.size()) {
        const char16_t c = gap[i];
        if (isSpace(c) || c == u',' || c == u'，' || c == u'、' || c == u'@') {
            ++i;
            continue;
        }
        const std::u16string_view rest = gap.substr(i);
        // The word must end the gap or be followed by white space, so the start of "attend" is no
        // connector.
        if ((rest.starts_with(u"at") || rest.starts_with(u"on")) && (rest.size() == 2 || isSpace(rest[2]))) {
            i += 2;
            continue;
        }
        return false;
    }
    return true;
}

// The words that expressed the date: the text they cover when only connectors separate them,
// otherwise their texts joined.
icu::UnicodeString matchedText(const icu::UnicodeString& text, const std::vector<Span>& spans)
{
    // The spans must be sorted, apart from each other and not empty as a list, as merged leaves
    // them and extractDate checks: the gap lengths would otherwise go negative, and front() needs
    // an element.
    const std::u16string_view v = view(text);
    bool together = true;
    for (std::size_t i = 1; i < spans.size() && together; ++i) {
        together = onlyConnectors(v.substr(static_cast<std::size_t>(spans[i - 1].end),
                                           static_cast<std::size_t>(spans[i].begin - spans[i - 1].end)));
    }
    if (together) {
        return icu::UnicodeString(text, spans.front().begin, spans.back().end - spans.front().begin);
    }
    icu::UnicodeString out;
    for (const Span& s : spans) {
        out.append(text, s.begin, s.end - s.begin);
    }
    return out;
}

// Sorted, overlapping and touching spans merged, empty ones dropped.
std::vector<Span> merged(const icu::UnicodeString& text, std::vector<Span> spans)
{
    for (Span& s : spans) {
        // Trimming comes first, so that a span of mere white space turns empty and is dropped
        // below.
        s = trimmed(text, s);
    }
    std::erase_if(spans, [](const Span& s) { return s.empty(); });
    std::sort(spans.begin(), spans.end(), [](const Span& a, const Span& b) { return a.begin < b.begin; });
    std::vector<Span> out;
    for (const Span& s : spans) {
        if (!out.empty() && s.begin <= out.back().end) {
            // [0,2) and [2,5) become [0,5); the maximum keeps the longer end when one span lies
            // inside another.
            out.back().end = std::max(out.back().end, s.end);
        } else {
            out.push_back(s);
        }
    }
    return out;
}

} // namespace

// Reads plain digits, a single Chinese digit, or a number built around 十: 「十五」 is 15, 「二十」 is 20
// and 「二十五」 is 25. Chinese digits in a row without 十 give nothing.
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
        // A leading 十 stands for one ten, and a missing units digit counts as 0.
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
    const RuleContext ctx(text, ref, cal, today, defaultHour);
    // What the rules have settled so far. A count and a day exclude each other, since each is
    // accepted only while both are open.
    std::optional<Fix> count;
    std::optional<CalendarDay> day;
    std::optional<Fix> clock;
    std::optional<int> periodHour;
    std::vector<Span> spans;
    const auto take = [&spans](const Fix& f) {
        spans.push_back(f.span);
        if (f.extra) {
            spans.push_back(*f.extra);
        }
    };
    for (const DateRule& rule : dateRules()) {
        if (count && !count->countedInDays) {
            break; // 「10分钟后」: the count is the whole answer
        }
        // A count of days, weeks or months names the day; a clock or a period may follow.
        const bool dayOpen = !day && !count;
        bool open = false;
        switch (rule.fixes) {
        case Fixes::instant:
            open = !count;
            break;
        case Fixes::day:
            open = dayOpen;
            break;
        case Fixes::dayOrClock:
            // Such a rule may supply either part, so it still runs when just one of them is
            // missing.
            open = dayOpen || !clock;
            break;
        case Fixes::clock:
            open = !clock;
            break;
        case Fixes::period:
            // A period only refines a day or day count that is already known and has no clock. It
            // is therefore never an answer by itself, and the period rules have to come last in
            // the table.
            open = !clock && !periodHour && !dayOpen;
            break;
        }
        if (!open) {
            continue;
        }
        const std::optional<Fix> f = rule.run(ctx);
        if (!f) {
            continue;
        }
        if (f->instant) {
            // A count that comes after a day or a clock is ignored, and its words are not reported
            // as part of the date.
            if (!count && dayOpen && !clock) {
                count = f;
                take(*f);
            }
            continue;
        }
        bool used = false;
        // A fix may carry both a day and a clock; only the part still open is taken over, and its
        // span is recorded if at least one part was used.
        if (f->day && dayOpen) {
            day = f->day;
            used = true;
        }
        if (f->clock && !clock) {
            clock = f;
            used = true;
        }
        if (f->periodHour && rule.fixes == Fixes::period) {
            periodHour = f->periodHour;
            used = true;
        }
        if (used) {
            take(*f);
        }
    }
    // The period needs no test here, because it is recorded only once a day or a count exists.
    if (!count && !day && !clock) {
        return std::nullopt;
    }
    // Has to precede the result lambda's first call, which reads the merged spans by reference.
    spans = merged(text, std::move(spans));
    if (spans.empty()) {
        return std::nullopt;
    }
    const auto result = [&](Instant at, bool hasTime) {
        return DateMatch{at, hasTime, day || count, matchedText(text, spans), spans};
    };
    if (count && !count->countedInDays) {
        return result(*count->instant, true);
    }
    std::optional<CalendarDay> base = day;
    if (!base && count) {
        // When a clock or period follows a count of days, only the calendar day of the counted
        // instant matters: 「3天后下午3点」 is 15:00 on the third day from now, whatever the time is now.
        const DateComponents c = cal.components(*count->instant);
        base = CalendarDay{c.year, c.month, c.day};
    }
    if (clock) {
        const ClockTime t = *clock->clock;
        if (base) {
            return result(ctx.at(*base, t.hour, t.minute), true);
        }
        Instant at = ctx.at(ctx.plusDays(0), t.hour, t.minute);
        // A clock without a day means its next occurrence. At 10:00, "9:00" becomes tomorrow's and
        // "11:00" today's; a time equal to the reference stays today.
        if (at < ref) {
            at = ctx.at(ctx.plusDays(1), t.hour, t.minute);
        }
        return result(at, true);
    }
    if (periodHour) {
        // base is set here, since a period implies a day or a count.
        return result(ctx.at(*base, *periodHour, 0), true);
    }
    if (count) {
        // A bare count of days returns the counted instant itself, not the default hour, and is
        // marked as having no time of its own.
        return result(*count->instant, false);
    }
    return result(ctx.at(*day, defaultHour, 0), false);
}

} // namespace tavrix::parser

namespace tavrix {

// Converts the text to UTF-16 for the engine and the matched words back to UTF-8; the spans, which
// index the UTF-16 text, are not passed on.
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
    // Without a calendar from the caller, the current one decides where days begin and end.
    return extractDate(text, referenceDate, defaultHour, Calendar::current());
}

std::optional<long long> LocalReminderParser::parseChineseOrArabicInt(std::string_view text)
{
    const icu::UnicodeString u = text::toUnicode(text);
    return parser::parseChineseOrArabicInt(parser::view(u));
}

} // namespace tavrix
