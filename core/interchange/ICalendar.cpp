#include "core/interchange/ICalendar.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <libical/ical.h>
#include <memory>

#include "core/interchange/HtmlText.h"
#include "core/model/Categories.h"
#include "core/parallel/ParallelFor.h"
#include "core/text/Text.h"
#include "core/time/Iso8601.h"

namespace tavrix::ICalendar {

namespace {

constexpr const char* kProductId = "-//Tavrix//塔维备忘 0.1//ZH-CN";
constexpr const char* kSourceProperty = "X-TAVRIX-SOURCE"; // the source's kind
constexpr const char* kSourceLabelProperty = "X-TAVRIX-SOURCE-LABEL";
constexpr const char* kSourceAppProperty = "X-TAVRIX-SOURCE-APP";
constexpr const char* kSourceChatProperty = "X-TAVRIX-SOURCE-CHAT";
constexpr const char* kCalendarUidProperty = "X-TAVRIX-CALENDAR-UID";
constexpr const char* kCalendarRecurrenceProperty = "X-TAVRIX-CALENDAR-RECURRENCE-ID";
constexpr const char* kRepeatProperty = "X-TAVRIX-REPEAT";

struct ComponentDeleter
{
    void operator()(icalcomponent* c) const
    {
        icalcomponent_free(c);
    }
};
using Component = std::unique_ptr<icalcomponent, ComponentDeleter>;

icaltimetype utcTime(Instant t)
{
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(t.time_since_epoch()).count();
    return icaltime_from_timet_with_zone(static_cast<time_t>(seconds), 0, icaltimezone_get_utc_timezone());
}

icaltimetype localDate(Instant t, const Calendar& calendar)
{
    const DateComponents c = calendar.components(t);
    icaltimetype d = icaltime_null_date();
    d.year = c.year;
    d.month = c.month;
    d.day = c.day;
    return d;
}

// A TEXT value escaped (RFC 5545 3.3.11): backslash, semicolon, comma and line breaks; other
// control characters, which TEXT may not hold, are dropped.
std::string escapedText(std::string_view value)
{
    std::string out;
    out.reserve(value.size() + 8);
    for (std::size_t i = 0; i < value.size(); ++i) {
        const char c = value[i];
        switch (c) {
        case '\\':
        case ';':
        case ',':
            out.push_back('\\');
            out.push_back(c);
            break;
        case '\r':
            if (i + 1 < value.size() && value[i + 1] == '\n') {
                break; // the \n that follows is the break
            }
            out.append("\\n");
            break;
        case '\n':
            out.append("\\n");
            break;
        default:
            if (static_cast<unsigned char>(c) >= 0x20 || c == '\t') {
                out.push_back(c);
            }
        }
    }
    return out;
}

// "NAME:value" folded at 75 octets (never inside a UTF-8 sequence), with its CRLF.
void appendContentLine(std::string& out, std::string_view name, std::string_view value)
{
    const std::string line = std::string(name) + ":" + std::string(value);
    std::size_t at = 0;
    std::size_t room = 75;
    while (line.size() - at > room) {
        std::size_t cut = at + room;
        while (cut > at && (static_cast<unsigned char>(line[cut]) & 0xC0) == 0x80) {
            --cut;
        }
        out.append(line, at, cut - at).append("\r\n ");
        at = cut;
        room = 74; // after the leading space
    }
    out.append(line, at, std::string::npos).append("\r\n");
}

// What libical would write wrongly or not at all: CATEGORIES (it leaves commas and semicolons
// bare there, so 「工作,家庭」 would read as two categories), and Tavrix's own text properties
// (it leaves them bare in X- properties, and mangles "^" in parameter values).
std::string ownLines(const ReminderItem& r)
{
    std::string out;
    if (!r.category.empty()) {
        appendContentLine(out, "CATEGORIES", escapedText(r.category));
    }
    appendContentLine(out, kSourceProperty, escapedText(rawValue(r.source.kind)));
    const std::pair<const char*, const std::optional<std::string>*> fields[] = {
        {kSourceLabelProperty, &r.source.label},
        {kSourceAppProperty, &r.source.appName},
        {kSourceChatProperty, &r.source.chatId},
        {kCalendarUidProperty, &r.calendarUID},
        {kCalendarRecurrenceProperty, &r.calendarRecurrenceID},
    };
    for (const auto& [name, value] : fields) {
        if (*value) {
            appendContentLine(out, name, escapedText(**value));
        }
    }
    if (r.repeatRule != RepeatRule::none && !r.dueDate) {
        // An RRULE needs a DTSTART to count from: without a date only Tavrix keeps the rule.
        appendContentLine(out, kRepeatProperty, rawValue(r.repeatRule));
    }
    return out;
}

// The to-do as libical writes it, without the lines of ownLines().
void addReminder(
    icalcomponent* calendarComponent, const ReminderItem& r, Instant now, const Calendar& calendar, int defaultHour)
{
    icalcomponent* todo = icalcomponent_new(ICAL_VTODO_COMPONENT);
    icalcomponent_add_property(todo, icalproperty_new_uid(r.id.toString().c_str()));
    icalcomponent_add_property(todo, icalproperty_new_dtstamp(utcTime(now)));
    icalcomponent_add_property(todo, icalproperty_new_created(utcTime(r.createdAt)));
    icalcomponent_add_property(todo, icalproperty_new_summary(r.title.c_str()));
    if (!r.notes.empty()) {
        icalcomponent_add_property(todo, icalproperty_new_description(r.notes.c_str()));
    }
    if (r.dueDate) {
        const icaltimetype due = r.hasTime ? utcTime(*r.dueDate) : localDate(*r.dueDate, calendar);
        if (r.repeatRule != RepeatRule::none) {
            // A rule counts from DTSTART (RFC 5545 3.8.5.3): the first occurrence is the due one.
            icalcomponent_add_property(todo, icalproperty_new_dtstart(due));
        }
        icalcomponent_add_property(todo, icalproperty_new_due(due));
    }
    switch (r.priority) {
    case ReminderPriority::high:
        icalcomponent_add_property(todo, icalproperty_new_priority(1));
        break;
    case ReminderPriority::medium:
        icalcomponent_add_property(todo, icalproperty_new_priority(5));
        break;
    case ReminderPriority::low:
        icalcomponent_add_property(todo, icalproperty_new_priority(9));
        break;
    case ReminderPriority::none:
        break;
    }
    if (r.repeatRule != RepeatRule::none && r.dueDate) {
        icalrecurrencetype rule;
        icalrecurrencetype_clear(&rule);
        rule.freq = r.repeatRule == RepeatRule::daily    ? ICAL_DAILY_RECURRENCE
                    : r.repeatRule == RepeatRule::weekly ? ICAL_WEEKLY_RECURRENCE
                                                         : ICAL_MONTHLY_RECURRENCE;
        icalcomponent_add_property(todo, icalproperty_new_rrule(rule));
    }
    icalcomponent_add_property(
        todo, icalproperty_new_status(r.isCompleted ? ICAL_STATUS_COMPLETED : ICAL_STATUS_NEEDSACTION));
    if (r.isCompleted && r.completedAt) {
        icalcomponent_add_property(todo, icalproperty_new_completed(utcTime(*r.completedAt)));
    }
    if (r.dueDate) {
        // Calendars remind too: a display alarm when Tavrix rings, at the due time, or for a
        // date-only reminder at the default hour of its day (a trigger at the end of a DATE
        // would ring at midnight).
        icalcomponent* alarm = icalcomponent_new(ICAL_VALARM_COMPONENT);
        icalcomponent_add_property(alarm, icalproperty_new_action(ICAL_ACTION_DISPLAY));
        icaltriggertype trigger;
        trigger.time = icaltime_null_time();
        trigger.duration = icaldurationtype_null_duration();
        if (r.hasTime) {
            icalproperty* at = icalproperty_new_trigger(trigger);
            icalproperty_add_parameter(at, icalparameter_new_related(ICAL_RELATED_END));
            icalcomponent_add_property(alarm, at);
        } else {
            const DateComponents day = calendar.components(*r.dueDate);
            trigger.time = utcTime(calendar.makeDate(day.year, day.month, day.day, defaultHour, 0));
            icalcomponent_add_property(alarm, icalproperty_new_trigger(trigger));
        }
        icalcomponent_add_property(alarm, icalproperty_new_description(r.title.c_str()));
        icalcomponent_add_component(todo, alarm);
    }
    icalcomponent_add_component(calendarComponent, todo);
}

} // namespace

std::string
exportReminders(const std::vector<ReminderItem>& items, Instant now, const Calendar& calendar, int defaultHour)
{
    // Each to-do is built, written and freed on its own: one tree of 10 000 to-dos costs libical
    // more in its allocator than the writing itself.
    Component header(icalcomponent_new(ICAL_VCALENDAR_COMPONENT));
    icalcomponent_add_property(header.get(), icalproperty_new_prodid(kProductId));
    icalcomponent_add_property(header.get(), icalproperty_new_version("2.0"));
    char* head = icalcomponent_as_ical_string_r(header.get());
    std::string out = head ? head : "";
    icalmemory_free_buffer(head);
    constexpr std::string_view kEnd = "END:VCALENDAR\r\n";
    if (out.ends_with(kEnd)) {
        out.resize(out.size() - kEnd.size());
    }
    out.reserve(out.size() + items.size() * 600);
    for (const auto& r : items) {
        Component holder(icalcomponent_new(ICAL_VCALENDAR_COMPONENT));
        addReminder(holder.get(), r, now, calendar, defaultHour);
        icalcomponent* todo = icalcomponent_get_first_component(holder.get(), ICAL_VTODO_COMPONENT);
        char* text = icalcomponent_as_ical_string_r(todo);
        const std::string_view written = text ? text : "";
        // The lines libical cannot write go right after BEGIN:VTODO, before the alarm.
        const std::size_t firstLine = written.find("\r\n");
        if (firstLine != std::string_view::npos) {
            out.append(written.substr(0, firstLine + 2));
            out += ownLines(r);
            out.append(written.substr(firstLine + 2));
        }
        icalmemory_free_buffer(text);
    }
    out += kEnd;
    return out;
}

namespace {

std::string textOf(const char* s)
{
    return s ? std::string(s) : std::string();
}

const char* parameterValue(icalproperty* p, const char* xname)
{
    for (icalparameter* q = icalproperty_get_first_parameter(p, ICAL_X_PARAMETER); q;
         q = icalproperty_get_next_parameter(p, ICAL_X_PARAMETER)) {
        if (const char* name = icalparameter_get_xname(q); name && std::strcmp(name, xname) == 0) {
            return icalparameter_get_xvalue(q);
        }
    }
    return nullptr;
}

// A time of a component as an instant, whether it names a time of day, and whether its TZID was
// one nobody knows (then read as local time).
struct When
{
    Instant at;
    bool hasTime = true;
    bool unknownZone = false;
};

std::optional<When> instantOf(icalproperty* property, icaltimetype t, int defaultHour, const Calendar& calendar)
{
    // libical takes years 0 to 3000; a reminder's dates are of this age (year 0 would not even
    // stay in its year once moved to UTC).
    constexpr int kEarliestYear = 1900;
    if (icaltime_is_null_time(t) || !icaltime_is_valid_time(t) || t.year < kEarliestYear) {
        return std::nullopt;
    }
    if (t.is_date) {
        return When{calendar.makeDate(t.year, t.month, t.day, defaultHour, 0), false};
    }
    if (icaltime_is_utc(t)) {
        return When{Instant(std::chrono::seconds(icaltime_as_timet(t)))};
    }
    // TZID: the file's own VTIMEZONE when libical found it, else the zone database.
    if (const icaltimezone* zone = icaltime_get_timezone(t)) {
        return When{Instant(std::chrono::seconds(icaltime_as_timet_with_zone(t, zone)))};
    }
    const Instant local = calendar.makeDate(t.year, t.month, t.day, t.hour, t.minute);
    if (icalparameter* tzid = icalproperty_get_first_parameter(property, ICAL_TZID_PARAMETER)) {
        if (const auto zone = Calendar::inZone(textOf(icalparameter_get_tzid(tzid)))) {
            return When{zone->makeDate(t.year, t.month, t.day, t.hour, t.minute)};
        }
        return When{local, true, true};
    }
    return When{local}; // floating
}

// A plain point in time (COMPLETED, CREATED): UTC as the standard has it, else local.
std::optional<Instant> stampOf(icalproperty* property, icaltimetype t, const Calendar& calendar)
{
    const auto when = instantOf(property, t, 0, calendar);
    return when ? std::optional(when->at) : std::nullopt;
}

bool plain(const icalrecurrencetype& r)
{
    const auto none = [](const short* list) { return list[0] == ICAL_RECURRENCE_ARRAY_MAX; };
    return (r.interval <= 1) && r.count == 0 && icaltime_is_null_time(r.until) && none(r.by_second) &&
           none(r.by_minute) && none(r.by_hour) && none(r.by_day) && none(r.by_month_day) && none(r.by_year_day) &&
           none(r.by_week_no) && none(r.by_month) && none(r.by_set_pos);
}

// The value of one of Tavrix's own properties, unescaped; nothing when the entry lacks it.
std::optional<std::string> ownText(icalcomponent* c, const char* name)
{
    for (icalproperty* p = icalcomponent_get_first_property(c, ICAL_X_PROPERTY); p;
         p = icalcomponent_get_next_property(c, ICAL_X_PROPERTY)) {
        if (const char* n = icalproperty_get_x_name(p); n && std::strcmp(n, name) == 0) {
            return textOf(icalproperty_get_x(p));
        }
    }
    return std::nullopt;
}

ReminderSource sourceOf(icalcomponent* c)
{
    ReminderSource source = ReminderSource::manual();
    icalproperty* kind = nullptr;
    for (icalproperty* p = icalcomponent_get_first_property(c, ICAL_X_PROPERTY); p && !kind;
         p = icalcomponent_get_next_property(c, ICAL_X_PROPERTY)) {
        if (const char* name = icalproperty_get_x_name(p); name && std::strcmp(name, kSourceProperty) == 0) {
            kind = p;
        }
    }
    const auto raw =
        kind ? fromRaw<ReminderSourceKind>(std::string_view(textOf(icalproperty_get_x(kind)))) : std::nullopt;
    if (!raw) {
        return source;
    }
    source.kind = *raw;
    // Files written before the fields had properties of their own carry them as parameters.
    const std::pair<std::optional<std::string>*, std::pair<const char*, const char*>> fields[] = {
        {&source.label, {kSourceLabelProperty, "X-LABEL"}},
        {&source.appName, {kSourceAppProperty, "X-APP-NAME"}},
        {&source.chatId, {kSourceChatProperty, "X-CHAT-ID"}},
    };
    for (const auto& [field, names] : fields) {
        if (auto value = ownText(c, names.first)) {
            *field = std::move(value);
        } else if (const char* old = parameterValue(kind, names.second)) {
            *field = old;
        }
    }
    return source;
}

void readEntry(icalcomponent* c, bool isTodo, int defaultHour, const Calendar& calendar, Parsed& out)
{
    if (icalcomponent_get_status(c) == ICAL_STATUS_CANCELLED) {
        ++out.cancelled; // a cancelled to-do or meeting must not ring
        return;
    }
    Entry e;
    ReminderItem& r = e.reminder;
    r.title = text::trim(textOf(icalcomponent_get_summary(c)));
    if (r.title.empty()) {
        ++out.withoutTitle;
        return;
    }
    r.id = Uuid::random();
    const std::string description = textOf(icalcomponent_get_description(c));
    r.notes = text::trim(looksLikeHtml(description) ? htmlToPlainText(description) : description);
    r.hasTime = true;
    // A to-do is due at DUE, or without one at its start; an event at its start.
    icalproperty* due = isTodo ? icalcomponent_get_first_property(c, ICAL_DUE_PROPERTY) : nullptr;
    icalproperty* start = due ? nullptr : icalcomponent_get_first_property(c, ICAL_DTSTART_PROPERTY);
    if (due || start) {
        const icaltimetype t = due ? icalcomponent_get_due(c) : icalcomponent_get_dtstart(c);
        if (const auto when = instantOf(due ? due : start, t, defaultHour, calendar)) {
            r.dueDate = when->at;
            r.hasTime = when->hasTime;
            out.unknownZone += when->unknownZone ? 1 : 0;
        }
    }
    // Completed to-dos come in completed: an export restores the history too.
    icalproperty* completed = isTodo ? icalcomponent_get_first_property(c, ICAL_COMPLETED_PROPERTY) : nullptr;
    if (isTodo && (icalcomponent_get_status(c) == ICAL_STATUS_COMPLETED || completed)) {
        r.isCompleted = true;
        if (completed) {
            r.completedAt = stampOf(completed, icalproperty_get_completed(completed), calendar);
        }
    }
    if (icalproperty* created = icalcomponent_get_first_property(c, ICAL_CREATED_PROPERTY)) {
        if (const auto at = stampOf(created, icalproperty_get_created(created), calendar)) {
            r.createdAt = *at;
            e.hasCreated = true;
        }
    }
    if (icalproperty* p = icalcomponent_get_first_property(c, ICAL_PRIORITY_PROPERTY)) {
        const int priority = icalproperty_get_priority(p);
        r.priority = priority >= 1 && priority <= 4   ? ReminderPriority::high
                     : priority == 5                  ? ReminderPriority::medium
                     : priority >= 6 && priority <= 9 ? ReminderPriority::low
                                                      : ReminderPriority::none;
    }
    if (icalproperty* p = icalcomponent_get_first_property(c, ICAL_RRULE_PROPERTY)) {
        const icalrecurrencetype rule = icalproperty_get_rrule(p);
        if (plain(rule) && rule.freq == ICAL_DAILY_RECURRENCE) {
            r.repeatRule = RepeatRule::daily;
        } else if (plain(rule) && rule.freq == ICAL_WEEKLY_RECURRENCE) {
            r.repeatRule = RepeatRule::weekly;
        } else if (plain(rule) && rule.freq == ICAL_MONTHLY_RECURRENCE) {
            r.repeatRule = RepeatRule::monthly;
        } else {
            ++out.repeatDropped;
        }
    } else if (const auto rule = ownText(c, kRepeatProperty)) {
        r.repeatRule = fromRaw<RepeatRule>(std::string_view(*rule)).value_or(RepeatRule::none);
    }
    // One category: the first of the file's (libical splits CATEGORIES at its bare commas).
    if (icalproperty* p = icalcomponent_get_first_property(c, ICAL_CATEGORIES_PROPERTY)) {
        r.category = text::trim(textOf(icalproperty_get_categories(p)));
    }
    if (r.category.empty()) {
        r.category = std::string(kDefaultCategory);
    }
    r.source = sourceOf(c);
    r.calendarUID = ownText(c, kCalendarUidProperty);
    r.calendarRecurrenceID = ownText(c, kCalendarRecurrenceProperty);
    e.uid = textOf(icalcomponent_get_uid(c));
    if (icalproperty* p = icalcomponent_get_first_property(c, ICAL_RECURRENCEID_PROPERTY)) {
        e.recurrenceID = textOf(icalproperty_get_value_as_string(p));
        if (icalparameter* tzid = icalproperty_get_first_parameter(p, ICAL_TZID_PARAMETER)) {
            e.recurrenceID += ";TZID=" + textOf(icalparameter_get_tzid(tzid));
        }
    }
    out.entries.push_back(std::move(e));
}

void readCalendar(icalcomponent* root, int defaultHour, const Calendar& calendar, Parsed& out)
{
    const icalcomponent_kind kind = icalcomponent_isa(root);
    if (kind == ICAL_VTODO_COMPONENT || kind == ICAL_VEVENT_COMPONENT) {
        readEntry(root, kind == ICAL_VTODO_COMPONENT, defaultHour, calendar, out);
        return;
    }
    if (kind != ICAL_VCALENDAR_COMPONENT && kind != ICAL_XROOT_COMPONENT) {
        return;
    }
    for (icalcomponent* c = icalcomponent_get_first_component(root, ICAL_ANY_COMPONENT); c;
         c = icalcomponent_get_next_component(root, ICAL_ANY_COMPONENT)) {
        readCalendar(c, defaultHour, calendar, out);
    }
}

// The text with its folded lines joined (RFC 5545 3.1: a line break followed by a space or a tab
// continues the line), in one pass; every line ends in CRLF, also those that ended in a bare LF or
// CR. A multi-octet character split by a careless fold is whole again.
std::string unfolded(std::string_view in)
{
    std::string out;
    const std::size_t n = in.size();
    if (n == 0) {
        return out;
    }
    out.reserve(n);
    const auto find = [&](char c, std::size_t from, std::size_t to) {
        const void* at = std::memchr(in.data() + from, c, to - from);
        return at ? static_cast<std::size_t>(static_cast<const char*>(at) - in.data()) : to;
    };
    std::size_t lf = find('\n', 0, n); // the next LF at or after i (n: none), sought again once passed
    for (std::size_t i = 0; i < n;) {
        // The next line break: LF, CR LF, or a CR alone (a few servers write those).
        if (i > lf) {
            lf = find('\n', i, n);
        }
        const std::size_t cr = find('\r', i, lf);
        std::size_t stop = lf;
        std::size_t next = lf + 1;
        if (cr < lf) {
            stop = cr;
            next = cr + 1 == lf ? lf + 1 : cr + 1;
        }
        out.append(in, i, stop - i);
        if (stop == n) {
            break;
        }
        if (next < n && (in[next] == ' ' || in[next] == '\t')) {
            i = next + 1; // a fold
            continue;
        }
        out.append("\r\n");
        i = next;
    }
    return out;
}

bool startsCaseless(std::string_view text, std::string_view start)
{
    return text.size() >= start.size() && std::equal(start.begin(), start.end(), text.begin(), [](char a, char b) {
               return (b >= 'a' && b <= 'z' ? b - 32 : b) == a;
           });
}

// Keywords are case-insensitive in iCalendar: "begin:vcalendar" opens a calendar too.
bool sameLetterCaseless(char a, char b)
{
    const auto upper = [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; };
    return upper(a) == upper(b);
}

std::size_t findCaseless(std::string_view text, std::string_view keyword)
{
    const std::string_view::const_iterator at =
        std::search(text.begin(), text.end(), keyword.begin(), keyword.end(), sameLetterCaseless);
    return at == text.end() ? std::string_view::npos : static_cast<std::size_t>(at - text.begin());
}

std::size_t rfindCaseless(std::string_view text, std::string_view keyword)
{
    const std::string_view::const_iterator at =
        std::find_end(text.begin(), text.end(), keyword.begin(), keyword.end(), sameLetterCaseless);
    return at == text.end() ? std::string_view::npos : static_cast<std::size_t>(at - text.begin());
}

// The components of the text (lines that open one), and among them the to-dos and events.
struct Counts
{
    std::size_t components = 0;
    std::size_t entries = 0;
};

Counts countComponents(std::string_view text)
{
    Counts n;
    for (std::size_t at = 0; at < text.size();) {
        const std::string_view line = text.substr(at, 16);
        if (startsCaseless(line, "BEGIN:")) {
            ++n.components;
            n.entries += startsCaseless(line, "BEGIN:VTODO") || startsCaseless(line, "BEGIN:VEVENT") ? 1 : 0;
        }
        const std::size_t end = text.find('\n', at);
        at = end == std::string_view::npos ? text.size() : end + 1;
    }
    return n;
}

std::size_t countLines(std::string_view text, std::string_view start, bool caseless)
{
    std::size_t n = 0;
    for (std::size_t at = 0; at < text.size();) {
        const std::string_view here = text.substr(at, start.size());
        n += (caseless ? startsCaseless(here, start) : here == start) ? 1 : 0;
        const std::size_t end = text.find('\n', at);
        at = end == std::string_view::npos ? text.size() : end + 1;
    }
    return n;
}

// The entries of the file grouped into small calendars with its VTIMEZONEs; nothing when the
// file is not of that plain shape (lower-case keywords, entries inside other components).
std::optional<std::vector<std::string>> inChunks(const std::string& text)
{
    constexpr std::size_t kPerChunk = 250;
    if (countLines(text, "BEGIN:", false) != countLines(text, "BEGIN:", true) ||
        countLines(text, "END:", false) != countLines(text, "END:", true)) {
        return std::nullopt;
    }
    std::string zones;
    std::vector<std::pair<std::size_t, std::size_t>> entries;
    std::size_t at = 0;
    while ((at = text.find("BEGIN:V", at)) != std::string::npos) {
        if (at != 0 && text[at - 1] != '\n') {
            ++at;
            continue;
        }
        const std::size_t lineEnd = text.find('\n', at);
        const std::string name = text.substr(at + 7, (lineEnd == std::string::npos ? text.size() : lineEnd) - at - 7);
        const std::string kind(name.substr(0, name.find_last_not_of('\r') + 1));
        if (kind == "CALENDAR") {
            at = lineEnd == std::string::npos ? text.size() : lineEnd;
            continue;
        }
        const std::string closing = "\nEND:V" + kind;
        const std::size_t close = text.find(closing, at);
        if (close == std::string::npos) {
            return std::nullopt;
        }
        std::size_t end = text.find('\n', close + closing.size());
        end = end == std::string::npos ? text.size() : end + 1;
        if (kind == "TIMEZONE") {
            zones.append(text, at, end - at);
        } else if (kind == "TODO" || kind == "EVENT") {
            entries.emplace_back(at, end);
        }
        at = end;
    }
    std::vector<std::string> chunks;
    for (std::size_t i = 0; i < entries.size(); i += kPerChunk) {
        std::string chunk = "BEGIN:VCALENDAR\r\nVERSION:2.0\r\n" + zones;
        for (std::size_t k = i; k < std::min(entries.size(), i + kPerChunk); ++k) {
            chunk.append(text, entries[k].first, entries[k].second - entries[k].first);
        }
        chunk += "END:VCALENDAR\r\n";
        chunks.push_back(std::move(chunk));
    }
    return chunks;
}

// Hands libical one line at a time, in pieces of the size it asks for. libical's own reader of a
// string searches for the end of the line again for every piece (80 bytes), which is quadratic in
// the length of a line; this one finds it once per line.
struct LineReader
{
    const char* pos;
    const char* end;
    const char* lineEnd = nullptr; // just past the '\n' of the current line

    static char* next(char* out, std::size_t size, void* self)
    {
        auto* r = static_cast<LineReader*>(self);
        if (r->pos >= r->end || size < 2) {
            return nullptr;
        }
        if (!r->lineEnd || r->pos >= r->lineEnd) {
            const void* newline = std::memchr(r->pos, '\n', static_cast<std::size_t>(r->end - r->pos));
            r->lineEnd = newline ? static_cast<const char*>(newline) + 1 : r->end;
        }
        const std::size_t n = std::min(static_cast<std::size_t>(r->lineEnd - r->pos), size - 1);
        std::memcpy(out, r->pos, n);
        out[n] = '\0';
        r->pos += n;
        return out;
    }
};

icalcomponent* parsed(std::string_view text)
{
    // libical reads up to a NUL, as from a C string.
    text = text.substr(0, text.find('\0'));
    LineReader reader{text.data(), text.data() + text.size()};
    icalparser* parser = icalparser_new();
    icalparser_set_gen_data(parser, &reader);
    const icalerrorstate before = icalerror_get_error_state(ICAL_MALFORMEDDATA_ERROR);
    icalerror_set_error_state(ICAL_MALFORMEDDATA_ERROR, ICAL_ERROR_NONFATAL);
    icalcomponent* root = icalparser_parse(parser, &LineReader::next);
    icalerror_set_error_state(ICAL_MALFORMEDDATA_ERROR, before);
    icalparser_free(parser);
    return root;
}

} // namespace

ICalendarResult<Parsed> parse(std::string_view bytes, int defaultHour, const Calendar& calendar)
{
    if (bytes.size() > kMaxBytes) {
        return tl::unexpected(ICalendarError{ICalendarError::Kind::tooLarge, {}, {}});
    }
    std::string text = unfolded(bytes);
    if (!text::isValidUtf8(text)) {
        return tl::unexpected(ICalendarError{ICalendarError::Kind::notUtf8, {}, {}});
    }
    if (findCaseless(text, "BEGIN:VCALENDAR") == std::string::npos) {
        return tl::unexpected(ICalendarError{ICalendarError::Kind::notCalendar, {}, {}});
    }
    const Counts counts = countComponents(text);
    if (counts.entries > kMaxEntries) {
        return tl::unexpected(ICalendarError{ICalendarError::Kind::tooManyEntries, {}, {}});
    }
    if (counts.components > kMaxComponents) {
        return tl::unexpected(ICalendarError{ICalendarError::Kind::tooComplex, {}, {}});
    }
    // libical reports problems inside the tree (X-LIC-ERROR) instead of failing. A file cut off
    // before its end keeps the entries it completes: it is cut after the last one and closed.
    if (findCaseless(text, "END:VCALENDAR") == std::string::npos) {
        std::size_t end = 0;
        for (const char* closing : {"END:VTODO", "END:VEVENT"}) {
            if (const auto at = rfindCaseless(text, closing); at != std::string::npos) {
                end = std::max(end, at + std::strlen(closing));
            }
        }
        text.resize(end);
        text += "\r\nEND:VCALENDAR\r\n";
    }
    Parsed out;
    // A file of our own shape (entries at line starts, upper-case keywords) goes in small
    // calendars of a few hundred entries, each with the file's time zones: libical's allocator
    // then works on small trees. Anything else is read whole.
    if (const auto chunks = inChunks(text)) {
        text = {};
        // Each small calendar is its own tree: they are read on all cores, gathered in order.
        std::vector<Parsed> parts(chunks->size());
        parallelFor(chunks->size(), [&](std::size_t i) {
            Component part(parsed((*chunks)[i]));
            if (part) {
                readCalendar(part.get(), defaultHour, calendar, parts[i]); // one calendar serves every thread
            }
        });
        std::size_t total = 0;
        for (const auto& part : parts) {
            total += part.entries.size();
        }
        out.entries.reserve(total);
        for (auto& part : parts) {
            std::move(part.entries.begin(), part.entries.end(), std::back_inserter(out.entries));
            out.cancelled += part.cancelled;
            out.withoutTitle += part.withoutTitle;
            out.repeatDropped += part.repeatDropped;
            out.unknownZone += part.unknownZone;
        }
        return out;
    }
    Component root(parsed(text));
    if (!root) {
        return tl::unexpected(ICalendarError{ICalendarError::Kind::malformed, {}, {}});
    }
    readCalendar(root.get(), defaultHour, calendar, out);
    return out;
}

} // namespace tavrix::ICalendar
