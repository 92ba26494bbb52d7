/*
 * Finds the first English date or time expression in a text and turns it into an instant, plus the
 * UTF-16 range it covers. The text is cut into tokens once; then each token in turn is tried as
 * the start of a day, and after that as the start of a time. The readers work on token indices:
 * each gets a start index and reports the index just past what it read, where the next reader goes
 * on. Days stay plain calendar fields until the last step builds the instant through the calendar.
 */
#include "core/parser/EnglishDateDetector.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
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
    // The full stop. Periods of the day such as "morning" are ordinary words and are looked up in
    // a table.
    period,
    at, // "@"
    other,
};

// `start` and `end` are UTF-16 offsets into the text, end exclusive. White space makes no token,
// but it shows as a gap between one token's `end` and the next one's `start`, which is how "7pm"
// and "7 pm" are told apart.
struct Token
{
    Tok kind;
    int32_t start;
    int32_t end;
    std::string lower; // words: ASCII lower case; numbers: the digits
    // Holds only the first nine digits of a longer run. Length checks therefore use
    // `lower.size()`, which counts every digit, leading zeros included.
    int value = 0;     // numbers
};

// Letters outside ASCII end a word: "café" gives the word "caf" and a separate `other` token.
bool asciiLetter(char16_t c)
{
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}

bool asciiDigit(char16_t c)
{
    return c >= u'0' && c <= u'9';
}

// Includes the no-break space and the ideographic space, so that they part words just as a plain
// blank does.
bool space(char16_t c)
{
    return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r' || c == u'\u00A0' || c == u'\u3000';
}

// Cuts the text from left to right; every character that is not white space ends up in exactly one
// token. Each branch leaves `end` past `i`, which is what makes the loop finish.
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
            // An apostrophe counts only once the word has begun: "o'clock" is one word, while
            // "'til" is an apostrophe token followed by the word "til". It also means that
            // "friday's" is a different word from "friday".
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
                // Nine digits reach at most 999,999,999, which fits an int. Further digits are
                // still kept in `lower`, so the readers that limit the length turn such a number
                // down.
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
            // Text in another script, an emoji or a row of dashes becomes a single token this way.
            // The characters with a token kind of their own end the run.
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

// Monday is 1 and Sunday 7. Keys must be lower case, since they are compared with `Token::lower`.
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

// Returns 0 for an unknown word, which callers test as "no match". No table may therefore hold 0
// as a value.
template <std::size_t N> int lookup(const std::array<std::pair<std::string_view, int>, N>& table, std::string_view w)
{
    for (const auto& [word, value] : table) {
        if (word == w) {
            return value;
        }
    }
    return 0;
}

// Fields as counted, not yet a checked date: on the 1st, yesterday has `day` 0, and in December
// the next month is 13. `makeDate` has to bring them into range.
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
    // Also set for "5 in the afternoon" and the like. It marks the hour as settled, so that a
    // "tonight" beside it does not add another 12.
    bool meridiem = false; // written with am/pm
};

// A parsed expression: [first, last) tokens.
struct Expr
{
    // `last` is one past the final token. Each reader takes at least one token, so `last` is
    // greater than `first`; the final step relies on that.
    std::size_t first = 0;
    std::size_t last = 0;
    std::optional<Day> day;
    // Next to `absolute` this is only a 00:00 marker saying that the instant carries its own time;
    // the date is then taken from `absolute`.
    std::optional<Time> time;
    std::optional<Instant> absolute; // "in 2 hours": an instant, not a day and a time
    bool timeFromWords = false;      // a period of the day, or minutes or hours from now
};

// Reads one text. It keeps references to the text and the calendar, so both must outlive it.
class Parser
{
  public:
    // `today` spares a calendar call when the caller already has the fields; without it they are
    // worked out from `ref`. The two must describe the same moment, because named days are counted
    // from the fields and spans of time from `ref`.
    Parser(
        const icu::UnicodeString& text, Instant ref, int defaultHour, const Calendar& cal, const DateComponents* today)
        : m_text(text)
        , m_tokens(tokenize(text))
        , m_ref(ref)
        , m_defaultHour(defaultHour)
        , m_cal(cal)
        , m_today(today ? *today : cal.components(ref))
    {
        // Counts before "from", "later", "ago" or "hence" are looked for only when one of these is there.
        for (const Token& t : m_tokens) {
            // "before" is in the list for "2 days before now". A new word handled in `fromNowAt`
            // must be added here as well, or that method gives up before it looks.
            m_countAfter =
                m_countAfter || (t.kind == Tok::word && (t.lower == "from" || t.lower == "later" || t.lower == "ago" ||
                                                         t.lower == "hence" || t.lower == "before"));
        }
    }

    // The leftmost start that parses wins and the rest of the text is not looked at: "at 5 call
    // about Friday" gives 5:00 without a day.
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
    // Null past the end, so the readers can look several tokens ahead without checking the length
    // themselves.
    const Token* tok(std::size_t i) const
    {
        return i < m_tokens.size() ? &m_tokens[i] : nullptr;
    }
    // `w` must be given in lower case. False past the end of the tokens.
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
    // Reads the original text, as the token keeps only the lower-case form. `i` must be a valid
    // index.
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

    // Reads a day with an optional time after it, or a time with an optional day after it. The day
    // goes first so that "Friday at 7pm" is taken whole from its first token.
    std::optional<Expr> expressionAt(std::size_t i)
    {
        if (auto e = dayAt(i)) {
            // A time right after the day: "Friday at 7pm", "tomorrow, 9:30", "today 5pm".
            std::size_t j = e->last;
            // `j` steps over the comma but `last` stays where it is, so the comma joins the span
            // only when a time follows it.
            if (tok(j) && tok(j)->kind == Tok::comma) {
                ++j;
            }
            const bool tonight = isWord(e->first, "tonight") || isWord(e->first, "tonite");
            // "tonight" comes with 20:00 as a default that a clock may replace. Any other day that
            // brings its own time, such as "this morning", keeps it, and a count from now keeps
            // its instant.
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
                    // "Friday morning" becomes 9:00 on Friday. Only reached when neither the day
                    // nor a clock after it gave a time.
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
            // A day with a time of its own would contradict the clock just read, so "7pm this
            // morning" stays 7pm alone. "tonight" is let through because its 20:00 is only a
            // default.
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

    // Reads a day at `i`; the result may bring a time ("tonight") or be an instant ("now", "in 2
    // hours"). The order of the branches matters, since several share their first word: "this" may
    // open a period of the day, a week or a weekday. The calls back into this method start at a
    // later token, so the recursion ends.
    std::optional<Expr> dayAt(std::size_t i)
    {
        const Token* t = tok(i);
        if (!t) {
            return std::nullopt;
        }
        // Counts go first because they begin with a number or an article that the branches below
        // would read differently or pass over, as in "a week from Monday".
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
            // Most words start with none of the letters the phrases below start with.
            const char c0 = w[0];
            // A shortcut for words like "meeting" or "Monday", which can only be a weekday or a
            // month. A new phrase below needs its first letter in this string, or it is not
            // reached. `w[0]` exists because a word token has at least one letter.
            if (std::string_view("abcdefilnopstw").find(c0) == std::string_view::npos) {
                if (auto wd = weekdayAt(i, false)) {
                    e.day = weekdayDay(*wd, false);
                    e.last = i + 1;
                    return weekdayOfWeek(e, *wd);
                }
                return monthDayAt(i);
            }
            // Comes back empty for "this Friday" or "last Monday", which the branches further down
            // then read.
            if (auto r = (c0 == 't' || c0 == 'n' || c0 == 'c' || c0 == 'l' || c0 == 'p') ? relativePeriodAt(i)
                                                                                         : std::nullopt) {
                return r;
            }
            // With a month after it ("on the 3rd of March") `ordinalDayAt` declines, and the month
            // reading gets its turn instead.
            if ((w == "on" || w == "by" || w == "due") && isWord(i + 1, "the")) {
                if (auto d = ordinalDayAt(i + 2)) { // "by the 3rd", "due the 21st"
                    d->first = i;
                    return d;
                }
            }
            // "last Friday", "this past Monday": the latest such day before today; "last night".
            if ((c0 == 'l' || c0 == 'p' || c0 == 't') &&
                (w == "last" || w == "past" || (w == "this" && isWord(i + 1, "past")))) {
                const std::size_t j = w == "this" ? i + 2 : i + 1;
                if (auto wd = weekdayAt(j, true)) {
                    const int d = *wd - isoToday();
                    // Today's own weekday counts as a week ago. On a Wednesday, "last Friday" is 5
                    // - 3 = 2, so 5 days back; "last Monday" is 2 days back and "last Wednesday"
                    // 7.
                    e.day = dayPlus(d >= 0 ? d - 7 : d);
                    e.last = j + 1;
                    return e;
                }
                if (w == "last" && isWord(j, "night")) {
                    e.day = dayPlus(-1);
                    e.time = Time{20, 0};
                    e.timeFromWords = true;
                    e.last = j + 1;
                    return e;
                }
                return std::nullopt;
            }
            // "first thing tomorrow", "first thing Monday", "first thing in the morning": 08:00.
            if (w == "first" && isWord(i + 1, "thing")) {
                std::size_t j = i + 2;
                if (isWord(j, "on")) {
                    ++j;
                }
                if (isWord(j, "in") && isWord(j + 1, "the") && isWord(j + 2, "morning")) {
                    // From 8:00 on, this morning's 08:00 has begun or gone by, so tomorrow is
                    // meant; at 7:59 it is still today.
                    e.day = dayPlus(m_today.hour >= 8 ? 1 : 0);
                    e.last = j + 3;
                } else if (auto d = dayAt(j); d && d->day && !d->absolute && !d->time) {
                    e.day = d->day;
                    e.last = d->last;
                } else {
                    // No usable day follows, so the span ends after "thing", even if an "on" was
                    // stepped over while looking.
                    e.day = dayPlus(m_today.hour >= 8 ? 1 : 0);
                    e.last = i + 2;
                }
                e.time = Time{8, 0};
                e.timeFromWords = true;
                return e;
            }
            // "now", "right now": this instant ("for now", "by now", "from now on" are none).
            if (w == "now" && !nowIsNoTime(i)) {
                e.last = i + 1;
                e.absolute = m_ref;
                // A placeholder: it makes the result report a time, while the instant itself is
                // the reference moment.
                e.time = Time{0, 0};
                e.timeFromWords = true;
                return e;
            }
            if (w == "next" || w == "this" || w == "on" || w == "coming") {
                if (auto wd = weekdayAt(i + 1, true)) {
                    // On a Wednesday, "this Friday" is 2 days ahead and "next Friday" 9.
                    e.day = weekdayDay(*wd, w == "next");
                    e.last = i + 2;
                    // After "next" the week is already fixed, so only a written date ("next
                    // Friday, March 9") may still change the day. The other words may be followed
                    // by a week, as in "on Friday next week".
                    return w == "next" ? withDateAfter(e) : weekdayOfWeek(e, *wd);
                }
                if (w == "on") {
                    if (auto d = monthDayAt(i + 1)) {
                        d->first = i;
                        return d;
                    }
                }
                // Ends the reading at this token only. The scan goes on, so in "this March 10" the
                // date is found from "March".
                return std::nullopt;
            }
            if ((w == "end" || w == "beginning" || w == "start") && isWord(i + 1, "of")) {
                // Empty for "end of day"; `timeAt` then reads the same tokens as 17:00.
                return endOfAt(i);
            }
            // "the Monday after next": the Monday of the week after next.
            if (w == "the") {
                if (auto wd = weekdayAt(i + 1, true); wd && isWord(i + 2, "after") && isWord(i + 3, "next")) {
                    // On a Wednesday, "the Monday after next" is 1 - 3 + 14 = 12 days ahead.
                    e.day = dayPlus(*wd - isoToday() + 14);
                    e.last = i + 4;
                    return e;
                }
            }
            if (w == "in" || w == "after" || w == "within") {
                return durationAt(i);
            }

            if (auto wd = weekdayAt(i, false)) {
                e.day = weekdayDay(*wd, false);
                e.last = i + 1;
                return weekdayOfWeek(e, *wd);
            }
        }
        // Reached by numbers ("10 March"), by month names and by "the 10th of March".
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
        // A capital proves nothing at the start of a sentence. "Sat down with Tom" is no weekday,
        // because a lower-case word follows; "Sat 9:30" is one.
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
        // An `other` token can be a run of several signs, and its last one decides: "?!" ends a
        // sentence, "!)" does not.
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

    // The calendar counts Sunday as 1 and Saturday as 7; here Monday is 1 and Sunday 7. A
    // Wednesday comes in as 4 and goes out as 3.
    int isoToday() const
    {
        return m_today.weekday == 1 ? 7 : m_today.weekday - 1;
    }

    // "for now", "by now", "until now", "up to now", "from now on", "now that", "now and then".
    bool nowIsNoTime(std::size_t i) const
    {
        if (i > 0) {
            const Token& b = m_tokens[i - 1];
            if (b.kind == Tok::word &&
                (b.lower == "for" || b.lower == "by" || b.lower == "until" || b.lower == "till" || b.lower == "til" ||
                 b.lower == "to" || b.lower == "from")) {
                return true;
            }
        }
        return isWord(i + 1, "on") || isWord(i + 1, "that") || isWord(i + 1, "and");
    }

    // Months from now's month, as the first day of that month.
    Day firstOfMonth(int months) const
    {
        // Counting from the 1st avoids starting on a day that the target month lacks, such as the
        // 31st. Noon keeps an hour's clock change from moving the day. `months` may be negative,
        // and the year follows: two months from November is January of the next year.
        const auto c = m_cal.components(m_cal.addMonths(m_cal.makeDate(m_today.year, m_today.month, 1, 12, 0), months));
        return Day{c.year, c.month, 1};
    }

    // The last day of the month `months` from now's.
    Day lastOfMonth(int months) const
    {
        // One day before the first of the following month, which gives the right length for every
        // month, February in leap years included.
        const Day first = firstOfMonth(months + 1);
        const auto c = m_cal.components(m_cal.addDays(m_cal.makeDate(first.year, first.month, 1, 12, 0), -1));
        return Day{c.year, c.month, c.day};
    }

    // "this/next/last week|month|quarter|year|weekend", "the week after next", "next week Friday".
    // A period that has begun is today; next and last are their first day (Monday, the 1st).
    std::optional<Expr> relativePeriodAt(std::size_t i) const
    {
        Expr e;
        e.first = i;
        std::size_t j = i + 1;
        int step = 0;
        // The noun stands at `i + 1` in all forms, "the week after next" included; only the end of
        // the phrase differs. `step` counts periods from the current one.
        if (isWord(i, "the") && isWord(i + 2, "after") && isWord(i + 3, "next")) {
            step = 2; // "the week after next"
        } else if (isWord(i, "next") || isWord(i, "coming")) {
            step = 1;
        } else if (isWord(i, "last") || isWord(i, "past") || isWord(i, "previous")) {
            step = -1;
        } else if (!isWord(i, "this")) {
            return std::nullopt;
        }
        const std::size_t after = step == 2 ? i + 4 : i + 2;
        const int today = isoToday();
        if (isWord(j, "week")) {
            e.last = after;
            // "next week Friday", "next week on Friday", "this week Thursday": that week's day.
            std::size_t k = after;
            if (isWord(k, "on")) {
                ++k;
            }
            if (auto wd = weekdayAt(k, true)) {
                // "next week Friday" on a Wednesday is 5 - 3 + 7 = 9 days ahead; "last week
                // Friday" is 5 - 3 - 7, so 5 days back.
                e.day = dayPlus(*wd - today + 7 * step);
                e.last = k + 1;
                return e;
            }
            // 1 - today goes back to this week's Monday and `step` moves it by weeks: on a
            // Wednesday, next week starts 1 - 3 + 7 = 5 days ahead.
            e.day = dayPlus(step == 0 ? 0 : 1 - today + 7 * step);
            return e;
        }
        if (isWord(j, "weekend")) {
            // A weekend stands for its Saturday. On a Sunday 6 - 7 would point to yesterday, so
            // "this weekend" is held at today.
            e.day = dayPlus(step == 0 ? std::max(0, 6 - today) : 6 - today + 7 * step);
            e.last = after;
            return e;
        }
        if (isWord(j, "month")) {
            e.day = step == 0 ? dayPlus(0) : firstOfMonth(step);
            e.last = after;
            return e;
        }
        if (isWord(j, "quarter")) {
            // Integer division finds the quarter's first month: for August, (8 - 1) / 3 * 3 + 1 =
            // 7, July. "next quarter" is then 7 - 8 + 3 = 2 months ahead, October 1.
            const int quarterStart = (m_today.month - 1) / 3 * 3 + 1;
            e.day = step == 0 ? dayPlus(0) : firstOfMonth(quarterStart - m_today.month + 3 * step);
            e.last = after;
            return e;
        }
        if (isWord(j, "year")) {
            e.day = step == 0 ? dayPlus(0) : Day{m_today.year + step, 1, 1};
            e.last = after;
            return e;
        }
        return std::nullopt;
    }

    // "end of the week" (Friday), "end of next month", "end of the year", "end of this quarter",
    // "beginning of next month", "start of next week".
    std::optional<Expr> endOfAt(std::size_t i) const
    {
        // Expects "end", "beginning" or "start" at `i` with "of" after it; whatever is not "end"
        // is read as the beginning.
        const bool end = isWord(i, "end");
        Expr e;
        e.first = i;
        std::size_t j = i + 2;
        int step = 0;
        if (isWord(j, "the")) {
            ++j;
        }
        if (isWord(j, "next")) {
            step = 1;
            ++j;
        } else if (isWord(j, "this")) {
            ++j;
        } else if (isWord(j, "last")) {
            step = -1;
            ++j;
        }
        // Set ahead for all the nouns below, each of which is the single word at `j`. It has no
        // effect when none of them matches.
        e.last = j + 1;
        const int today = isoToday();
        if (isWord(j, "week")) { // the working week: Monday to Friday
            e.day = dayPlus((end ? 5 : 1) - today + 7 * step);
            // At the weekend this week's Friday has passed, so the coming one is meant: on a
            // Saturday 5 - 6 + 7 = 6 days ahead. "last" and "next" name their week and are left as
            // they are.
            if (end && step == 0 && today > 5) {
                e.day = dayPlus(5 - today + 7);
            }
            return e;
        }
        if (isWord(j, "month")) {
            // The beginning of the current month is today on the 1st; from the 2nd on, the first
            // of the next month is taken.
            e.day = end ? lastOfMonth(step) : firstOfMonth(step == 0 && m_today.day > 1 ? 1 : step);
            return e;
        }
        if (isWord(j, "quarter")) {
            // Months from now to the quarter's first month. In August that is 7 - 8 = -1, July,
            // and the quarter ends with the month at -1 + 2 = 1, on September 30.
            const int first = (m_today.month - 1) / 3 * 3 + 1 - m_today.month + 3 * step;
            e.day = end ? lastOfMonth(first + 2) : firstOfMonth(first);
            return e;
        }
        if (isWord(j, "year")) {
            e.day = end ? Day{m_today.year + step, 12, 31} : Day{m_today.year + step, 1, 1};
            return e;
        }
        return std::nullopt;
    }

    // After a weekday: "Friday of next week", "Friday next week", "Monday after next", or the full
    // date it names ("Sunday, March 9, 2031"), which then decides.
    std::optional<Expr> weekdayOfWeek(Expr e, int weekday) const
    {
        // `k` only looks ahead. `e.last` moves when a phrase matches in full, so an "of" or "in"
        // that leads nowhere stays outside the span.
        std::size_t k = e.last;
        if (isWord(k, "after") && isWord(k + 1, "next")) {
            e.day = dayPlus(weekday - isoToday() + 14);
            e.last = k + 2;
            return e;
        }
        if (isWord(k, "of") || isWord(k, "in")) {
            ++k;
            if (isWord(k, "the") && isWord(k + 1, "week") && isWord(k + 2, "after") && isWord(k + 3, "next")) {
                e.day = dayPlus(weekday - isoToday() + 14);
                e.last = k + 4;
                return e;
            }
        }
        // 9 marks that none of the three words is there. 0 cannot serve for that, since it means
        // this week.
        const int step = isWord(k, "next") ? 1 : isWord(k, "last") ? -1 : isWord(k, "this") ? 0 : 9;
        if (step != 9 && isWord(k + 1, "week")) {
            e.day = dayPlus(weekday - isoToday() + 7 * step);
            e.last = k + 2;
            return e;
        }
        return withDateAfter(e);
    }

    // The date found replaces the weekday's day altogether, year included. Only `first` is carried
    // over, so that the span still starts at the weekday.
    std::optional<Expr> withDateAfter(Expr e) const
    {
        std::size_t k = e.last;
        if (tok(k) && tok(k)->kind == Tok::comma) {
            ++k;
        }
        if (auto d = monthDayAt(k)) {
            d->first = e.first;
            return d;
        }
        return e;
    }

    // "3rd", "15th": a day of the month with its ordinal suffix; this month's, or next month's
    // once past.
    std::optional<Expr> ordinalDayAt(std::size_t i)
    {
        std::size_t next = 0;
        const auto d = dayNumberAt(i, next);
        std::size_t afterMonth = 0;
        // Without a suffix `dayNumberAt` stops at `i + 1`, so this check demands one: "by the 3rd"
        // is a day, "by the 3" is not.
        if (!d || next != i + 2 || (isWord(next, "of") && monthAt(next + 1, afterMonth))) {
            return std::nullopt; // "the 2nd of January" names its month
        }
        Expr e;
        e.first = i;
        e.last = next;
        // On the 20th, "the 3rd" belongs to next month, while "the 20th" and "the 25th" stay in
        // this one. In December the month becomes 13 and rolls over with the instant.
        e.day = Day{m_today.year, m_today.month + (*d < m_today.day ? 1 : 0), *d};
        return e;
    }

    // A count with "from now", "later", "ago", "hence" or "from" a day after it: "an hour from now",
    // "2 days later", "3 days ago", "a week from tomorrow", "two weeks from Monday".
    std::optional<Expr> fromNowAt(std::size_t i)
    {
        if (!m_countAfter) {
            return std::nullopt;
        }
        const auto amount = amountAt(i);
        if (!amount) {
            return std::nullopt;
        }
        const std::size_t j = amount->end;
        if (isWord(j, "from") && isWord(j + 1, "now")) {
            return counted(*amount, i, j + 2, 1);
        }
        if (isWord(j, "later") || isWord(j, "hence")) {
            return counted(*amount, i, j + 1, 1);
        }
        if (isWord(j, "ago") || (isWord(j, "before") && isWord(j + 1, "now"))) {
            return counted(*amount, i, isWord(j, "ago") ? j + 1 : j + 2, -1);
        }
        // Only days and months can be counted from a named day; hours or minutes would need a time
        // to start from. For the same reason a base with its own time, such as "tonight", is
        // refused.
        if (isWord(j, "from") && !amount->minutes) {
            if (auto base = dayAt(j + 1); base && base->day && !base->absolute && !base->time) {
                const Instant from = m_cal.makeDate(base->day->year, base->day->month, base->day->day, 12, 0);
                // On a Wednesday, "two weeks from Monday" starts from the Monday 5 days ahead and
                // ends 19 days ahead. Noon as the starting hour keeps clock changes from shifting
                // the day.
                const auto c = m_cal.components(m_cal.addMonths(m_cal.addDays(from, amount->days), amount->months));
                base->day = Day{c.year, c.month, c.day};
                // The base already ends at the right token; its start moves back to take in the
                // count.
                base->first = i;
                return base;
            }
        }
        return std::nullopt;
    }

    // Monday = 1 ... Sunday = 7; "next" is the one of next week, otherwise the coming one
    // (today when it is that weekday).
    Day weekdayDay(int target, bool next) const
    {
        // On a Wednesday the plain reading gives Friday 2, Wednesday 0 and Monday -2 + 7 = 5. With
        // `next` they are 9, 7 and 5, so each lies in the week that starts next Monday.
        const int today = m_today.weekday == 1 ? 7 : m_today.weekday - 1;
        int d = target - today;
        if (next || d < 0) {
            d += 7;
        }
        return dayPlus(d);
    }

    // `next` is set only on success, to the token after the name and its full stop.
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
        // Only names of up to four letters take the stop with them; after "March." it is the end
        // of a sentence and stays outside.
        if (t->lower.size() <= 4 && tok(next) && tok(next)->kind == Tok::period && adjacent(i, next)) {
            ++next; // "Mar."
        }
        return m;
    }

    // A day of the month, with an ordinal suffix written on ("10th").
    std::optional<int> dayNumberAt(std::size_t i, std::size_t& next) const
    {
        // Checks 1 to 31 only; whether the month has that day is decided in `monthDayAt`. `next`
        // can be changed even when nothing is returned, so callers must test the result first.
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

    // Takes four digits from 1900 to 2999, with or without a comma before them. On failure `next`
    // is untouched, so the caller leaves that comma out of the span.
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
    std::optional<Expr> monthDayAt(std::size_t i) const
    {
        // Reads either order, month first or day first. A month without a day is not a date here,
        // and "the" in front of the day demands "of" after it.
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
            // "March 3 - 7", "March 3 to 7": the range starts on the first day.
            std::size_t end = 0;
            // The end of the range is read only to be covered by the span. In "March 3 to 7pm" it
            // is not a day number, so "to 7pm" is left for others.
            if ((dashAt(j) || isWord(j, "to") || isWord(j, "through") || isWord(j, "until")) &&
                dayNumberAt(j + 1, end)) {
                j = end;
            }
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
            // On March 15, "March 1" is 14 days back and stays in this year, while "January 10"
            // moves to the next.
            if (date < m_cal.startOfDay(m_ref) && date < m_cal.addDays(m_ref, -30)) {
                ++year;
            }
        }
        // "February 30", "June 31": no date (they do not roll over).
        using namespace std::chrono;
        // Done after the year is settled, because February 29 is valid only in some years.
        if (!year_month_day(std::chrono::year(year),
                            std::chrono::month(static_cast<unsigned>(month)),
                            std::chrono::day(static_cast<unsigned>(day)))
                 .ok()) {
            return std::nullopt;
        }
        e.day = Day{year, month, day};
        e.last = j;
        return e;
    }

    // "-", "–" or "—" between two numbers.
    bool dashAt(std::size_t i) const
    {
        // The token must be a single character: a run such as "--" is not taken as a range sign.
        const Token* t = tok(i);
        if (!t || t->kind != Tok::other || t->end - t->start != 1) {
            return false;
        }
        const char16_t c = m_text.charAt(t->start);
        return c == u'-' || c == u'\u2013' || c == u'\u2014' || c == u'~';
    }

    // "in 2 hours", "in a week", "in 3 days", "in half an hour", "in 1d 4h", "in 1.5 hours", "after 2
    // days", "within 3 days"
    std::optional<Expr> durationAt(std::size_t i)
    {
        // The word at `i` ("in", "after" or "within") is skipped for the count but stays in the
        // span. All three count forward.
        const auto amount = amountAt(i + 1);
        if (!amount) {
            return std::nullopt;
        }
        return counted(*amount, i, amount->end, 1);
    }

    // A span of time: months, days and minutes.
    struct Amount
    {
        // The three are kept apart because months have no fixed number of days, nor days a fixed
        // number of minutes where clocks change; the calendar adds each in its own way.
        int months = 0;
        int days = 0;
        long minutes = 0;
        std::size_t end = 0;
    };

    static int numberWord(const std::string& w)
    {
        static constexpr std::array<std::string_view, 13> kNumbers{
            "", "one", "two", "three", "four", "five", "six", "seven", "eight", "nine", "ten", "eleven", "twelve"};
        // The position in the table is the value, so "seven" at index 7 gives 7. The result 0
        // means that the word is not a number.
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

    // "and a half" at i
    bool andAHalf(std::size_t i) const
    {
        return isWord(i, "and") && isWord(i + 1, "a") && isWord(i + 2, "half");
    }

    // One count and its unit at i: "2 hours", "a week", "half an hour", "1.5 hours", "two and a half
    // days", "an hour and a half", "4h", "1d", "a couple of days".
    std::optional<Amount> partAt(std::size_t i) const
    {
        // `unit` is moved along until it stands on the unit word, whatever form the count before
        // it has. A count without a known unit is refused.
        const Token* n = tok(i);
        if (!n) {
            return std::nullopt;
        }
        double amount = 0;
        std::size_t unit = i + 1;
        bool written = false; // the unit written on the number ("4h")
        if (n->kind == Tok::word && n->lower == "half") {
            amount = 0.5;
            if (isWord(unit, "an") || isWord(unit, "a")) {
                ++unit;
            }
        } else if (n->kind == Tok::number && n->lower.size() <= 3) {
            amount = n->value;
            if (tok(i + 1) && tok(i + 1)->kind == Tok::period && tok(i + 2) && tok(i + 2)->kind == Tok::number &&
                adjacent(i, i + 1) && adjacent(i + 1, i + 2) && tok(i + 2)->lower.size() <= 2) {
                const Token& fraction = m_tokens[i + 2];
                // The number of digits sets the scale: "1.5" adds 5 / 10 and "1.25" adds 25 / 100.
                amount += fraction.value / (fraction.lower.size() == 1 ? 10.0 : 100.0);
                unit = i + 3;
            }
            // The single letters "m", "h", "d" and "w" count as units only when stuck to the
            // number: "4h" is four hours, "4 h" is nothing.
            written = adjacent(unit - 1, unit);
        } else if (n->kind == Tok::word) {
            std::size_t k = i;
            if (n->lower == "a" && (isWord(i + 1, "couple") || isWord(i + 1, "few"))) {
                ++k; // "a couple of days"
            }
            const int value = numberWord(m_tokens[k].lower);
            if (value == 0) {
                return std::nullopt;
            }
            amount = value;
            unit = k + 1;
            if ((m_tokens[k].lower == "couple" || m_tokens[k].lower == "few") && isWord(unit, "of")) {
                ++unit;
            }
        } else {
            return std::nullopt;
        }
        // "and a half" can stand before the unit ("two and a half days") or after it ("an hour and
        // a half"), so it is looked for in both places.
        if (andAHalf(unit)) {
            amount += 0.5;
            unit += 3;
        }
        const Token* u = tok(unit);
        // Zero is no count. The upper limit keeps the products below well inside an int: 999 weeks
        // would be 10,069,920 minutes.
        if (!u || u->kind != Tok::word || amount <= 0 || amount > 999) {
            return std::nullopt;
        }
        const std::string& w = u->lower;
        std::size_t end = unit + 1;
        if (andAHalf(end)) {
            amount += 0.5;
            end += 3;
        }
        Amount a;
        a.end = end;
        // Whole days and weeks stay calendar steps, which keep the time of day. A broken count
        // becomes minutes instead: 1.5 days is 2160 minutes and is then treated like a count in
        // hours.
        const auto whole = [amount] { return amount == static_cast<int>(amount); };
        if (w == "min" || w == "mins" || w == "minute" || w == "minutes" || (written && w == "m")) {
            a.minutes = std::lround(amount);
        } else if (w == "hour" || w == "hours" || w == "hr" || w == "hrs" || (written && w == "h")) {
            a.minutes = std::lround(amount * 60);
        } else if (w == "day" || w == "days" || (written && w == "d")) {
            if (whole()) {
                a.days = static_cast<int>(amount);
            } else {
                a.minutes = std::lround(amount * 24 * 60);
            }
        } else if (w == "week" || w == "weeks" || w == "wk" || w == "wks" || (written && w == "w")) {
            if (whole()) {
                a.days = static_cast<int>(amount) * 7;
            } else {
                a.minutes = std::lround(amount * 7 * 24 * 60);
            }
        } else if (w == "fortnight" && whole()) {
            a.days = 14 * static_cast<int>(amount);
        } else if ((w == "month" || w == "months") && (whole() || amount == 0.5)) {
            // Half a month is taken as 15 days, the only broken count of months that is accepted.
            a.months = whole() ? static_cast<int>(amount) : 0;
            a.days = whole() ? 0 : 15;
        } else if ((w == "year" || w == "years") && whole()) {
            a.months = 12 * static_cast<int>(amount);
        } else {
            return std::nullopt;
        }
        // Checked on the result rather than on the unit: "half a day" comes to 720 minutes and is
        // refused here.
        if (n->kind == Tok::word && n->lower == "half" && a.minutes != 30 && a.days != 15) {
            return std::nullopt; // "half" counts an hour or a month
        }
        return a;
    }

    // Counts written one after another: "1d 4h", "2 hours 30 minutes", "1 hour and 15 minutes".
    std::optional<Amount> amountAt(std::size_t i) const
    {
        auto total = partAt(i);
        if (!total) {
            return std::nullopt;
        }
        // Takes four parts at most and adds them up: "1 hour and 15 minutes" is 60 + 15 = 75
        // minutes. An "and" or a comma is passed only when another part follows, as `end` moves
        // with that part alone.
        for (int parts = 1; parts < 4; ++parts) {
            std::size_t k = total->end;
            if (isWord(k, "and") || (tok(k) && tok(k)->kind == Tok::comma)) {
                ++k;
            }
            const auto more = partAt(k);
            if (!more) {
                break;
            }
            total->months += more->months;
            total->days += more->days;
            total->minutes += more->minutes;
            total->end = more->end;
        }
        return total;
    }

    // The instant `sign` × `amount` from now over tokens [first, last): with a time when counted in
    // hours or minutes, otherwise a day that keeps the time of now.
    Expr counted(const Amount& amount, std::size_t first, std::size_t last, int sign) const
    {
        Expr e;
        e.first = first;
        e.last = last;
        // The largest unit goes first, and each step starts from the result of the one before.
        // `sign` is -1 for "ago" and "before now".
        Instant at = m_cal.addMonths(m_ref, sign * amount.months);
        at = m_cal.addDays(at, sign * amount.days);
        at = m_cal.addMinutes(at, static_cast<int>(sign * amount.minutes));
        e.absolute = at;
        // One part in minutes is enough: "1d 4h" is a point in time without a day field, while "2
        // days" names a day. `finish` tells the two apart by `timeFromWords`.
        if (amount.minutes != 0) {
            e.time = Time{0, 0};
            e.timeFromWords = true;
        } else {
            const auto c = m_cal.components(at);
            e.day = Day{c.year, c.month, c.day};
        }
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
            // A stop written straight on belongs to the span, for "pm." as well as for "p.m.".
            if (tok(next) && tok(next)->kind == Tok::period && adjacent(i, next)) {
                ++next;
            }
            return std::make_pair(t->lower == "pm", next);
        }
        // "a.m." arrives as the separate tokens "a", ".", "m" and "."; they must touch, so "a. m."
        // is not read.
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

    // "in the morning" (0), "in the afternoon" / "in the evening" (12), "at night" (24) → (end, which)
    std::optional<std::pair<std::size_t, int>> spokenPeriodAt(std::size_t i) const
    {
        // The second value is a code for how `timeAt` has to turn the hour, not a number of hours
        // to add.
        if (isWord(i, "in") && isWord(i + 1, "the")) {
            if (isWord(i + 2, "morning")) {
                return std::make_pair(i + 3, 0);
            }
            if (isWord(i + 2, "afternoon") || isWord(i + 2, "evening")) {
                return std::make_pair(i + 3, 12);
            }
        }
        if (isWord(i, "at") && isWord(i + 1, "night")) {
            return std::make_pair(i + 2, 24);
        }
        return std::nullopt;
    }

    // Reads a clock or a word for a time at `i`. A bare number needs a sign that it is a time:
    // "at" or "@" before it, minutes, am/pm or a spoken period after it.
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
            // Midnight is hour 24, so "Friday midnight" is the end of Friday and not its start.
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
        // Minutes need exactly two digits and no gaps around the colon; otherwise the hour stands
        // alone and the colon is left outside.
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
            // 12 is the odd one out: 12am is 0 and 12pm is 12, while 7pm is 19.
            hour = mer->first ? (hour == 12 ? 12 : hour + 12) : (hour == 12 ? 0 : hour);
            e.time = Time{hour, minute, true};
            e.last = mer->second;
            return e;
        }
        // "5 in the afternoon", "7 in the morning", "11 at night", "8 in the evening".
        if (const auto spoken = spokenPeriodAt(k); spoken && hour >= 1 && hour <= 12 && minute <= 59) {
            const int period = spoken->second;
            if (period == 0) {
                hour = hour == 12 ? 0 : hour;
            } else if (period == 24) { // at night: 6 to 11 in the evening, 12 midnight
                // "11 at night" is 23, "2 at night" stays 2 and "12 at night" is 24, the end of
                // the day.
                hour = hour == 12 ? 24 : hour >= 6 ? hour + 12 : hour;
            } else if (hour < 12) {
                // "5 in the afternoon" becomes 17; 12 stays as it is.
                hour += 12;
            }
            e.time = Time{hour, minute, true};
            e.last = spoken->first;
            e.timeFromWords = true;
            return e;
        }
        if (!at && !hasMinutes) {
            return std::nullopt; // a bare number is not a time
        }
        // Clocks without am/pm run from 0:00 to 23:59. Hour 24 comes only from "midnight" and "12
        // at night".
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

    // Works out the instant from whichever parts were read. An expression has at least a day, a
    // time or an instant, so the last branch can rely on `time` being set.
    DetectedDate finish(const Expr& e) const
    {
        DetectedDate d;
        d.start = m_tokens[e.first].start;
        // Runs to the end of the last token, so blanks between the tokens are covered and those
        // after them are not.
        d.length = m_tokens[e.last - 1].end - d.start;
        d.hasDay = e.day.has_value();
        d.hasTime = e.time.has_value();
        d.timeFromWords = e.timeFromWords;
        if (e.time) {
            d.hour = e.time->hour;
            d.minute = e.time->minute;
        }
        // Must come before the day and time branches: a count may also carry a day or the 00:00
        // marker, and building the date from those would lose the exact moment.
        if (e.absolute) {
            d.date = *e.absolute;
            d.fromNow = true;
            d.countedInDays = !e.timeFromWords;
            return d;
        }
        if (e.day && e.time) {
            d.date = m_cal.makeDate(e.day->year, e.day->month, e.day->day, e.time->hour, e.time->minute);
        } else if (e.day) {
            // The default hour only fills in the date; `hasTime` stays false, which tells the
            // caller that no time was written.
            d.date = m_cal.makeDate(e.day->year, e.day->month, e.day->day, m_defaultHour, 0);
        } else {
            d.date = m_cal.makeDate(m_today.year, m_today.month, m_today.day, e.time->hour, e.time->minute);
            // A time without a day is the next one to come: at 15:10, "9:30" is tomorrow and "5pm"
            // is today. A time exactly equal to the reference stays today.
            if (d.date < m_ref) {
                d.date = m_cal.addDays(d.date, 1);
            }
        }
        return d;
    }

    const icu::UnicodeString& m_text;
    // Filled once in the constructor; the indices in every `Expr` point into it.
    std::vector<Token> m_tokens;
    Instant m_ref;
    int m_defaultHour;
    const Calendar& m_cal;
    // The calendar fields of `m_ref`, from which all named days are counted.
    DateComponents m_today;
    bool m_countAfter = false;
};

} // namespace

// The parser lives only for this call, so `text` and `calendar` need last no longer. A text
// without tokens, such as an empty one, gives no result.
std::optional<DetectedDate> detectEnglishDate(const icu::UnicodeString& text,
                                              Instant referenceDate,
                                              int defaultHour,
                                              const Calendar& calendar,
                                              const DateComponents* today)
{
    return Parser(text, referenceDate, defaultHour, calendar, today).run();
}

} // namespace tavrix::parser
