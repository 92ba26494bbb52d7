// reminders.json on simdjson: the same answers as the nlohmann reader of StoredForm.cpp, five
// times faster. Whatever simdjson cannot parse (a byte-order mark, an integer beyond 64 bits,
// nesting past its depth) goes to that reader, which decides; simdjson refuses nothing the JSON
// grammar allows that the other reader accepts otherwise. Equal keys: the last one counts, as in
// the other reader's map.
#include <limits>
#include <optional>
#include <string_view>

#include <simdjson.h>

#include "core/model/StoredForm.h"
#include "core/time/Iso8601.h"

namespace tavrix::detail {

namespace {

using simdjson::dom::element;
using simdjson::dom::object;

struct Refused
{
    const char* what;
};

[[noreturn]] void refuse(const char* what)
{
    throw Refused{what};
}

// The values of an object's keys of interest, the last of equal keys winning.
template <std::size_t N> struct Slots
{
    Slots(object o, const std::array<std::string_view, N>& keys)
    {
        for (const auto field : o) {
            for (std::size_t i = 0; i < N; ++i) {
                if (field.key == keys[i]) {
                    values[i] = field.value;
                    break;
                }
            }
        }
    }
    std::array<std::optional<element>, N> values;
};

element required(const std::optional<element>& v)
{
    if (!v) {
        refuse("missing key");
    }
    return *v;
}

// Absent or null: nothing.
std::optional<element> optional(const std::optional<element>& v)
{
    if (!v || v->is_null()) {
        return std::nullopt;
    }
    return v;
}

std::string asString(element v)
{
    std::string_view s;
    if (v.get_string().get(s)) {
        refuse("not a string");
    }
    return std::string(s);
}

bool asBool(element v)
{
    bool b = false;
    if (v.get_bool().get(b)) {
        refuse("not a boolean");
    }
    return b;
}

long long asInteger(element v)
{
    int64_t i = 0;
    if (v.is_int64() && !v.get_int64().get(i)) {
        return i;
    }
    if (v.is_uint64()) {
        refuse("integer out of range");
    }
    double d = 0;
    if (v.is_double() && !v.get_double().get(d) && d == static_cast<double>(static_cast<long long>(d)) &&
        d >= -9.0e18 && d <= 9.0e18) {
        return static_cast<long long>(d);
    }
    refuse("not an integer");
}

Instant asDate(element v)
{
    const auto t = parseInternetDateTime(asString(v));
    if (!t) {
        refuse("not an ISO 8601 date");
    }
    return *t;
}

object asObject(element v)
{
    object o;
    if (v.get_object().get(o)) {
        refuse("not an object");
    }
    return o;
}

template <class E> E asEnum(element v)
{
    std::optional<E> e;
    if constexpr (std::is_same_v<E, ReminderPriority>) {
        const long long raw = asInteger(v);
        if (raw >= std::numeric_limits<int>::min() && raw <= std::numeric_limits<int>::max()) {
            e = fromRaw<E>(static_cast<int>(raw));
        }
    } else {
        e = fromRaw<E>(std::string_view(asString(v)));
    }
    if (!e) {
        refuse("unknown raw value");
    }
    return *e;
}

ReminderSource decodeSource(element v)
{
    static constexpr std::array<std::string_view, 4> kKeys{"kind", "label", "chatId", "appName"};
    const Slots<4> f(asObject(v), kKeys);
    ReminderSource s;
    s.kind = asEnum<ReminderSourceKind>(required(f.values[0]));
    if (const auto label = optional(f.values[1])) {
        s.label = asString(*label);
    }
    if (const auto chatId = optional(f.values[2])) {
        s.chatId = asString(*chatId);
    }
    if (const auto appName = optional(f.values[3])) {
        s.appName = asString(*appName);
    }
    return s;
}

ReminderItem decodeReminder(element v)
{
    enum Key
    {
        id,
        title,
        notes,
        dueDate,
        hasTime,
        priority,
        isCompleted,
        completedAt,
        createdAt,
        category,
        source,
        repeatRule,
        calendarUID,
        calendarRecurrenceID,
        modifiedAt,
        count
    };
    static constexpr std::array<std::string_view, count> kKeys{"id",
                                                               "title",
                                                               "notes",
                                                               "dueDate",
                                                               "hasTime",
                                                               "priority",
                                                               "isCompleted",
                                                               "completedAt",
                                                               "createdAt",
                                                               "category",
                                                               "source",
                                                               "repeatRule",
                                                               "calendarUID",
                                                               "calendarRecurrenceID",
                                                               "modifiedAt"};
    const Slots<count> f(asObject(v), kKeys);
    // The same order of checks as the other reader: the first failing one refuses the file.
    ReminderItem r;
    const auto parsedId = Uuid::parse(asString(required(f.values[id])));
    if (!parsedId) {
        refuse("not a UUID");
    }
    r.id = *parsedId;
    r.title = asString(required(f.values[title]));
    r.notes = asString(required(f.values[notes]));
    if (const auto due = optional(f.values[dueDate])) {
        r.dueDate = asDate(*due);
    }
    r.hasTime = asBool(required(f.values[hasTime]));
    r.priority = asEnum<ReminderPriority>(required(f.values[priority]));
    r.isCompleted = asBool(required(f.values[isCompleted]));
    if (const auto done = optional(f.values[completedAt])) {
        r.completedAt = asDate(*done);
    }
    r.createdAt = asDate(required(f.values[createdAt]));
    r.category = asString(required(f.values[category]));
    r.source = decodeSource(required(f.values[source]));
    r.repeatRule = asEnum<RepeatRule>(required(f.values[repeatRule]));
    if (const auto uid = optional(f.values[calendarUID])) {
        r.calendarUID = asString(*uid);
    }
    if (const auto recurrence = optional(f.values[calendarRecurrenceID])) {
        r.calendarRecurrenceID = asString(*recurrence);
    }
    if (const auto modified = optional(f.values[modifiedAt])) {
        r.modifiedAt = asDate(*modified);
    }
    return r;
}

} // namespace

std::optional<Result<std::vector<ReminderItem>>> decodeRemindersFast(std::string_view bytes) noexcept
try {
    thread_local simdjson::dom::parser parser;
    const simdjson::padded_string padded(bytes);
    element doc;
    if (parser.parse(padded).get(doc)) {
        return std::nullopt; // the other reader decides
    }
    simdjson::dom::array array;
    if (doc.get_array().get(array)) {
        return Result<std::vector<ReminderItem>>(fail(Error::corrupt("not an array: reminders")));
    }
    std::vector<ReminderItem> items;
    items.reserve(array.size());
    for (const element e : array) {
        items.push_back(decodeReminder(e));
    }
    return Result<std::vector<ReminderItem>>(std::move(items));
} catch (const Refused& r) {
    return Result<std::vector<ReminderItem>>(fail(Error::corrupt(r.what)));
} catch (const std::exception& e) {
    return std::nullopt;
}

} // namespace tavrix::detail
