#include "core/parser/EnglishDateDetector.h"

#include <algorithm>
#include <array>
#include <string>
#include <string_view>
#include <vector>

namespace tavrix::parser {

namespace {

enum class Tok
{
    word,
    number,
    colon,
    comma,
    period,
    at, // "@"
    other,
};

struct Token
{
    Tok kind;
    int32_t start;
    int32_t end;
    std::string lower; // words: ASCII lower case; numbers: the digits
    int value = 0;     // numbers
};

bool asciiLetter(char16_t c)
{
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}

bool asciiDigit(char16_t c)
{
    return c >= u'0' && c <= u'9';
}

bool space(char16_t c)
{
    return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r' || c == u'\u00A0' || c == u'\u3000';
}

std::vector<Token> tokenize(const icu::UnicodeString& text)
{
    std::vector<Token> out;
    const int32_t n = text.length();
    int32_t i = 0;
    while (i < n) {
        const char16_t c = text.charAt(i);
        if (space(c)) {
            ++i;
            continue;
        }
        Token t{Tok::other, i, i + 1, {}, 0};
        if (asciiLetter(c) || c == u'\'') {
            int32_t j = i;
            while (j < n && (asciiLetter(text.charAt(j)) || (j > i && text.charAt(j) == u'\''))) {
                const char16_t ch = text.charAt(j);
                t.lower.push_back(static_cast<char>(ch >= u'A' && ch <= u'Z' ? ch + 32 : ch));
                ++j;
            }
            if (j == i) { // a lone apostrophe
                j = i + 1;
                t.kind = Tok::other;
            } else {
                t.kind = Tok::word;
            }
            t.end = j;
        } else if (asciiDigit(c)) {
            int32_t j = i;
            while (j < n && asciiDigit(text.charAt(j))) {
                if (t.lower.size() < 9) {
                    t.value = t.value * 10 + (text.charAt(j) - u'0');
                }
                t.lower.push_back(static_cast<char>(text.charAt(j)));
                ++j;
            }
            t.kind = Tok::number;
            t.end = j;
        } else if (c == u':') {
            t.kind = Tok::colon;
        } else if (c == u',') {
            t.kind = Tok::comma;
        } else if (c == u'.') {
            t.kind = Tok::period;
        } else if (c == u'@') {
            t.kind = Tok::at;
        } else {
            // Runs of anything else are one separator.
            int32_t j = i + 1;
            while (j < n && !space(text.charAt(j)) && !asciiLetter(text.charAt(j)) && !asciiDigit(text.charAt(j)) &&
                   text.charAt(j) != u':' && text.charAt(j) != u',' && text.charAt(j) != u'.' &&
                   text.charAt(j) != u'@') {
                ++j;
            }
            t.end = j;
        }
        const int32_t end = t.end;
        out.push_back(std::move(t));
        i = end;
    }
    return out;
}

constexpr std::array<std::pair<std::string_view, int>, 19> kWeekdays{{
    {"monday", 1}, {"tuesday", 2}, {"wednesday", 3}, {"thursday", 4}, {"friday", 5}, {"saturday", 6}, {"sunday", 7},
    {"mon", 1},    {"tue", 2},     {"tues", 2},      {"wed", 3},      {"thu", 4},    {"thur", 4},     {"thurs", 4},
    {"fri", 5},    {"sat", 6},     {"sun", 7},       {"weds", 3},     {"wednes", 3},
}};

constexpr std::array<std::pair<std::string_view, int>, 24> kMonths{{
    {"january", 1}, {"february", 2}, {"march", 3},     {"april", 4},    {"may", 5},       {"june", 6},
    {"july", 7},    {"august", 8},   {"september", 9}, {"october", 10}, {"november", 11}, {"december", 12},
    {"jan", 1},     {"feb", 2},      {"mar", 3},       {"apr", 4},      {"jun", 6},       {"jul", 7},
    {"aug", 8},     {"sep", 9},      {"sept", 9},      {"oct", 10},     {"nov", 11},      {"dec", 12},
}};

// Periods of the day after a day word ("tomorrow morning") or "this".
constexpr std::array<std::pair<std::string_view, int>, 4> kPeriods{{
    {"morning", 9},
    {"afternoon", 15},
    {"evening", 20},
    {"night", 20},
}};

template <std::size_t N> int lookup(const std::array<std::pair<std::string_view, int>, N>& table, std::string_view w)
{
    for (const auto& [word, value] : table) {
        if (word == w) {
            return value;
        }
    }
    return 0;
}

struct Day
{
    int year;
    int month;
    int day;
};

struct Time
{
    int hour; // 24 = midnight at the end of the day
    int minute;
    bool meridiem = false; // written with am/pm
};

// A parsed expression: [first, last) tokens.
struct Expr
{
    std::size_t first = 0;
    std::size_t last = 0;
    std::optional<Day> day;
    std::optional<Time> time;
    std::optional<Instant> absolute; // "in 2 hours": an instant, not a day and a time
    bool timeFromWords = false;      // a period of the day, or minutes or hours from now
};

class Parser
{
  public:
    Parser(
        const icu::UnicodeString& text, Instant ref, int defaultHour, const Calendar& cal, const DateComponents* today)
        : m_text(text)
        , m_tokens(tokenize(text))
        , m_ref(ref)
        , m_defaultHour(defaultHour)
        , m_cal(cal)
        , m_today(today ? *today : cal.components(ref))
    {}

    std::optional<DetectedDate> run()
    {
        for (std::size_t i = 0; i < m_tokens.size(); ++i) {
            if (auto e = expressionAt(i)) {
                return finish(*e);
            }
        }
        return std::nullopt;
    }

  private:
    const Token* tok(std::size_t i) const
    {
        return i < m_tokens.size() ? &m_tokens[i] : nullptr;
    }
    bool isWord(std::size_t i, std::string_view w) const
    {
        const Token* t = tok(i);
        return t && t->kind == Tok::word && t->lower == w;
    }
    // Two tokens written without a gap ("10th", "7pm").
    bool adjacent(std::size_t a, std::size_t b) const
    {
        return tok(a) && tok(b) && m_tokens[a].end == m_tokens[b].start;
    }
    bool capitalised(std::size_t i) const
    {
        const char16_t c = m_text.charAt(m_tokens[i].start);
        return c >= u'A' && c <= u'Z';
    }

    // The day may run past the month's end; building the instant rolls it over.
    Day dayPlus(int days) const
    {
        return {m_today.year, m_today.month, m_today.day + days};
    }

    std::optional<Expr> expressionAt(std::size_t i)
    {
        if (auto e = dayAt(i)) {
            // A time right after the day: "Friday at 7pm", "tomorrow, 9:30", "today 5pm".
            std::size_t j = e->last;
            if (tok(j) && tok(j)->kind == Tok::comma) {
                ++j;
            }
            const bool tonight = isWord(e->first, "tonight") || isWord(e->first, "tonite");
            if ((!e->time || tonight) && !e->absolute) {
                if (auto t = timeAt(j)) {
                    e->time = t->time;
                    e->last = t->last;
                    e->timeFromWords = t->timeFromWords; // "Friday EOD"
                    // "tonight at 8" is 20:00
                    if (tonight && !e->time->meridiem && e->time->hour >= 1 && e->time->hour <= 11) {
                        e->time->hour += 12;
                    }
                } else if (auto p = !e->time ? periodAt(j) : std::nullopt) {
                    e->time = Time{p->second, 0};
                    e->last = p->first;
                    e->timeFromWords = true;
                }
            }
            return e;
        }
        if (auto t = timeAt(i)) {
            // A day right after the time: "7pm tomorrow", "5pm on Friday".
            std::size_t j = t->last;
            if (tok(j) && tok(j)->kind == Tok::comma) {
                ++j;
            }
            const bool tonight = isWord(j, "tonight") || isWord(j, "tonite");
            if (auto d = dayAt(j); d && !d->absolute && (!d->time || tonight)) {
                t->day = d->day;
                t->last = d->last;
                // "at 6 tonight" is 18:00
                if (tonight && !t->time->meridiem && t->time->hour >= 1 && t->time->hour <= 11) {
                    t->time->hour += 12;
                    t->timeFromWords = true;
                }
            }
            return t;
        }
        return std::nullopt;
    }

    // "morning", "afternoon", ... → (end token, hour)
    std::optional<std::pair<std::size_t, int>> periodAt(std::size_t i) const
    {
        const Token* t = tok(i);
        if (!t || t->kind != Tok::word) {
            return std::nullopt;
        }
        if (const int h = lookup(kPeriods, t->lower)) {
            return std::make_pair(i + 1, h);
        }
        return std::nullopt;
    }

    std::optional<Expr> dayAt(std::size_t i)
    {
        const Token* t = tok(i);
        if (!t) {
            return std::nullopt;
        }
        if (auto later = fromNowAt(i)) {
            return later;
        }
        Expr e;
        e.first = i;
        if (t->kind == Tok::word) {
            const std::string& w = t->lower;
            // Chat spellings: "tmr", "tmrw", "tonite".
            const bool tomorrow = w == "tomorrow" || w == "tmr" || w == "tmrw" || w == "tmw";
            const bool tonight = w == "tonight" || w == "tonite";
            if (w == "today" || tomorrow || w == "yesterday" || tonight) {
                e.day = dayPlus(tomorrow ? 1 : w == "yesterday" ? -1 : 0);
                e.last = i + 1;
                if (tonight) {
                    e.time = Time{20, 0};
                    e.timeFromWords = true;
                }
                return e;
            }
            if (w == "this") {
                if (auto p = periodAt(i + 1)) { // "this morning"
                    e.day = dayPlus(0);
                    e.time = Time{p->second, 0};
                    e.last = p->first;
                    e.timeFromWords = true;
                    return e;
                }
            }
            if ((w == "this" || w == "next") && isWord(i + 1, "weekend")) {
                const int today = m_today.weekday == 1 ? 7 : m_today.weekday - 1;
                e.day = dayPlus(std::max(0, 6 - today) + (w == "next" ? 7 : 0));
                e.last = i + 2;
                return e;
            }
            if ((w == "on" || w == "by" || w == "due") && isWord(i + 1, "the")) {
                if (auto d = ordinalDayAt(i + 2)) { // "by the 3rd", "due the 21st"
                    d->first = i;
                    return d;
                }
            }
            if (w == "next" || w == "this" || w == "on" || w == "coming") {
                if (isWord(i + 1, "week") && w == "next") {
                    const int today = m_today.weekday == 1 ? 7 : m_today.weekday - 1;
                    e.day = dayPlus(8 - today); // Monday of next week
                    e.last = i + 2;
                    return e;
                }
                if (isWord(i + 1, "month") && w == "next") {
                    const auto c = m_cal.components(m_cal.addMonths(m_ref, 1));
                    e.day = Day{c.year, c.month, 1};
                    e.last = i + 2;
                    return e;
                }
                if (auto wd = weekdayAt(i + 1, true)) {
                    e.day = weekdayDay(*wd, w == "next");
                    e.last = i + 2;
                    return e;
                }
                if (w == "on") {
                    if (auto d = monthDayAt(i + 1)) {
                        d->first = i;
                        return d;
                    }
                }
                return std::nullopt;
            }
            if (w == "end" && isWord(i + 1, "of")) {
                std::size_t j = i + 2;
                if (isWord(j, "the")) {
                    ++j;
                }
                if (isWord(j, "week")) { // the working week's Friday
                    e.day = weekdayDay(5, false);
                    e.last = j + 1;
                    return e;
                }
                if (isWord(j, "month")) {
                    const auto nextMonth = m_cal.components(m_cal.addMonths(m_ref, 1));
                    const auto last =
                        m_cal.components(m_cal.addDays(m_cal.makeDate(nextMonth.year, nextMonth.month, 1, 12, 0), -1));
                    e.day = Day{last.year, last.month, last.day};
                    e.last = j + 1;
                    return e;
                }
                return std::nullopt;
            }
            if (w == "in") {
                return durationAt(i);
            }

            if (auto wd = weekdayAt(i, false)) {
                e.day = weekdayDay(*wd, false);
                e.last = i + 1;
                return e;
            }
        }
        return monthDayAt(i);
    }

    // A weekday name; abbreviations that are also English words ("sun", "sat", "wed", "mon")
    // only when capitalised or after next/this/on.
    std::optional<int> weekdayAt(std::size_t i, bool afterQualifier) const
    {
        const Token* t = tok(i);
        if (!t || t->kind != Tok::word) {
            return std::nullopt;
        }
        const int wd = lookup(kWeekdays, t->lower);
        if (!wd) {
            return std::nullopt;
        }
        const bool ambiguous = t->lower == "sun" || t->lower == "sat" || t->lower == "wed" || t->lower == "mon";
        // "Sat afternoon": a period of the day after it makes it the weekday.
        if (ambiguous && !afterQualifier && !periodAt(i + 1) &&
            (!capitalised(i) || (sentenceStart(i) && lowerCaseWordAt(i + 1)))) {
            return std::nullopt;
        }
        return wd;
    }

    // The first token of the text or of a sentence (after ".", "!" or "?").
    bool sentenceStart(std::size_t i) const
    {
        if (i == 0) {
            return true;
        }
        const Token& before = m_tokens[i - 1];
        if (before.kind == Tok::period) {
            return true;
        }
        if (before.kind != Tok::other) {
            return false;
        }
        const char16_t c = m_text.charAt(before.end - 1);
        return c == u'!' || c == u'?' || c == u'。' || c == u'！' || c == u'？';
    }

    bool lowerCaseWordAt(std::size_t i) const
    {
        const Token* t = tok(i);
        if (!t || t->kind != Tok::word) {
            return false;
        }
        const char16_t c = m_text.charAt(t->start);
        return c >= u'a' && c <= u'z';
    }

    // "3rd", "15th": a day of the month with its ordinal suffix; this month's, or next month's
    // once past.
    std::optional<Expr> ordinalDayAt(std::size_t i)
    {
        std::size_t next = 0;
        const auto d = dayNumberAt(i, next);
        std::size_t afterMonth = 0;
        if (!d || next != i + 2 || (isWord(next, "of") && monthAt(next + 1, afterMonth))) {
            return std::nullopt; // "the 2nd of January" names its month
        }
        Expr e;
        e.first = i;
        e.last = next;
        e.day = Day{m_today.year, m_today.month + (*d < m_today.day ? 1 : 0), *d};
        return e;
    }

    // "an hour from now", "3 days from now"
    std::optional<Expr> fromNowAt(std::size_t i)
    {
        if (!isWord(i + 2, "from") || !isWord(i + 3, "now")) {
            return std::nullopt;
        }
        auto e = countedSpan(i, i + 1);
        if (!e) {
            return std::nullopt;
        }
        e->first = i;
        e->last = i + 4;
        return e;
    }

    // Monday = 1 ... Sunday = 7; "next" is the one of next week, otherwise the coming one
    // (today when it is that weekday).
    Day weekdayDay(int target, bool next) const
    {
        const int today = m_today.weekday == 1 ? 7 : m_today.weekday - 1;
        int d = target - today;
        if (next || d < 0) {
            d += 7;
        }
        return dayPlus(d);
    }

    std::optional<int> monthAt(std::size_t i, std::size_t& next) const
    {
        const Token* t = tok(i);
        if (!t || t->kind != Tok::word) {
            return std::nullopt;
        }
        const int m = lookup(kMonths, t->lower);
        if (!m) {
            return std::nullopt;
        }
        next = i + 1;
        if (t->lower.size() <= 4 && tok(next) && tok(next)->kind == Tok::period && adjacent(i, next)) {
            ++next; // "Mar."
        }
        return m;
    }

    // A day of the month, with an ordinal suffix written on ("10th").
    std::optional<int> dayNumberAt(std::size_t i, std::size_t& next) const
    {
        const Token* t = tok(i);
        if (!t || t->kind != Tok::number || t->lower.size() > 2 || t->value < 1 || t->value > 31) {
            return std::nullopt;
        }
        next = i + 1;
        if (const Token* s = tok(next);
            s && s->kind == Tok::word && adjacent(i, next) &&
            (s->lower == "st" || s->lower == "nd" || s->lower == "rd" || s->lower == "th")) {
            ++next;
        } else if (s && s->kind == Tok::word && adjacent(i, next)) {
            return std::nullopt; // "10am" is a time, "5x" nothing
        }
        return t->value;
    }

    std::optional<int> yearAt(std::size_t i, std::size_t& next) const
    {
        std::size_t j = i;
        if (tok(j) && tok(j)->kind == Tok::comma) {
            ++j;
        }
        const Token* t = tok(j);
        if (!t || t->kind != Tok::number || t->lower.size() != 4 || t->value < 1900 || t->value > 2999) {
            return std::nullopt;
        }
        if (tok(j + 1) && tok(j + 1)->kind == Tok::colon && adjacent(j, j + 1)) {
            return std::nullopt;
        }
        next = j + 1;
        return t->value;
    }

    // "March 10", "Mar 10th, 2026", "10 March", "10th of March 2026", "the 10th of March".
    std::optional<Expr> monthDayAt(std::size_t i)
    {
        Expr e;
        e.first = i;
        std::size_t j = 0;
        int month = 0;
        int day = 0;
        if (auto m = monthAt(i, j)) {
            std::size_t k = 0;
            const auto d = dayNumberAt(j, k);
            if (!d) {
                return std::nullopt;
            }
            month = *m;
            day = *d;
            j = k;
        } else {
            std::size_t start = i;
            if (isWord(i, "the")) {
                ++start;
            }
            std::size_t k = 0;
            const auto d = dayNumberAt(start, k);
            if (!d) {
                return std::nullopt;
            }
            const bool hadThe = start != i;
            if (isWord(k, "of")) {
                ++k;
            } else if (hadThe) {
                return std::nullopt;
            }
            std::size_t after = 0;
            const auto named = monthAt(k, after);
            if (!named) {
                return std::nullopt;
            }
            month = *named;
            day = *d;
            j = after;
        }
        std::size_t afterYear = 0;
        int year = m_today.year;
        if (auto y = yearAt(j, afterYear)) {
            year = *y;
            j = afterYear;
        } else {
            // Up to 30 days back stays this year; older dates are next year's.
            const Instant date = m_cal.makeDate(year, month, day);
            if (date < m_cal.startOfDay(m_ref) && date < m_cal.addDays(m_ref, -30)) {
                ++year;
            }
        }
        e.day = Day{year, month, day};
        e.last = j;
        return e;
    }

    // "in 2 hours", "in a week", "in 3 days", "in half an hour"
    std::optional<Expr> durationAt(std::size_t i)
    {
        if (isWord(i + 1, "half") && (isWord(i + 2, "an") || isWord(i + 2, "a")) && isWord(i + 3, "hour")) {
            Expr e;
            e.first = i;
            e.last = i + 4;
            e.absolute = m_cal.addMinutes(m_ref, 30);
            e.time = Time{0, 0};
            e.timeFromWords = true;
            return e;
        }
        auto e = countedSpan(i + 1, i + 2);
        if (e) {
            e->first = i;
        }
        return e;
    }

    static int numberWord(const std::string& w)
    {
        static constexpr std::array<std::string_view, 13> kNumbers{
            "", "one", "two", "three", "four", "five", "six", "seven", "eight", "nine", "ten", "eleven", "twelve"};
        for (std::size_t k = 1; k < kNumbers.size(); ++k) {
            if (kNumbers[k] == w) {
                return static_cast<int>(k);
            }
        }
        if (w == "a" || w == "an") {
            return 1;
        }
        if (w == "couple") {
            return 2;
        }
        if (w == "few") {
            return 3;
        }
        return w == "fifteen" ? 15 : w == "twenty" ? 20 : w == "thirty" ? 30 : w == "forty" ? 40 : 0;
    }

    // A count at `count` ("2", "a", "an", "one", "two") and its unit at `unit`, from now.
    std::optional<Expr> countedSpan(std::size_t count, std::size_t unit)
    {
        if (isWord(count, "a") && (isWord(count + 1, "couple") || isWord(count + 1, "few"))) {
            ++count; // "a couple of days"
            ++unit;
        }
        const Token* n = tok(count);
        if (!n) {
            return std::nullopt;
        }
        int amount = 0;
        if (n->kind == Tok::number && n->lower.size() <= 3) {
            amount = n->value;
        } else if (n->kind == Tok::word && (amount = numberWord(n->lower)) > 0) {
            // "two", "a couple of", "a few" (three)
            if ((n->lower == "couple" || n->lower == "few") && isWord(unit, "of")) {
                ++unit;
            }
        } else {
            return std::nullopt;
        }
        const Token* u = tok(unit);
        if (!u || u->kind != Tok::word || amount < 1) {
            return std::nullopt;
        }
        const std::string& w = u->lower;
        Expr e;
        e.last = unit + 1;
        if (w == "min" || w == "mins" || w == "minute" || w == "minutes") {
            e.absolute = m_cal.addMinutes(m_ref, amount);
            e.time = Time{0, 0};
            e.timeFromWords = true;
            return e;
        }
        if (w == "hour" || w == "hours" || w == "hr" || w == "hrs") {
            e.absolute = m_cal.addHours(m_ref, amount);
            e.time = Time{0, 0};
            e.timeFromWords = true;
            return e;
        }
        if (w == "day" || w == "days") {
            e.absolute = m_cal.addDays(m_ref, amount);
        } else if (w == "week" || w == "weeks") {
            e.absolute = m_cal.addDays(m_ref, amount * 7);
        } else if (w == "month" || w == "months") {
            e.absolute = m_cal.addMonths(m_ref, amount);
        } else {
            return std::nullopt;
        }
        const auto c = m_cal.components(*e.absolute);
        e.day = Day{c.year, c.month, c.day};
        return e;
    }

    // "am", "pm", "a.m.", "p.m." starting at i → (is pm, next token)
    std::optional<std::pair<bool, std::size_t>> meridiemAt(std::size_t i) const
    {
        const Token* t = tok(i);
        if (!t || t->kind != Tok::word) {
            return std::nullopt;
        }
        if (t->lower == "am" || t->lower == "pm") {
            std::size_t next = i + 1;
            if (tok(next) && tok(next)->kind == Tok::period && adjacent(i, next)) {
                ++next;
            }
            return std::make_pair(t->lower == "pm", next);
        }
        if ((t->lower == "a" || t->lower == "p") && tok(i + 1) && tok(i + 1)->kind == Tok::period &&
            isWord(i + 2, "m") && adjacent(i, i + 1) && adjacent(i + 1, i + 2)) {
            std::size_t next = i + 3;
            if (tok(next) && tok(next)->kind == Tok::period && adjacent(i + 2, next)) {
                ++next;
            }
            return std::make_pair(t->lower == "p", next);
        }
        return std::nullopt;
    }

    std::optional<Expr> timeAt(std::size_t i)
    {
        Expr e;
        e.first = i;
        std::size_t j = i;
        bool at = false;
        if (isWord(j, "at") || (tok(j) && tok(j)->kind == Tok::at)) {
            at = true;
            ++j;
        }
        // The end of the working day, by the convention of 17:00.
        if (isWord(j, "eod") || isWord(j, "cob")) {
            e.time = Time{17, 0};
            e.last = j + 1;
            e.timeFromWords = true;
            return e;
        }
        if ((isWord(j, "end") || isWord(j, "close")) && isWord(j + 1, "of") &&
            (isWord(j + 2, "day") || isWord(j + 2, "business"))) {
            e.time = Time{17, 0};
            e.last = j + 3;
            e.timeFromWords = true;
            return e;
        }
        if (isWord(j, "noon") || isWord(j, "midnight")) {
            e.time = isWord(j, "noon") ? Time{12, 0} : Time{24, 0};
            e.last = j + 1;
            return e;
        }
        const Token* h = tok(j);
        if (!h || h->kind != Tok::number || h->lower.size() > 2) {
            return std::nullopt;
        }
        int hour = h->value;
        int minute = 0;
        bool hasMinutes = false;
        std::size_t k = j + 1;
        if (tok(k) && tok(k)->kind == Tok::colon && tok(k + 1) && tok(k + 1)->kind == Tok::number &&
            tok(k + 1)->lower.size() == 2 && adjacent(j, k) && adjacent(k, k + 1)) {
            minute = tok(k + 1)->value;
            hasMinutes = true;
            k += 2;
        }
        if (const auto mer = meridiemAt(k)) {
            if (hour < 1 || hour > 12 || minute > 59) {
                return std::nullopt;
            }
            hour = mer->first ? (hour == 12 ? 12 : hour + 12) : (hour == 12 ? 0 : hour);
            e.time = Time{hour, minute, true};
            e.last = mer->second;
            return e;
        }
        if (!at && !hasMinutes) {
            return std::nullopt; // a bare number is not a time
        }
        if (hour > 23 || minute > 59) {
            return std::nullopt;
        }
        // A word stuck to the number ("7th") is something else.
        if (const Token* s = tok(k); s && s->kind == Tok::word && adjacent(k - 1, k)) {
            return std::nullopt;
        }
        e.time = Time{hour, minute};
        e.last = k;
        return e;
    }

    DetectedDate finish(const Expr& e) const
    {
        DetectedDate d;
        d.start = m_tokens[e.first].start;
        d.length = m_tokens[e.last - 1].end - d.start;
        d.hasDay = e.day.has_value();
        d.hasTime = e.time.has_value();
        d.timeFromWords = e.timeFromWords;
        if (e.time) {
            d.hour = e.time->hour;
            d.minute = e.time->minute;
        }
        if (e.absolute) {
            d.date = *e.absolute;
            d.fromNow = true;
            d.countedInDays = !e.timeFromWords;
            return d;
        }
        if (e.day && e.time) {
            d.date = m_cal.makeDate(e.day->year, e.day->month, e.day->day, e.time->hour, e.time->minute);
        } else if (e.day) {
            d.date = m_cal.makeDate(e.day->year, e.day->month, e.day->day, m_defaultHour, 0);
        } else {
            d.date = m_cal.makeDate(m_today.year, m_today.month, m_today.day, e.time->hour, e.time->minute);
            if (d.date < m_ref) {
                d.date = m_cal.addDays(d.date, 1);
            }
        }
        return d;
    }

    const icu::UnicodeString& m_text;
    std::vector<Token> m_tokens;
    Instant m_ref;
    int m_defaultHour;
    const Calendar& m_cal;
    DateComponents m_today;
};

} // namespace

std::optional<DetectedDate> detectEnglishDate(const icu::UnicodeString& text,
                                              Instant referenceDate,
                                              int defaultHour,
                                              const Calendar& calendar,
                                              const DateComponents* today)
{
    return Parser(text, referenceDate, defaultHour, calendar, today).run();
}

} // namespace tavrix::parser
