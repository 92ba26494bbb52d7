#include "core/interchange/ICalendar.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <libical/ical.h>
#include <memory>

#include "core/parallel/ParallelFor.h"
#include "core/text/Text.h"
#include "core/time/Iso8601.h"

namespace tavrix::ICalendar {

namespace {

constexpr const char* kProductId = "-//Tavrix//塔维备忘 0.1//ZH-CN";
constexpr const char* kSourceProperty = "X-TAVRIX-SOURCE";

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

icalparameter* xParameter(const char* name, const std::string& value)
{
    icalparameter* p = icalparameter_new_x(value.c_str());
    icalparameter_set_xname(p, name);
    return p;
}

void addReminder(icalcomponent* calendarComponent, const ReminderItem& r, Instant now, const Calendar& calendar)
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
        icalcomponent_add_property(
            todo, icalproperty_new_due(r.hasTime ? utcTime(*r.dueDate) : localDate(*r.dueDate, calendar)));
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
    if (r.repeatRule != RepeatRule::none) {
        icalrecurrencetype rule;
        icalrecurrencetype_clear(&rule);
        rule.freq = r.repeatRule == RepeatRule::daily    ? ICAL_DAILY_RECURRENCE
                    : r.repeatRule == RepeatRule::weekly ? ICAL_WEEKLY_RECURRENCE
                                                         : ICAL_MONTHLY_RECURRENCE;
        icalcomponent_add_property(todo, icalproperty_new_rrule(rule));
    }
    if (!r.category.empty()) {
        icalcomponent_add_property(todo, icalproperty_new_categories(r.category.c_str()));
    }
    icalcomponent_add_property(
        todo, icalproperty_new_status(r.isCompleted ? ICAL_STATUS_COMPLETED : ICAL_STATUS_NEEDSACTION));
    if (r.isCompleted && r.completedAt) {
        icalcomponent_add_property(todo, icalproperty_new_completed(utcTime(*r.completedAt)));
    }
    icalproperty* source = icalproperty_new_x(std::string(rawValue(r.source.kind)).c_str());
    icalproperty_set_x_name(source, kSourceProperty);
    if (r.source.label) {
        icalproperty_add_parameter(source, xParameter("X-LABEL", *r.source.label));
    }
    if (r.source.appName) {
        icalproperty_add_parameter(source, xParameter("X-APP-NAME", *r.source.appName));
    }
    if (r.source.chatId) {
        icalproperty_add_parameter(source, xParameter("X-CHAT-ID", *r.source.chatId));
    }
    icalcomponent_add_property(todo, source);
    if (r.dueDate) {
        // Calendars remind too: a display alarm at the due time.
        icalcomponent* alarm = icalcomponent_new(ICAL_VALARM_COMPONENT);
        icalcomponent_add_property(alarm, icalproperty_new_action(ICAL_ACTION_DISPLAY));
        icaltriggertype trigger;
        trigger.time = icaltime_null_time();
        trigger.duration = icaldurationtype_null_duration();
        icalproperty* at = icalproperty_new_trigger(trigger);
        icalproperty_add_parameter(at, icalparameter_new_related(ICAL_RELATED_END));
        icalcomponent_add_property(alarm, at);
        icalcomponent_add_property(alarm, icalproperty_new_description(r.title.c_str()));
        icalcomponent_add_component(todo, alarm);
    }
    icalcomponent_add_component(calendarComponent, todo);
}

} // namespace

std::string exportReminders(const std::vector<ReminderItem>& items, Instant now, const Calendar& calendar)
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
        addReminder(holder.get(), r, now, calendar);
        icalcomponent* todo = icalcomponent_get_first_component(holder.get(), ICAL_VTODO_COMPONENT);
        char* text = icalcomponent_as_ical_string_r(todo);
        if (text) {
            out += text;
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

// A time of a component as an instant, and whether it names a time of day.
std::optional<std::pair<Instant, bool>>
instantOf(icalproperty* property, icaltimetype t, int defaultHour, const Calendar& calendar)
{
    if (icaltime_is_null_time(t) || !icaltime_is_valid_time(t)) {
        return std::nullopt;
    }
    if (t.is_date) {
        return std::pair{calendar.makeDate(t.year, t.month, t.day, defaultHour, 0), false};
    }
    if (icaltime_is_utc(t)) {
        return std::pair{Instant(std::chrono::seconds(icaltime_as_timet(t))), true};
    }
    // TZID: the file's own VTIMEZONE when libical found it, else the zone database.
    if (const icaltimezone* zone = icaltime_get_timezone(t)) {
        return std::pair{Instant(std::chrono::seconds(icaltime_as_timet_with_zone(t, zone))), true};
    }
    if (icalparameter* tzid = icalproperty_get_first_parameter(property, ICAL_TZID_PARAMETER)) {
        if (const auto zone = Calendar::inZone(textOf(icalparameter_get_tzid(tzid)))) {
            return std::pair{zone->makeDate(t.year, t.month, t.day, t.hour, t.minute), true};
        }
    }
    return std::pair{calendar.makeDate(t.year, t.month, t.day, t.hour, t.minute), true}; // floating
}

bool plain(const icalrecurrencetype& r)
{
    const auto none = [](const short* list) { return list[0] == ICAL_RECURRENCE_ARRAY_MAX; };
    return (r.interval <= 1) && r.count == 0 && icaltime_is_null_time(r.until) && none(r.by_second) &&
           none(r.by_minute) && none(r.by_hour) && none(r.by_day) && none(r.by_month_day) && none(r.by_year_day) &&
           none(r.by_week_no) && none(r.by_month) && none(r.by_set_pos);
}

void readEntry(icalcomponent* c, bool isTodo, int defaultHour, const Calendar& calendar, Parsed& out)
{
    if (isTodo && (icalcomponent_get_status(c) == ICAL_STATUS_COMPLETED ||
                   icalcomponent_get_first_property(c, ICAL_COMPLETED_PROPERTY))) {
        ++out.completed;
        return;
    }
    DraftReminder d;
    d.id = Uuid::random();
    d.title = text::trim(textOf(icalcomponent_get_summary(c)));
    if (d.title.empty()) {
        ++out.withoutTitle;
        return;
    }
    d.notes = textOf(icalcomponent_get_description(c));
    d.hasTime = true;
    const icalproperty_kind timeKind = isTodo ? ICAL_DUE_PROPERTY : ICAL_DTSTART_PROPERTY;
    if (icalproperty* p = icalcomponent_get_first_property(c, timeKind)) {
        const icaltimetype t = isTodo ? icalcomponent_get_due(c) : icalcomponent_get_dtstart(c);
        if (const auto at = instantOf(p, t, defaultHour, calendar)) {
            d.dueDate = at->first;
            d.hasTime = at->second;
        }
    }
    if (icalproperty* p = icalcomponent_get_first_property(c, ICAL_PRIORITY_PROPERTY)) {
        const int priority = icalproperty_get_priority(p);
        d.priority = priority >= 1 && priority <= 4   ? ReminderPriority::high
                     : priority == 5                  ? ReminderPriority::medium
                     : priority >= 6 && priority <= 9 ? ReminderPriority::low
                                                      : ReminderPriority::none;
    }
    if (icalproperty* p = icalcomponent_get_first_property(c, ICAL_RRULE_PROPERTY)) {
        const icalrecurrencetype r = icalproperty_get_rrule(p);
        if (plain(r) && r.freq == ICAL_DAILY_RECURRENCE) {
            d.repeatRule = RepeatRule::daily;
        } else if (plain(r) && r.freq == ICAL_WEEKLY_RECURRENCE) {
            d.repeatRule = RepeatRule::weekly;
        } else if (plain(r) && r.freq == ICAL_MONTHLY_RECURRENCE) {
            d.repeatRule = RepeatRule::monthly;
        } else {
            ++out.repeatDropped;
        }
    }
    if (icalproperty* p = icalcomponent_get_first_property(c, ICAL_CATEGORIES_PROPERTY)) {
        d.category = textOf(icalproperty_get_categories(p));
    }
    d.source = ReminderSource::manual();
    for (icalproperty* p = icalcomponent_get_first_property(c, ICAL_X_PROPERTY); p;
         p = icalcomponent_get_next_property(c, ICAL_X_PROPERTY)) {
        const char* name = icalproperty_get_x_name(p);
        if (!name || std::strcmp(name, kSourceProperty) != 0) {
            continue;
        }
        if (const auto kind = fromRaw<ReminderSourceKind>(std::string_view(textOf(icalproperty_get_x(p))))) {
            d.source.kind = *kind;
            if (const char* v = parameterValue(p, "X-LABEL")) {
                d.source.label = v;
            }
            if (const char* v = parameterValue(p, "X-APP-NAME")) {
                d.source.appName = v;
            }
            if (const char* v = parameterValue(p, "X-CHAT-ID")) {
                d.source.chatId = v;
            }
        }
        break;
    }
    out.uids.push_back(textOf(icalcomponent_get_uid(c)));
    out.drafts.push_back(std::move(d));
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

std::size_t countLines(std::string_view text, std::string_view start, bool caseless)
{
    std::size_t n = 0;
    for (std::size_t at = 0; at + start.size() <= text.size(); ++at) {
        if (at != 0 && text[at - 1] != '\n') {
            continue;
        }
        const std::string_view here = text.substr(at, start.size());
        const bool same = caseless ? std::equal(here.begin(),
                                                here.end(),
                                                start.begin(),
                                                [](char a, char b) { return (a >= 'a' && a <= 'z' ? a - 32 : a) == b; })
                                   : here == start;
        n += same ? 1 : 0;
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
        const std::string kind(name.substr(0, name.find_last_not_of("\r") + 1));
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

} // namespace

ICalendarResult<Parsed> parse(std::string_view bytes, int defaultHour, const Calendar& calendar)
{
    if (bytes.size() > kMaxBytes) {
        return tl::unexpected(ICalendarError{ICalendarError::Kind::tooLarge, {}, {}});
    }
    if (!text::isValidUtf8(bytes)) {
        return tl::unexpected(ICalendarError{ICalendarError::Kind::notUtf8, {}, {}});
    }
    if (bytes.find("BEGIN:VCALENDAR") == std::string_view::npos) {
        return tl::unexpected(ICalendarError{ICalendarError::Kind::notCalendar, {}, {}});
    }
    std::size_t components = 0;
    for (std::size_t at = bytes.find("BEGIN:"); at != std::string_view::npos; at = bytes.find("BEGIN:", at + 6)) {
        if (++components > kMaxComponents) {
            return tl::unexpected(ICalendarError{ICalendarError::Kind::tooManyComponents, {}, {}});
        }
    }
    // libical reports problems inside the tree (X-LIC-ERROR) instead of failing. A file cut off
    // before its end keeps the entries it completes: it is cut after the last one and closed.
    std::string text(bytes);
    if (text.find("END:VCALENDAR") == std::string::npos) {
        std::size_t end = 0;
        for (const char* closing : {"END:VTODO", "END:VEVENT"}) {
            if (const auto at = text.rfind(closing); at != std::string::npos) {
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
        // Each small calendar is its own tree: they are read on all cores, gathered in order.
        std::vector<Parsed> parts(chunks->size());
        parallelFor(chunks->size(), [&](std::size_t i) {
            Component part(icalparser_parse_string((*chunks)[i].c_str()));
            if (part) {
                readCalendar(part.get(), defaultHour, calendar, parts[i]);
            }
        });
        for (auto& part : parts) {
            std::move(part.drafts.begin(), part.drafts.end(), std::back_inserter(out.drafts));
            std::move(part.uids.begin(), part.uids.end(), std::back_inserter(out.uids));
            out.completed += part.completed;
            out.withoutTitle += part.withoutTitle;
            out.repeatDropped += part.repeatDropped;
        }
        return out;
    }
    Component root(icalparser_parse_string(text.c_str()));
    if (!root) {
        return tl::unexpected(ICalendarError{ICalendarError::Kind::malformed, {}, {}});
    }
    readCalendar(root.get(), defaultHour, calendar, out);
    return out;
}

} // namespace tavrix::ICalendar
