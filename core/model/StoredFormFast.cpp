// reminders.json on simdjson: the same answers as the nlohmann reader of StoredForm.cpp, five
// times faster. Whatever simdjson cannot parse (a byte-order mark, an integer beyond 64 bits,
// nesting past its depth) goes to that reader, which decides; simdjson refuses nothing the JSON
// grammar allows that the other reader accepts otherwise. Equal keys: the last one counts, as in
// the other reader's map.
#include <algorithm>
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

bool isJsonSpace(char c)
{
    return c == ' ' || c == '\n' || c == '\r' || c == '\t';
}

// Nesting past this inside an element: the whole text is parsed at once instead (and its parser's
// limit decides).
constexpr int kMostElementDepth = 512;
// The size of the pieces of a long array parsed at a time.
constexpr std::size_t kBatchBytes = std::size_t{256} << 10;

// The elements of a top-level array, each with the whitespace around it, found by the brackets
// and strings alone; nothing when the text is no array or the scan cannot split it. On a valid
// array the spans are its elements; on an invalid one at least one span is no JSON value (else the
// array of them would be valid), so its parse fails and the whole text goes to the general reader.
std::optional<std::vector<std::string_view>> arrayElements(std::string_view text)
{
    std::size_t i = 0;
    const std::size_t n = text.size();
    while (i < n && isJsonSpace(text[i])) {
        ++i;
    }
    if (i == n || text[i] != '[') {
        return std::nullopt;
    }
    std::vector<std::string_view> spans;
    std::size_t begin = ++i;
    int depth = 0;
    for (; i < n; ++i) {
        const char c = text[i];
        if (c == '"') {
            // To the closing quote: the first not escaped, that is after an even run of backslashes.
            for (;;) {
                const std::size_t quote = text.find('"', i + 1);
                if (quote == std::string_view::npos) {
                    return std::nullopt;
                }
                std::size_t backslashes = 0;
                while (text[quote - 1 - backslashes] == '\\') {
                    ++backslashes;
                }
                i = quote;
                if (backslashes % 2 == 0) {
                    break;
                }
            }
        } else if (c == '{' || c == '[') {
            if (++depth > kMostElementDepth) {
                return std::nullopt;
            }
        } else if (c == '}' || c == ']') {
            if (depth == 0) {
                break; // the end of the array (or a stray brace, which its span's parse refuses)
            }
            --depth;
        } else if (c == ',' && depth == 0) {
            spans.push_back(text.substr(begin, i - begin));
            begin = i + 1;
        }
    }
    if (i >= n || text[i] != ']') {
        return std::nullopt;
    }
    const std::string_view last = text.substr(begin, i - begin);
    if (!spans.empty() || !std::all_of(last.begin(), last.end(), isJsonSpace)) {
        spans.push_back(last); // "[ ]" holds none, "[1, ]" an empty one, which does not parse
    }
    for (++i; i < n; ++i) {
        if (!isJsonSpace(text[i])) {
            return std::nullopt;
        }
    }
    return spans;
}

std::vector<ReminderItem> decodeArray(simdjson::dom::array array)
{
    std::vector<ReminderItem> items;
    items.reserve(array.size());
    for (const element e : array) {
        items.push_back(decodeReminder(e));
    }
    return items;
}

} // namespace

std::optional<Result<std::vector<ReminderItem>>> decodeRemindersFast(std::string_view bytes) noexcept
try {
    // A parser of its own, not one kept for the thread: its buffers, several times the size of
    // what it parses, go when the reminders are read.
    simdjson::dom::parser parser;
    // A few hundred kilobytes of elements at a time: the parsed form of the whole text, several
    // times the size of the text, would be in memory at once next to the reminders built from it.
    if (const auto spans = arrayElements(bytes)) {
        std::vector<ReminderItem> items;
        items.reserve(spans->size());
        std::string batch;
        for (std::size_t first = 0; first < spans->size();) {
            std::size_t last = first;
            while (last + 1 < spans->size() &&
                   std::size_t(spans->at(last).end() - spans->at(first).begin()) < kBatchBytes) {
                ++last;
            }
            // The elements with the commas between them, as an array of their own.
            batch.assign("[");
            batch.append(spans->at(first).begin(), spans->at(last).end());
            batch.append("]");
            simdjson::dom::array array;
            if (parser.parse(batch).get(array)) {
                break; // the whole text is parsed below, and decides
            }
            for (const element e : array) {
                items.push_back(decodeReminder(e)); // a refusal here is the general reader's too
            }
            first = last + 1;
        }
        if (items.size() == spans->size()) {
            return Result<std::vector<ReminderItem>>(std::move(items));
        }
    }
    const simdjson::padded_string padded(bytes);
    element doc;
    if (parser.parse(padded).get(doc)) {
        return std::nullopt; // the other reader decides
    }
    simdjson::dom::array array;
    if (doc.get_array().get(array)) {
        return Result<std::vector<ReminderItem>>(fail(Error::corrupt("not an array: reminders")));
    }
    return Result<std::vector<ReminderItem>>(decodeArray(array));
} catch (const Refused& r) {
    return Result<std::vector<ReminderItem>>(fail(Error::corrupt(r.what)));
} catch (const std::exception& e) {
    return std::nullopt;
}

} // namespace tavrix::detail
