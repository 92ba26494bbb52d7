/*
 * Converts reminders, settings and fingerprints to and from JSON text. Reminders are written by a
 * streaming writer, settings and fingerprints through a nlohmann value. Reminders are read by a
 * fast decoder first, with a general one as fallback. The general decoders parse the whole
 * document, check each value they use with small typed helpers that throw DecodeError, and have
 * decodeWith() turn this into an error result, so a partly read document is not returned.
 */
#include "core/model/StoredForm.h"

#include <limits>

#include <nlohmann/json.hpp>

#include "core/time/Iso8601.h"

namespace tavrix {

using nlohmann::json;

namespace {

// Writes JSON text exactly as nlohmann's dump(2) does (same escaping, same indentation), but
// straight into one buffer: the reminders file is rewritten on every change and must stay
// cheap with thousands of items.
class PrettyWriter
{
  public:
    // The buffer is borrowed and must outlive the writer. The caller may empty it between
    // elements, because the nesting state is kept in the writer and not derived from the text.
    explicit PrettyWriter(std::string& out)
        : m_out(out)
    {}

    // m_first is one flag, not a stack: opening a container sets it, and close() clears it because
    // the enclosing container then has at least one member.
    void beginObject()
    {
        m_out.push_back('{');
        ++m_depth;
        m_first = true;
    }
    void endObject()
    {
        close('}');
    }
    // Places the comma and the line break before the key, so exactly one value must follow: a
    // string, boolean, integer or nested container.
    void key(std::string_view k)
    {
        if (!m_first) {
            m_out.push_back(',');
        }
        newline();
        m_first = false;
        string(k);
        m_out.append(": ");
    }
    void beginArray()
    {
        m_out.push_back('[');
        ++m_depth;
        m_first = true;
    }
    void endArray()
    {
        close(']');
    }
    // The counterpart of key() for arrays, called before the value of each element.
    void element()
    {
        if (!m_first) {
            m_out.push_back(',');
        }
        newline();
        m_first = false;
    }
    void string(std::string_view s)
    {
        m_out.push_back('"');
        const auto* p = reinterpret_cast<const unsigned char*>(s.data());
        const std::size_t n = s.size();
        std::size_t i = 0;
        while (i < n) {
            const unsigned char c = p[i];
            // A run of plain ASCII is copied with one append; quotes, backslashes, control
            // characters and bytes from 0x80 up leave this path.
            if (c >= 0x20 && c != '"' && c != '\\' && c < 0x80) {
                std::size_t j = i + 1;
                while (j < n && p[j] >= 0x20 && p[j] != '"' && p[j] != '\\' && p[j] < 0x80) {
                    ++j;
                }
                m_out.append(s.data() + i, j - i);
                i = j;
                continue;
            }
            if (c < 0x80) {
                escape(c);
                ++i;
                continue;
            }
            const std::size_t len = validSequenceLength(p + i, n - i);
            if (len == 0) {
                m_out.append("\xEF\xBF\xBD"); // U+FFFD for each ill-formed byte
                // Skipping one byte keeps a good character that follows a broken one: E4 41 gives
                // U+FFFD and then "A".
                ++i;
            } else {
                m_out.append(s.data() + i, len);
                i += len;
            }
        }
        m_out.push_back('"');
    }
    void boolean(bool b)
    {
        m_out.append(b ? "true" : "false");
    }
    void integer(long long v)
    {
        m_out.append(std::to_string(v));
    }

  private:
    void close(char bracket)
    {
        --m_depth;
        // An empty container closes on the same line, as [] or {}.
        if (!m_first) {
            newline();
        }
        m_out.push_back(bracket);
        m_first = false;
    }
    void newline()
    {
        m_out.push_back('\n');
        m_out.append(static_cast<std::size_t>(m_depth) * 2, ' ');
    }
    void escape(unsigned char c)
    {
        switch (c) {
        case '"':
            m_out.append("\\\"");
            break;
        case '\\':
            m_out.append("\\\\");
            break;
        case '\b':
            m_out.append("\\b");
            break;
        case '\f':
            m_out.append("\\f");
            break;
        case '\n':
            m_out.append("\\n");
            break;
        case '\r':
            m_out.append("\\r");
            break;
        case '\t':
            m_out.append("\\t");
            break;
        default: {
            static constexpr char kHex[] = "0123456789abcdef";
            m_out.append("\\u00");
            m_out.push_back(kHex[c >> 4]);
            m_out.push_back(kHex[c & 0x0F]);
        }
        }
    }
    // Length of the well-formed UTF-8 sequence at p (2 to 4 bytes), 0 when ill-formed.
    static std::size_t validSequenceLength(const unsigned char* p, std::size_t left)
    {
        const unsigned char c = p[0];
        std::size_t len = 0;
        // These limits apply to the second byte only. The narrower ones keep out overlong forms
        // (after E0 and F0), surrogates (after ED) and code points above U+10FFFF (after F4).
        unsigned char lo = 0x80;
        unsigned char hi = 0xBF;
        if (c >= 0xC2 && c <= 0xDF) {
            len = 2;
        } else if (c >= 0xE0 && c <= 0xEF) {
            len = 3;
            lo = c == 0xE0 ? 0xA0 : 0x80;
            hi = c == 0xED ? 0x9F : 0xBF;
        } else if (c >= 0xF0 && c <= 0xF4) {
            len = 4;
            lo = c == 0xF0 ? 0x90 : 0x80;
            hi = c == 0xF4 ? 0x8F : 0xBF;
        } else {
            // Continuation bytes, C0 and C1 (which could only start overlong forms) and bytes
            // above F4 cannot begin a sequence.
            return 0;
        }
        // The length is tested first, so a sequence cut off at the end of the text is not read
        // past its last byte.
        if (left < len || p[1] < lo || p[1] > hi) {
            return 0;
        }
        for (std::size_t k = 2; k < len; ++k) {
            if (p[k] < 0x80 || p[k] > 0xBF) {
                return 0;
            }
        }
        return len;
    }

    std::string& m_out;
    int m_depth = 0;
    // True until the open container has a member; it decides on the comma and on the line break
    // before the closing bracket.
    bool m_first = true;
};

// Thrown inside this file only, turned into an Error at the API boundary.
struct DecodeError
{
    std::string what;
};

// Being noreturn, it lets a helper end in a rejection without returning a value.
[[noreturn]] void reject(std::string what)
{
    throw DecodeError{std::move(what)};
}

// The reference points into the parsed document and lives no longer than it. A null counts as
// present here and is left to the type check that follows.
const json& required(const json& object, const char* key)
{
    const auto it = object.find(key);
    if (it == object.end()) {
        reject(std::string("missing key ") + key);
    }
    return *it;
}

// Absent or null: nothing.
// The value at `key`, null included; nothing when the key is absent.
const json* present(const json& object, const char* key)
{
    const auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

// Null counts as absent here, whereas present() hands it on to a type check that rejects it.
const json* optional(const json& object, const char* key)
{
    const auto it = object.find(key);
    if (it == object.end() || it->is_null()) {
        return nullptr;
    }
    return &*it;
}

std::string asString(const json& v, const char* key)
{
    if (!v.is_string()) {
        reject(std::string("not a string: ") + key);
    }
    return v.get<std::string>();
}

bool asBool(const json& v, const char* key)
{
    if (!v.is_boolean()) {
        reject(std::string("not a boolean: ") + key);
    }
    return v.get<bool>();
}

// Whole numbers written as floats are accepted as well: 3.0 reads as 3, while 3.5 is rejected.
long long asInteger(const json& v, const char* key)
{
    if (v.is_number_integer()) {
        // The parser holds non-negative integers as unsigned, so one above 9223372036854775807
        // would not fit the signed result.
        if (v.is_number_unsigned() && v.get<unsigned long long>() > std::numeric_limits<long long>::max()) {
            reject(std::string("integer out of range: ") + key);
        }
        return v.get<long long>();
    }
    if (v.is_number_float()) {
        const double d = v.get<double>();
        if (d == static_cast<double>(static_cast<long long>(d)) && d >= -9.0e18 && d <= 9.0e18) {
            return static_cast<long long>(d);
        }
    }
    reject(std::string("not an integer: ") + key);
}

Instant asDate(const json& v, const char* key)
{
    const auto t = parseInternetDateTime(asString(v, key));
    if (!t) {
        reject(std::string("not an ISO 8601 date: ") + key);
    }
    return *t;
}

const json& asObject(const json& v, const char* what)
{
    if (!v.is_object()) {
        reject(std::string("not an object: ") + what);
    }
    return v;
}

const json& asArray(const json& v, const char* what)
{
    if (!v.is_array()) {
        reject(std::string("not an array: ") + what);
    }
    return v;
}

template <class E> E asEnum(const json& v, const char* key)
{
    std::optional<E> e;
    if constexpr (std::is_same_v<E, ReminderPriority>) {
        const long long raw = asInteger(v, key);
        // Without this test the narrowing could hit a known value: 4294967297 would become 1 and
        // read as low.
        if (raw >= std::numeric_limits<int>::min() && raw <= std::numeric_limits<int>::max()) {
            e = fromRaw<E>(static_cast<int>(raw));
        }
    } else {
        // The temporary string lives until the end of the full expression, so the view stays valid
        // during the lookup.
        e = fromRaw<E>(std::string_view(asString(v, key)));
    }
    if (!e) {
        reject(std::string("unknown raw value: ") + key);
    }
    return *e;
}

// A missing optional leaves out its key rather than writing null. The keys stay in byte order, so
// a new one belongs at its sorted place.
void writeSource(PrettyWriter& w, const ReminderSource& s)
{
    w.beginObject();
    if (s.appName) {
        w.key("appName");
        w.string(*s.appName);
    }
    if (s.chatId) {
        w.key("chatId");
        w.string(*s.chatId);
    }
    w.key("kind");
    w.string(rawValue(s.kind));
    if (s.label) {
        w.key("label");
        w.string(*s.label);
    }
    w.endObject();
}

// Only the kind is required; texts that are there are kept whatever the kind is.
ReminderSource decodeSource(const json& v)
{
    const json& o = asObject(v, "source");
    ReminderSource s;
    s.kind = asEnum<ReminderSourceKind>(required(o, "kind"), "kind");
    if (const json* label = optional(o, "label")) {
        s.label = asString(*label, "label");
    }
    if (const json* chatId = optional(o, "chatId")) {
        s.chatId = asString(*chatId, "chatId");
    }
    if (const json* appName = optional(o, "appName")) {
        s.appName = asString(*appName, "appName");
    }
    return s;
}

// Keys in byte order, as every stored object.
void writeReminder(PrettyWriter& w, const ReminderItem& r)
{
    // The order is kept by hand: a new field needs its sorted place here and a matching read in
    // decodeReminder().
    w.beginObject();
    if (r.calendarRecurrenceID) {
        w.key("calendarRecurrenceID");
        w.string(*r.calendarRecurrenceID);
    }
    if (r.calendarUID) {
        w.key("calendarUID");
        w.string(*r.calendarUID);
    }
    w.key("category");
    w.string(r.category);
    if (r.completedAt) {
        w.key("completedAt");
        w.string(formatInternetDateTime(*r.completedAt));
    }
    w.key("createdAt");
    w.string(formatInternetDateTime(r.createdAt));
    if (r.dueDate) {
        w.key("dueDate");
        w.string(formatInternetDateTime(*r.dueDate));
    }
    w.key("hasTime");
    w.boolean(r.hasTime);
    w.key("id");
    w.string(r.id.toString());
    w.key("isCompleted");
    w.boolean(r.isCompleted);
    if (r.modifiedAt) {
        w.key("modifiedAt");
        w.string(formatInternetDateTime(*r.modifiedAt));
    }
    w.key("notes");
    w.string(r.notes);
    w.key("priority");
    w.integer(rawValue(r.priority));
    w.key("repeatRule");
    w.string(rawValue(r.repeatRule));
    w.key("source");
    writeSource(w, r.source);
    w.key("title");
    w.string(r.title);
    w.endObject();
}

// The first missing, mistyped or unknown value throws, which fails the entire list and not just
// this reminder. Keys not read here are ignored.
ReminderItem decodeReminder(const json& v)
{
    const json& o = asObject(v, "reminder");
    ReminderItem r;
    const auto id = Uuid::parse(asString(required(o, "id"), "id"));
    if (!id) {
        reject("not a UUID: id");
    }
    r.id = *id;
    r.title = asString(required(o, "title"), "title");
    r.notes = asString(required(o, "notes"), "notes");
    if (const json* due = optional(o, "dueDate")) {
        r.dueDate = asDate(*due, "dueDate");
    }
    r.hasTime = asBool(required(o, "hasTime"), "hasTime");
    r.priority = asEnum<ReminderPriority>(required(o, "priority"), "priority");
    r.isCompleted = asBool(required(o, "isCompleted"), "isCompleted");
    if (const json* done = optional(o, "completedAt")) {
        r.completedAt = asDate(*done, "completedAt");
    }
    r.createdAt = asDate(required(o, "createdAt"), "createdAt");
    r.category = asString(required(o, "category"), "category");
    r.source = decodeSource(required(o, "source"));
    r.repeatRule = asEnum<RepeatRule>(required(o, "repeatRule"), "repeatRule");
    // Added later: files written before have neither.
    if (const json* uid = optional(o, "calendarUID")) {
        r.calendarUID = asString(*uid, "calendarUID");
    }
    if (const json* recurrence = optional(o, "calendarRecurrenceID")) {
        r.calendarRecurrenceID = asString(*recurrence, "calendarRecurrenceID");
    }
    if (const json* modified = optional(o, "modifiedAt")) {
        r.modifiedAt = asDate(*modified, "modifiedAt");
    }
    return r;
}

// The json object sorts its keys, so the order of these assignments does not show in the output.
json encodeWatchedChat(const WatchedAIChat& w)
{
    json o = json::object();
    o["id"] = w.id;
    o["title"] = w.title;
    o["appName"] = w.appName;
    o["filePath"] = w.filePath;
    if (w.lastSyncedAt) {
        o["lastSyncedAt"] = formatInternetDateTime(*w.lastSyncedAt);
    }
    return o;
}

WatchedAIChat decodeWatchedChat(const json& v)
{
    const json& o = asObject(v, "watchedChats element");
    WatchedAIChat w;
    w.id = asString(required(o, "id"), "id");
    w.title = asString(required(o, "title"), "title");
    w.appName = asString(required(o, "appName"), "appName");
    w.filePath = asString(required(o, "filePath"), "filePath");
    if (const json* synced = optional(o, "lastSyncedAt")) {
        w.lastSyncedAt = asDate(*synced, "lastSyncedAt");
    }
    return w;
}

// Strict JSON: ill-formed UTF-8 fails too.
template <class F>
auto decodeWith(std::string_view bytes, F&& decode) noexcept -> Result<decltype(decode(std::declval<const json&>()))>
try {
    // Malformed text throws a json::exception here, so a syntax error and a rejected value both
    // end as a corrupt error.
    const json doc = json::parse(bytes.begin(), bytes.end());
    // `doc` is destroyed on return, so the decoder's result must own its data and not refer into
    // the document.
    return decode(doc);
} catch (const DecodeError& e) {
    return fail(Error::corrupt(e.what));
} catch (const json::exception& e) {
    return fail(Error::corrupt(e.what()));
} catch (const std::exception& e) {
    // Takes in the rest, such as std::bad_alloc; an exception leaving a noexcept function would
    // end the program.
    return fail(Error::corrupt(e.what()));
}

} // namespace

// The range is half-open: the earliest instant is accepted, the end is not.
bool isStorableDate(Instant t)
{
    return t >= kEarliestInternetDateTime && t < kEndOfInternetDateTimes;
}

// Dates that are not set pass. encodeReminders() does not call this itself, so it has to be asked
// before encoding.
bool hasStorableDates(const ReminderItem& item)
{
    return isStorableDate(item.createdAt) && (!item.dueDate || isStorableDate(*item.dueDate)) &&
           (!item.completedAt || isStorableDate(*item.completedAt)) &&
           (!item.modifiedAt || isStorableDate(*item.modifiedAt));
}

std::string encodeReminders(const std::vector<ReminderItem>& items)
{
    std::string out;
    // 400 bytes per item is a starting size and not a limit; the 2 is the length of "[]", the
    // whole text of an empty list.
    out.reserve(items.size() * 400 + 2);
    PrettyWriter w(out);
    w.beginArray();
    for (const auto& item : items) {
        w.element();
        writeReminder(w, item);
    }
    w.endArray();
    return out;
}

// Produces the same text as the overload above, but hands it over in pieces, so memory holds about
// one piece and one item instead of the whole file. When the sink returns false, encoding stops
// and what it has received so far is incomplete JSON.
bool encodeReminders(const std::vector<ReminderItem>& items, const std::function<bool(std::string_view)>& sink)
{
    constexpr std::size_t kPiece = std::size_t{64} * 1024;
    std::string out;
    // The size is tested only after a complete item, so a piece runs somewhat past 64 KiB; the
    // extra 4096 bytes leave room for that.
    out.reserve(kPiece + 4096);
    PrettyWriter w(out);
    w.beginArray();
    for (const auto& item : items) {
        w.element();
        writeReminder(w, item);
        if (out.size() >= kPiece) {
            if (!sink(out)) {
                return false;
            }
            // Only the text is dropped. The writer still knows its depth and that an element was
            // written, so the next piece starts with the comma.
            out.clear();
        }
    }
    w.endArray();
    // The closing bracket is still in the buffer, so the sink gets a last piece even for an empty
    // list, then "[]".
    return sink(out);
}

Result<std::vector<ReminderItem>> decodeReminders(std::string_view bytes) noexcept
{
    // No result from the fast decoder is not yet an error: the general one reads the bytes again
    // and decides, and its error is what the caller sees.
    if (auto fast = detail::decodeRemindersFast(bytes)) {
        return std::move(*fast);
    }
    return decodeRemindersSlowly(bytes);
}

// Keeps the order of the file and does not filter repeated ids. "[]" gives an empty list, while
// input of zero bytes is a parse error.
Result<std::vector<ReminderItem>> decodeRemindersSlowly(std::string_view bytes) noexcept
{
    return decodeWith(bytes, [](const json& doc) {
        const json& array = asArray(doc, "reminders");
        std::vector<ReminderItem> items;
        items.reserve(array.size());
        for (const json& element : array) {
            items.push_back(decodeReminder(element));
        }
        return items;
    });
}

// A field added here needs its counterpart in decodeSettings(); apiKey is deliberately not among
// them, as AppSettings demands.
std::string encodeSettings(const AppSettings& s)
{
    json o = json::object();
    o["aiProvider"] = rawValue(s.aiProvider);
    o["apiBaseURL"] = s.apiBaseURL;
    o["modelName"] = s.modelName;
    o["modelSupportsVision"] = s.modelSupportsVision;
    o["defaultReminderHour"] = s.defaultReminderHour;
    o["notificationsEnabled"] = s.notificationsEnabled;
    o["autoAddExtractedItems"] = s.autoAddExtractedItems;
    o["customChatPaths"] = s.customChatPaths;
    json watched = json::array();
    for (const auto& w : s.watchedChats) {
        watched.push_back(encodeWatchedChat(w));
    }
    o["watchedChats"] = std::move(watched);
    // The default handler would throw on ill-formed UTF-8, for instance in a path; `replace`
    // writes U+FFFD instead, as PrettyWriter does.
    return o.dump(2, ' ', false, json::error_handler_t::replace);
}

Result<DecodedSettings> decodeSettings(std::string_view bytes) noexcept
{
    return decodeWith(bytes, [](const json& doc) {
        const json& o = asObject(doc, "settings");
        DecodedSettings d;
        AppSettings& s = d.settings;
        // A key that is absent takes its default and the others are kept (a file written by an
        // older or newer version must not turn a configured engine off); a key of the wrong type
        // still makes the whole file unreadable.
        if (const json* v = present(o, "aiProvider")) {
            // Unlike an absent key, an unknown provider text rejects the whole file.
            s.aiProvider = asEnum<AIProviderType>(*v, "aiProvider");
        }
        if (const json* v = present(o, "apiBaseURL")) {
            s.apiBaseURL = asString(*v, "apiBaseURL");
        }
        // A key found in the file is returned beside the settings, in d.apiKey, and s.apiKey is
        // left alone. Null is accepted here, unlike for the other keys.
        if (const json* key = optional(o, "apiKey")) {
            d.apiKey = asString(*key, "apiKey");
        }
        if (const json* v = present(o, "modelName")) {
            s.modelName = asString(*v, "modelName");
        }
        if (const json* v = present(o, "modelSupportsVision")) {
            s.modelSupportsVision = asBool(*v, "modelSupportsVision");
        }
        if (const json* v = present(o, "defaultReminderHour")) {
            const long long hour = asInteger(*v, "defaultReminderHour");
            // Two limits with different outcomes: 3000000000 does not fit an int and rejects the
            // file, while 25 fits and reads as 9.
            if (hour < std::numeric_limits<int>::min() || hour > std::numeric_limits<int>::max()) {
                reject("integer out of range: defaultReminderHour");
            }
            // An hour no clock has reads as the default: 25 would roll every date into the next day.
            s.defaultReminderHour =
                hour >= 0 && hour <= 23 ? static_cast<int>(hour) : AppSettings{}.defaultReminderHour;
        }
        if (const json* v = present(o, "notificationsEnabled")) {
            s.notificationsEnabled = asBool(*v, "notificationsEnabled");
        }
        if (const json* v = present(o, "autoAddExtractedItems")) {
            s.autoAddExtractedItems = asBool(*v, "autoAddExtractedItems");
        }
        if (const json* v = present(o, "customChatPaths")) {
            // A list in the file replaces the default one instead of adding to it.
            s.customChatPaths.clear();
            for (const json& path : asArray(*v, "customChatPaths")) {
                s.customChatPaths.push_back(asString(path, "customChatPaths element"));
            }
        }
        if (const json* v = present(o, "watchedChats")) {
            s.watchedChats.clear();
            for (const json& w : asArray(*v, "watchedChats")) {
                // One bad entry throws and so rejects the settings as a whole.
                s.watchedChats.push_back(decodeWatchedChat(w));
            }
        }
        return d;
    });
}

// The set iterates in sorted order, so equal sets give equal text; the indent of -1 puts it on a
// single line.
std::string encodeFingerprints(const std::set<std::string>& fingerprints)
{
    json array = json::array();
    for (const auto& f : fingerprints) {
        array.push_back(f);
    }
    return array.dump(-1, ' ', false, json::error_handler_t::replace);
}

Result<std::set<std::string>> decodeFingerprints(std::string_view bytes) noexcept
{
    return decodeWith(bytes, [](const json& doc) {
        std::set<std::string> out;
        for (const json& f : asArray(doc, "fingerprints")) {
            // Repeated entries collapse into one; an element that is not a string fails the whole
            // document.
            out.insert(asString(f, "fingerprint"));
        }
        return out;
    });
}

} // namespace tavrix
