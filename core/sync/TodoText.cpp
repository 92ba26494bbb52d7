/*
 * Reads a CalDAV to-do into a reminder, compares reminders by what is synced, and builds the text
 * to send back. The text is cut into content lines that keep their raw form, so an upload can copy
 * the ones it does not replace. Comparison works on groups of fields, each reduced to a string by
 * groups(); the hash, the download and the upload all rest on those strings. A group is described
 * in three places, groups(), copyGroup() and propertiesOf(), and these must agree when a field is
 * added or moved.
 */
#include "core/sync/TodoText.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <vector>

#include "core/interchange/ICalendar.h"
#include "core/text/Text.h"
#include "core/time/Iso8601.h"

namespace tavrix::sync {

namespace {

// One content line of the text as written (folds and line end included) and its property name in
// upper case ("BEGIN", "SUMMARY", ...).
struct Line
{
    // uploadText writes this back, while name and value only serve to decide what a line is.
    std::string raw;
    std::string name;
    std::string value; // unfolded, after the first ':' outside quotes (for BEGIN/END/STATUS/...)
};

// Changes ASCII letters only and ignores the locale, so the bytes of UTF-8 text pass through
// unchanged.
std::string upper(std::string_view s)
{
    std::string out(s);
    for (char& c : out) {
        c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
    }
    return out;
}

// Keeps two views of the line being gathered: `raw` with folds and line ends, `logical` unfolded.
// A line is finished only when the next one starts or the text ends, since a fold may still
// follow.
std::vector<Line> contentLines(std::string_view text)
{
    std::vector<Line> lines;
    std::size_t at = 0;
    std::string logical;
    // Reads the shared `logical`, so it has to run before the next line overwrites that. Colons
    // inside quotes do not end the parameters: for X;P="a:b":c the value is c.
    const auto finish = [&](std::string raw) {
        Line l;
        l.raw = std::move(raw);
        // Without a ':' or ';' the whole line becomes the name. A blank line gets an empty name
        // but is still stored, so that it survives a rewrite.
        const std::size_t nameEnd = logical.find_first_of(":;");
        l.name = upper(logical.substr(0, nameEnd));
        bool quoted = false;
        for (std::size_t i = 0; i < logical.size(); ++i) {
            if (logical[i] == '"') {
                quoted = !quoted;
            } else if (logical[i] == ':' && !quoted) {
                l.value = logical.substr(i + 1);
                break;
            }
        }
        lines.push_back(std::move(l));
    };
    std::string raw;
    while (at < text.size()) {
        std::size_t end = text.find('\n', at);
        // One past the '\n', so the piece keeps its line end; a last line without one runs to the
        // end of the text.
        end = end == std::string_view::npos ? text.size() : end + 1;
        const std::string_view piece = text.substr(at, end - at);
        std::string_view content = piece;
        while (!content.empty() && (content.back() == '\n' || content.back() == '\r')) {
            content.remove_suffix(1);
        }
        // A leading space or tab continues the line before. Just that one character is dropped:
        // "SUMMARY:Buy" followed by "  milk" unfolds to "SUMMARY:Buy milk". At the very start
        // there is nothing to continue, so the piece opens a line of its own.
        if (!piece.empty() && (piece[0] == ' ' || piece[0] == '\t') && !raw.empty()) {
            raw.append(piece);
            logical.append(content.substr(1));
        } else {
            if (!raw.empty()) {
                finish(std::move(raw));
            }
            raw = std::string(piece);
            logical = std::string(content);
        }
        at = end;
    }
    if (!raw.empty()) {
        finish(std::move(raw));
    }
    for (Line& l : lines) {
        // Only the last line can lack its line end. Adding it lets uploadText put other lines
        // after any line without the two running together.
        if (!l.raw.ends_with("\n")) {
            l.raw += "\r\n";
        }
    }
    return lines;
}

// The master to-do of the lines: [begin, end] of its BEGIN:VTODO and END:VTODO, and which lines
// between are its own properties (not those of an alarm inside).
struct TodoRange
{
    std::size_t begin = 0;
    std::size_t end = 0;
    std::vector<std::size_t> own;
};

// Prefers the first to-do without a RECURRENCE-ID, which stands for the whole series; if each one
// has it, the first is taken. Yields nothing when there is no complete to-do.
std::optional<TodoRange> masterTodo(const std::vector<Line>& lines)
{
    std::optional<TodoRange> first;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (lines[i].name != "BEGIN" || upper(lines[i].value) != "VTODO") {
            continue;
        }
        TodoRange r;
        r.begin = i;
        int depth = 0;
        bool recurrence = false;
        std::size_t k = i + 1;
        for (; k < lines.size(); ++k) {
            if (lines[k].name == "BEGIN") {
                ++depth;
            } else if (lines[k].name == "END") {
                // An END at depth 0 closes the to-do itself; one at a greater depth closes a
                // nested component. The DESCRIPTION of an alarm is read at depth 1 and so never
                // enters `own`.
                if (depth == 0) {
                    break;
                }
                --depth;
            } else if (depth == 0) {
                r.own.push_back(k);
                recurrence = recurrence || lines[k].name == "RECURRENCE-ID";
            }
        }
        // The to-do has no END, so its extent is unknown; a complete one found earlier is still
        // usable.
        if (k >= lines.size()) {
            return first;
        }
        r.end = k;
        if (!recurrence) {
            return r;
        }
        if (!first) {
            first = r;
        }
        // Continues after this to-do's END, so its inner lines are not scanned again.
        i = k;
    }
    return first;
}

// Takes the bare value, without the parameters of its property. Anything shorter than 15
// characters, or without six numbers around the 'T', yields nothing.
std::optional<Instant> basicDateTime(std::string_view v, const Calendar& calendar)
{
    // 20250305T100000Z, or floating 20250305T100000
    int y = 0;
    int mo = 0;
    int d = 0;
    int h = 0;
    int mi = 0;
    int s = 0;
    if (v.size() < 15 || std::sscanf(std::string(v).c_str(), "%4d%2d%2dT%2d%2d%2d", &y, &mo, &d, &h, &mi, &s) != 6) {
        return std::nullopt;
    }
    // The form without a zone letter is 15 characters long, so a 'Z' for UTC sits at index 15. The
    // value is respelled for the Internet date parser: 20250305T100000Z becomes
    // 2025-03-05T10:00:00Z.
    if (v.size() >= 16 && v[15] == 'Z') {
        auto t = parseInternetDateTime(std::string(v.substr(0, 4)) + "-" + std::string(v.substr(4, 2)) + "-" +
                                       std::string(v.substr(6, 2)) + "T" + std::string(v.substr(9, 2)) + ":" +
                                       std::string(v.substr(11, 2)) + ":" + std::string(v.substr(13, 2)) + "Z");
        return t;
    }
    // A floating time is taken in the calendar passed in. makeDate is given nothing finer than
    // minutes, so the seconds are added afterwards.
    return calendar.makeDate(y, mo, d, h, mi) + std::chrono::seconds(s);
}

// Drops fractions of a second, so that a time with milliseconds equals the same time read back
// from text that holds whole seconds.
std::string seconds(Instant t)
{
    return std::to_string(std::chrono::duration_cast<std::chrono::seconds>(t.time_since_epoch()).count());
}

// The values index the arrays of groups() and propertiesOf(), so both must keep this order, with
// groupCount last. The order also decides the canonical form: moving an entry changes the hashes.
enum Group
{
    title,
    notes,
    due,
    priority,
    completion,
    category,
    repeat,
    source,
    calendarRef,
    groupCount
};

// Two reminders agree on a group exactly when its strings are equal, so a field left out here is
// never seen as changed.
std::array<std::string, groupCount> groups(const ReminderItem& r, const Calendar& calendar)
{
    std::array<std::string, groupCount> g;
    g[title] = text::trim(r.title);
    g[notes] = text::trim(r.notes);
    if (!r.dueDate) {
        // The first character keeps the three cases apart: no date is "-", a timed one "T" and its
        // seconds, a date-only one its day, such as "D2025-3-5". The time of day stored with a
        // date-only reminder therefore makes no difference.
        g[due] = "-";
    } else if (r.hasTime) {
        g[due] = "T" + seconds(*r.dueDate);
    } else {
        const DateComponents c = calendar.components(*r.dueDate);
        g[due] = "D" + std::to_string(c.year) + "-" + std::to_string(c.month) + "-" + std::to_string(c.day);
    }
    g[priority] = std::to_string(rawValue(r.priority));
    // An open reminder is "0" whatever completedAt holds; a completed one without a time is "1-".
    g[completion] = r.isCompleted ? "1" + (r.completedAt ? seconds(*r.completedAt) : std::string("-")) : "0";
    g[category] = text::trim(r.category);
    g[repeat] = std::string(rawValue(r.repeatRule));
    // \x1f separates the parts and \x1e stands for an absent one, so a missing label differs from
    // an empty one.
    g[source] = std::string(rawValue(r.source.kind)) + '\x1f' + r.source.label.value_or("\x1e") + '\x1f' +
                r.source.appName.value_or("\x1e") + '\x1f' + r.source.chatId.value_or("\x1e");
    g[calendarRef] = r.calendarUID.value_or("\x1e") + '\x1f' + r.calendarRecurrenceID.value_or("\x1e");
    return g;
}

// The properties each group is written as.
const std::vector<std::string>& propertiesOf(int group)
{
    // Entries follow the order of Group, and the index is not checked, so callers stay below
    // groupCount. Upload removes every property listed for a changed group: DTSTART and DURATION
    // go with DUE, because an old start or length could contradict the new date.
    static const std::array<std::vector<std::string>, groupCount> kNames{{
        {"SUMMARY"},
        {"DESCRIPTION"},
        {"DUE", "DTSTART", "DURATION"},
        {"PRIORITY"},
        {"STATUS", "COMPLETED", "PERCENT-COMPLETE"},
        {"CATEGORIES"},
        {"RRULE", "X-TAVRIX-REPEAT"},
        {"X-TAVRIX-SOURCE", "X-TAVRIX-SOURCE-LABEL", "X-TAVRIX-SOURCE-APP", "X-TAVRIX-SOURCE-CHAT"},
        {"X-TAVRIX-CALENDAR-UID", "X-TAVRIX-CALENDAR-RECURRENCE-ID"},
    }};
    return kNames[static_cast<std::size_t>(group)];
}

// Has to copy every field that groups() reads for the group; otherwise a download would leave a
// difference that shows up again at the next comparison.
void copyGroup(ReminderItem& to, const ReminderItem& from, int group)
{
    switch (group) {
    case title:
        to.title = from.title;
        break;
    case notes:
        to.notes = from.notes;
        break;
    case due:
        to.dueDate = from.dueDate;
        to.hasTime = from.hasTime;
        break;
    case priority:
        to.priority = from.priority;
        break;
    case completion:
        to.isCompleted = from.isCompleted;
        to.completedAt = from.completedAt;
        break;
    case category:
        to.category = from.category;
        break;
    case repeat:
        to.repeatRule = from.repeatRule;
        break;
    case source:
        to.source = from.source;
        break;
    case calendarRef:
        to.calendarUID = from.calendarUID;
        to.calendarRecurrenceID = from.calendarRecurrenceID;
        break;
    default:
        break;
    }
}

std::string utcStamp(Instant t)
{
    const auto secs = std::chrono::duration_cast<std::chrono::seconds>(t.time_since_epoch()).count();
    const std::time_t tt = static_cast<std::time_t>(secs);
    std::tm tm{};
    // Gives UTC, as the trailing 'Z' promises, and fills the caller's struct instead of a shared
    // buffer. 1741168800 seconds comes out as 20250305T100000Z.
    gmtime_r(&tt, &tm);
    char buf[64];
    std::snprintf(buf,
                  sizeof buf,
                  "%04d%02d%02dT%02d%02d%02dZ",
                  tm.tm_year + 1900,
                  tm.tm_mon + 1,
                  tm.tm_mday,
                  tm.tm_hour,
                  tm.tm_min,
                  tm.tm_sec);
    return buf;
}

} // namespace

// Reads the text twice: the line scan finds UID, status and stamps, then the import parser
// supplies the reminder, and the UID joins the two. Each early return leaves kind at `other` or
// `cancelled` with `reminder` unfilled, so callers must look at kind first.
RemoteTodo readTodo(std::string_view ics, const Calendar& calendar, int defaultHour)
{
    RemoteTodo out;
    const std::vector<Line> lines = contentLines(ics);
    const auto range = masterTodo(lines);
    if (!range) {
        return out;
    }
    std::optional<Instant> lastModified;
    std::optional<Instant> stamp;
    for (const std::size_t i : range->own) {
        const Line& l = lines[i];
        if (l.name == "UID") {
            out.uid = text::trim(l.value);
        } else if (l.name == "STATUS" && upper(text::trim(l.value)) == "CANCELLED") {
            out.kind = RemoteTodo::Kind::cancelled;
        } else if (l.name == "LAST-MODIFIED") {
            lastModified = basicDateTime(text::trim(l.value), calendar);
        } else if (l.name == "DTSTAMP") {
            stamp = basicDateTime(text::trim(l.value), calendar);
        }
    }
    if (out.kind == RemoteTodo::Kind::cancelled) {
        return out;
    }
    auto parsed = ICalendar::parse(ics, defaultHour, calendar);
    if (!parsed) {
        return out;
    }
    for (auto& e : parsed->entries) {
        // Entries with a recurrence id are single changed occurrences; taking one would replace
        // the series by an exception to it.
        if (e.uid == out.uid && e.recurrenceID.empty()) {
            out.kind = RemoteTodo::Kind::todo;
            out.reminder = std::move(e.reminder);
            out.hasCreated = e.hasCreated;
            break;
        }
    }
    if (out.kind != RemoteTodo::Kind::todo) {
        return out;
    }
    const auto id = Uuid::parse(out.uid);
    out.reminder.id = id ? *id : Uuid();
    if (!id && !out.reminder.calendarUID) {
        out.reminder.calendarUID = out.uid; // a foreign to-do is known by its UID
    }
    out.reminder.modifiedAt = lastModified ? lastModified : stamp;
    return out;
}

// Every group ends with \x1d, so text cannot shift from one group to the next unnoticed: "ab","c"
// and "a","bc" give different results.
std::string canonicalForm(const ReminderItem& item, const Calendar& calendar)
{
    std::string out;
    for (const std::string& g : groups(item, calendar)) {
        out += g;
        out.push_back('\x1d');
    }
    return out;
}

std::string contentHash(const ReminderItem& item, const Calendar& calendar)
{
    // FNV-1a, 64 bits: a record of what was synced, not a defence against anyone.
    uint64_t h = 14695981039346656037ULL;
    // The bytes are taken as unsigned; a negative char would be sign-extended and flip the upper
    // bits of the hash too. The multiplication is meant to wrap at 64 bits.
    for (const unsigned char c : canonicalForm(item, calendar)) {
        h ^= c;
        h *= 1099511628211ULL;
    }
    // Sixteen hex digits and the terminator; leading zeros are kept, so the length is fixed.
    char buf[17];
    std::snprintf(buf, sizeof buf, "%016llx", static_cast<unsigned long long>(h));
    return buf;
}

ReminderItem downloaded(const ReminderItem* local, const RemoteTodo& remote, const Uuid& id, const Calendar& calendar)
{
    ReminderItem out = local ? *local : remote.reminder;
    if (local) {
        const auto mine = groups(*local, calendar);
        const auto theirs = groups(remote.reminder, calendar);
        for (int g = 0; g < groupCount; ++g) {
            // Equal groups keep the local form: a local title "Milk " stays as typed when the
            // server says "Milk".
            if (mine[static_cast<std::size_t>(g)] != theirs[static_cast<std::size_t>(g)]) {
                copyGroup(out, remote.reminder, g);
            }
        }
    }
    out.id = id;
    // A new reminder without a creation time from the server gets the best substitute, its
    // modification time or else now.
    if (!local && !remote.hasCreated) {
        out.createdAt = remote.reminder.modifiedAt.value_or(currentInstant());
    }
    out.modifiedAt = remote.reminder.modifiedAt;
    return out;
}

// Exports the local reminder in full, then either sends that export as a new resource or moves the
// needed properties from it into the server's text.
std::string uploadText(const std::string* serverText,
                       const ReminderItem* serverMapped,
                       const ReminderItem& local,
                       const std::string& uid,
                       Instant now,
                       const Calendar& calendar,
                       int defaultHour)
{
    ReminderItem written = local;
    // Cleared on the copy only; the LAST-MODIFIED sent comes from stampLines.
    written.modifiedAt.reset();
    const std::string fresh = ICalendar::exportReminders({written}, now, calendar, defaultHour);
    std::vector<Line> mine = contentLines(fresh);
    const auto mineRange = masterTodo(mine);
    const std::string stampLines = "LAST-MODIFIED:" + utcStamp(now) + "\r\n";
    std::vector<Line> theirs = serverText ? contentLines(*serverText) : std::vector<Line>();
    const auto theirRange = serverText ? masterTodo(theirs) : std::nullopt;
    // Also taken when the server text holds no complete to-do, in which case nothing of that text
    // is kept.
    if (!theirRange || !mineRange) {
        // A new resource: the export's form, with the UID the resource is known by.
        std::string out;
        for (std::size_t i = 0; i < mine.size(); ++i) {
            if (mineRange && i == mineRange->begin) {
                out += mine[i].raw;
                out += stampLines;
                continue;
            }
            if (mine[i].name == "UID" && mineRange && i > mineRange->begin && i < mineRange->end) {
                out += "UID:" + uid + "\r\n";
                continue;
            }
            out += mine[i].raw;
        }
        return out;
    }
    // Which properties to replace.
    std::vector<std::string> replaced = {"LAST-MODIFIED", "DTSTAMP"};
    const auto localGroups = groups(local, calendar);
    std::array<bool, groupCount> differs{};
    // With no mapped reminder to compare against, every group except the calendar reference counts
    // as changed.
    if (serverMapped) {
        const auto serverGroups = groups(*serverMapped, calendar);
        for (int g = 0; g < groupCount; ++g) {
            differs[static_cast<std::size_t>(g)] =
                localGroups[static_cast<std::size_t>(g)] != serverGroups[static_cast<std::size_t>(g)];
        }
        // A rule needs its start: a changed rule rewrites the dates too.
        differs[due] = differs[due] || differs[repeat];
        // A foreign to-do is known by its UID; that needs no property of Tavrix's.
        if (differs[calendarRef] && local.calendarUID == std::optional<std::string>(uid) &&
            !serverMapped->calendarRecurrenceID && !local.calendarRecurrenceID) {
            differs[calendarRef] = false;
        }
    } else {
        differs.fill(true);
        differs[calendarRef] = false;
    }
    for (int g = 0; g < groupCount; ++g) {
        if (differs[static_cast<std::size_t>(g)]) {
            for (const std::string& name : propertiesOf(g)) {
                replaced.push_back(name);
            }
        }
    }
    const auto isReplaced = [&](const std::string& name) {
        return std::find(replaced.begin(), replaced.end(), name) != replaced.end();
    };
    std::string inserted = stampLines + "DTSTAMP:" + utcStamp(now) + "\r\n";
    for (const std::size_t i : mineRange->own) {
        // Both stamps already stand at the head of `inserted`; taking the export's as well would
        // duplicate them.
        if (isReplaced(mine[i].name) && mine[i].name != "DTSTAMP" && mine[i].name != "LAST-MODIFIED") {
            inserted += mine[i].raw;
        }
    }
    std::vector<bool> drop(theirs.size(), false);
    for (const std::size_t i : theirRange->own) {
        // Marks only the to-do's own lines, so a changed note replaces its DESCRIPTION but not
        // that of an alarm. A replaced property that the export does not contain simply
        // disappears, which is how a cleared field reaches the server.
        drop[i] = isReplaced(theirs[i].name);
    }
    std::string out;
    for (std::size_t i = 0; i < theirs.size(); ++i) {
        if (drop[i]) {
            continue;
        }
        out += theirs[i].raw;
        // The new lines go directly after BEGIN:VTODO, ahead of any nested component. UID is never
        // in `replaced`, so the server's own stays.
        if (i == theirRange->begin) {
            out += inserted;
        }
    }
    return out;
}

} // namespace tavrix::sync
