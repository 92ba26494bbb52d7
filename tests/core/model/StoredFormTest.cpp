/*
 * Checks the bytes in which reminders, settings and fingerprints are stored, and what the decoders
 * accept or refuse. Most tests encode a known object, edit the text by search and replace, and
 * decode the result, so they depend on the writer's exact spacing and key order. Reminders have a
 * fast reader, compared with a general one, and a hand-made writer, compared with the JSON
 * library. Reminder lists fail as a whole on one bad element, while settings fill absent keys with
 * defaults but still refuse wrong types.
 */
#include <malloc.h>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "core/model/StoredForm.h"
#include "core/time/Iso8601.h"
#include "tests/support/TestSupport.h"

namespace tavrix {
namespace {

using test::at;

// A reminder with its optional fields filled in. The tests below search its encoded text for exact
// pieces such as priority 2, weekly and 工作, and the writer comparison dereferences its optionals,
// so a changed or emptied field here breaks them.
ReminderItem sample()
{
    ReminderItem r;
    r.id = *Uuid::parse("0F8FAD5B-D9CB-469F-A165-70867728950E");
    r.title = "交周报";
    r.notes = "line1\nline2 \"quoted\"";
    r.dueDate = at("2025-03-07T10:00:00Z");
    r.hasTime = true;
    r.priority = ReminderPriority::medium;
    r.isCompleted = true;
    r.completedAt = at("2025-03-06T01:02:03Z");
    r.createdAt = at("2025-03-05T06:30:00Z");
    r.category = "工作";
    r.source = ReminderSource::aiConversation("Claude Code", "周报", "c1");
    r.repeatRule = RepeatRule::weekly;
    r.calendarUID = "event-42@calendar.example";
    r.calendarRecurrenceID = "20250310T090000;TZID=Europe/Berlin";
    return r;
}

TEST(StoredFormTest, RemindersAreWrittenPrettySortedAndOmitAbsentKeys)
{
    ReminderItem bare;
    bare.id = *Uuid::parse("6ba7b810-9dad-41d1-80b4-00c04fd430c8");
    bare.title = "Call Mom";
    bare.createdAt = at("2025-03-05T06:30:00Z");
    bare.category = "默认";

    // Keys are in alphabetical order, the indent is two spaces and no newline follows the last
    // bracket. The id was parsed from lower case but is written in upper case. Absent optionals
    // such as dueDate, completedAt and the source's label are left out, not written as null.
    const std::string expected = R"([
  {
    "category": "默认",
    "createdAt": "2025-03-05T06:30:00Z",
    "hasTime": false,
    "id": "6BA7B810-9DAD-41D1-80B4-00C04FD430C8",
    "isCompleted": false,
    "notes": "",
    "priority": 0,
    "repeatRule": "none",
    "source": {
      "kind": "manual"
    },
    "title": "Call Mom"
  }
])";
    EXPECT_EQ(encodeReminders({bare}), expected);
    EXPECT_EQ(encodeReminders({}), "[]");
}

// Written piece by piece, a long list makes the same bytes, in pieces of bounded size; a sink
// that refuses ends the encoding.
TEST(StoredFormTest, RemindersEncodedInPiecesMakeTheSameBytes)
{
    // The counts cover an empty list, a single element, and a list long enough to need more than
    // two pieces.
    for (const std::size_t count : {std::size_t{0}, std::size_t{1}, std::size_t{2000}}) {
        const std::vector<ReminderItem> items(count, sample());
        std::string joined;
        std::size_t pieces = 0;
        std::size_t largest = 0;
        EXPECT_TRUE(encodeReminders(items, [&](std::string_view piece) {
            joined.append(piece);
            ++pieces;
            largest = std::max(largest, piece.size());
            return true;
        }));
        EXPECT_EQ(joined, encodeReminders(items));
        // The bound is 81920 bytes for one piece, whatever the length of the list.
        EXPECT_LE(largest, std::size_t{80} * 1024);
        if (count == 2000) {
            EXPECT_GT(pieces, 2u);
            std::size_t asked = 0;
            // The sink accepts the first piece (1 < 2) and refuses the second (2 < 2 is false).
            // The encoder must then return false and not call again, so asked stays at 2 although
            // the check above shows that more pieces would follow.
            EXPECT_FALSE(encodeReminders(items, [&](std::string_view) { return ++asked < 2; }));
            EXPECT_EQ(asked, 2u);
        }
    }
}

TEST(StoredFormTest, RemindersRoundTripWithSecondsTruncated)
{
    ReminderItem r = sample();
    // The default-constructed second item shows that an item with nothing set still makes a
    // readable element.
    const auto decoded = decodeReminders(encodeReminders({r, ReminderItem{}}));
    ASSERT_TRUE(decoded) << decoded.error().message;
    ASSERT_EQ(decoded->size(), 2u);
    EXPECT_EQ((*decoded)[0], r);

    // Dates are stored in whole seconds. 06:30:00.750 comes back as 06:30:00; rounding would give
    // 06:30:01.
    r.createdAt += std::chrono::milliseconds(750);
    const auto truncated = decodeReminders(encodeReminders({r}));
    ASSERT_TRUE(truncated);
    EXPECT_EQ((*truncated)[0].createdAt, at("2025-03-05T06:30:00Z"));
}

TEST(StoredFormTest, ReadingAcceptsLowerCaseIdsNullOptionalsAndExtraKeys)
{
    // One element gathers the tolerated variations: a lower-case id, an explicit null for an
    // optional date, a missing completedAt, a time with an offset, and unknown keys at both
    // levels. 14:30 at +08:00 is the same instant as 06:30Z.
    const auto decoded = decodeReminders(R"([{"id":"0f8fad5b-d9cb-469f-a165-70867728950e","title":"t","notes":"",
        "dueDate":null,"hasTime":false,"priority":3,"isCompleted":false,"createdAt":"2025-03-05T14:30:00+08:00",
        "category":"c","source":{"kind":"screenshot","label":"a.png","future":1},"repeatRule":"daily","extra":[1]}])");
    ASSERT_TRUE(decoded) << decoded.error().message;
    const ReminderItem& r = decoded->at(0);
    EXPECT_EQ(r.id.toString(), "0F8FAD5B-D9CB-469F-A165-70867728950E");
    EXPECT_EQ(r.dueDate, std::nullopt);
    EXPECT_EQ(r.completedAt, std::nullopt);
    EXPECT_EQ(r.createdAt, at("2025-03-05T06:30:00Z"));
    EXPECT_EQ(r.priority, ReminderPriority::high);
    EXPECT_EQ(r.source.label, "a.png");
}

// One valid element and one broken one: the whole file fails.
TEST(StoredFormTest, AnyBadElementFailsTheWholeFile)
{
    const std::string good = encodeReminders({sample()});
    // Drops the array's outer brackets, leaving one element that can be placed in a new array.
    const std::string element = good.substr(1, good.size() - 2);
    // Builds an array of the intact element followed by a changed copy, so a refusal can be put
    // down to the change. The search text must match the writer's output exactly. If it is
    // missing, the expectation names it before replace throws on the invalid position.
    const auto withChange = [&](const std::string& from, const std::string& to) {
        std::string e = element;
        const auto pos = e.find(from);
        EXPECT_NE(pos, std::string::npos) << from;
        e.replace(pos, from.size(), to);
        return "[" + element + "," + e + "]";
    };
    // Types are not converted: a quoted 2, 2.5 and 1 for true are all refused. Dates need the T
    // separator and no fraction of a second. The entries after the edited ones are texts whose
    // root is not an array, that are empty or cut off, or whose element is not an object.
    const std::string cases[] = {
        withChange("\"category\": \"工作\",", ""),            // missing required key
        withChange("\"priority\": 2", "\"priority\": 7"),     // unknown raw value
        withChange("\"priority\": 2", "\"priority\": \"2\""), // wrong type
        withChange("\"priority\": 2", "\"priority\": 2.5"),   // not an integer
        withChange("\"repeatRule\": \"weekly\"", "\"repeatRule\": \"yearly\""),
        withChange("\"hasTime\": true", "\"hasTime\": 1"),
        withChange("\"kind\": \"aiConversation\"", "\"kind\": \"email\""),
        withChange("\"createdAt\": \"2025-03-05T06:30:00Z\"", "\"createdAt\": \"2025-03-05 06:30:00\""),
        withChange("\"createdAt\": \"2025-03-05T06:30:00Z\"", "\"createdAt\": null"),
        withChange("\"dueDate\": \"2025-03-07T10:00:00Z\"", "\"dueDate\": \"2025-03-07T10:00:00.123Z\""),
        withChange("\"id\": \"0F8FAD5B-D9CB-469F-A165-70867728950E\"", "\"id\": \"not-a-uuid\""),
        withChange("\"label\": \"周报\"", "\"label\": 5"),
        withChange("\"title\": \"交周报\"", "\"title\": \"\xFF\""), // ill-formed UTF-8
        "{}",
        "42",
        "\"[]\"",
        "",
        good.substr(0, good.size() / 2),
        "[1]",
    };
    for (const auto& bytes : cases) {
        EXPECT_FALSE(decodeReminders(bytes)) << bytes.substr(0, 300);
    }
    // The control case: the same element twice, unchanged, is accepted. It shows that the way the
    // arrays are joined does not cause the refusals above, and that repeated ids do not matter to
    // the decoder.
    EXPECT_TRUE(decodeReminders("[" + element + "," + element + "]"));
}

// reminders.json goes through a faster reader first; it must answer as the general one does.
TEST(StoredFormTest, TheFastReaderAnswersAsTheGeneralOne)
{
    ReminderItem r;
    r.id = Uuid::random();
    r.title = "交报告 🍵";
    r.createdAt = at("2025-03-05T06:30:00Z");
    r.category = "默认";
    const std::string one = encodeReminders({r});
    // Replaces only the first occurrence. The text }\n] occurs just once, at the end of the array,
    // because the nested source object is followed by a comma; the cases that alter the end of the
    // list rely on that.
    const auto with = [&](const std::string& from, const std::string& to) {
        std::string s = one;
        s.replace(s.find(from), from.size(), to);
        return s;
    };
    // The table does not say which inputs are valid. It mixes accepted and refused ones, and each
    // name appears in the trace when the two readers disagree.
    const std::vector<std::pair<const char*, std::string>> cases = {
        {"as written", one},
        {"equal keys: the last counts", with("\"title\": ", "\"title\": \"first\", \"title\": ")},
        {"a byte-order mark", "\xEF\xBB\xBF" + one},
        {"an integer beyond 64 bits in an extra key", with("\"title\"", "\"x\": 99999999999999999999, \"title\"")},
        {"priority written as 0.0", with("\"priority\": 0", "\"priority\": 0.0")},
        {"priority written as 1e0", with("\"priority\": 0", "\"priority\": 1e0")},
        {"priority of 0.5", with("\"priority\": 0", "\"priority\": 0.5")},
        {"priority beyond int64", with("\"priority\": 0", "\"priority\": 18446744073709551615")},
        {"null dueDate", with("\"title\"", "\"dueDate\": null, \"title\"")},
        {"null title", with("\"title\": \"交报告 🍵\"", "\"title\": null")},
        {"a raw tab in a string", with("交报告", "交\t报告")},
        {"an escaped tab", with("交报告", "交\\t报告")},
        {"a lone surrogate", with("交报告", "\\ud800")},
        {"an escaped pair", with("交报告", "\\ud83c\\udf75")},
        {"trailing garbage", one + " x"},
        {"an object, not an array", "{}"},
        {"deep nesting in an extra key",
         with("\"title\"", "\"x\": " + std::string(2000, '[') + std::string(2000, ']') + ", \"title\"")},
        {"invalid UTF-8", with("交报告", "\xff")},
        {"the calendar entry it came from",
         with("\"category\"", "\"calendarRecurrenceID\": \"20250310\", \"calendarUID\": \"a,b\", \"category\"")},
        {"a null calendar UID", with("\"category\"", "\"calendarUID\": null, \"category\"")},
        {"a calendar UID that is no string", with("\"category\"", "\"calendarUID\": 7, \"category\"")},
        // The elements are parsed one by one, split where the array's brackets and commas are.
        {"two reminders", with("}\n]", "}, " + one.substr(one.find('{'), one.rfind('}') - one.find('{') + 1) + "]")},
        {"brackets, commas and quotes in a string", with("交报告", "交]},[{,\\\"报告\\\\")},
        {"an extra key holding arrays and objects",
         with("\"title\"", "\"x\": [{\"a\": [1, {\"b\": \"],\"}]}, 2], \"title\"")},
        {"nesting past what is split, within what is parsed",
         with("\"title\"", "\"x\": " + std::string(600, '[') + std::string(600, ']') + ", \"title\"")},
        {"whitespace around", " \n\t" + one + "\r\n "},
        {"an empty array", "[]"},
        {"an empty array with space", "[ \n ]"},
        {"a comma after the last", with("}\n]", "},\n]")},
        {"a comma before the first", with("[", "[,")},
        {"two commas", with("}\n]", "},, {}]")},
        {"a comma alone", "[,]"},
        {"a stray closing brace", with("}\n]", "}}\n]")},
        {"a bracket closing the object", with("}\n]", "]\n]")},
        {"an unclosed array", with("}\n]", "}")},
        {"an unterminated string", "[{\"id\": \"0f8fad5b"},
        {"a second element refused", with("}\n]", "}, {}]")},
        {"a second element that is no JSON", with("}\n]", "}, {\"id\": tru}]")},
        {"an array after the array", one + "[]"},
    };
    for (const auto& [name, bytes] : cases) {
        SCOPED_TRACE(name);
        const auto slow = decodeRemindersSlowly(bytes);
        const auto fast = decodeReminders(bytes);
        // Both readers must agree on success first; the items are compared only when there are
        // some. Error messages are not compared and may differ.
        ASSERT_EQ(fast.has_value(), slow.has_value());
        if (fast) {
            EXPECT_EQ(*fast, *slow);
        }
    }
    // Agreement alone would also hold if both readers were wrong in the same way, so these last
    // checks pin the actual results for a repeated key, for punctuation inside a string and for
    // two elements.
    EXPECT_EQ(decodeReminders(with("\"title\": ", "\"title\": \"first\", \"title\": "))->at(0).title, "交报告 🍵");
    // After C++ unescaping the JSON holds an escaped quote and an escaped backslash, which decode
    // to one quote and one backslash. The brackets and commas around them must not be taken for
    // the end of an element.
    EXPECT_EQ(decodeReminders(with("交报告", "交]},[{,\\\"报告\\\\"))->at(0).title, "交]},[{,\"报告\\ 🍵");
    EXPECT_EQ(decodeReminders(with("}\n]", "}, " + one.substr(one.find('{'), one.rfind('}') - one.find('{') + 1) + "]"))
                  ->size(),
              2u);
}

// The reader's buffers, several times the size of the text, go once the reminders are read: a
// long file's parse leaves nothing held by the thread that read it.
TEST(StoredFormTest, ReadingRemindersHoldsNoMemoryAfterwards)
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizers' allocators give no figures";
#else
    ReminderItem r;
    r.title = "交报告";
    r.createdAt = at("2025-03-05T06:30:00Z");
    std::vector<ReminderItem> items(12000, r);
    for (auto& item : items) {
        item.id = Uuid::random();
    }
    const std::string bytes = encodeReminders(items);
    items.clear();
    items.shrink_to_fit();
    // Large allocations may be mapped separately and are then counted in hblkhd, not in uordblks.
    // Both are added so that a big buffer shows up either way.
    const auto inUse = [] {
        const struct mallinfo2 m = mallinfo2();
        return m.uordblks + m.hblkhd;
    };
    const std::size_t before = inUse();
    // The decoded list is a temporary that is destroyed within this statement, so the next reading
    // sees only what the reader itself still holds.
    ASSERT_EQ(decodeReminders(bytes).value().size(), 12000u);
    const std::size_t after = inUse();
    // The allowance of a quarter of the text leaves room for small allocations, yet a kept parse
    // buffer as large as the text would exceed it.
    EXPECT_LT(after, before + bytes.size() / 4) << "held after reading " << bytes.size() << " bytes";
#endif
}

TEST(StoredFormTest, DeepNestingAndHugeInputFailCleanly)
{
    // A parser that recurses once for each level could exhaust the stack at this depth. The
    // decoders must return an error instead.
    const std::string deep = std::string(100000, '[') + std::string(100000, ']');
    EXPECT_FALSE(decodeReminders(deep));
    EXPECT_FALSE(decodeSettings(std::string(100000, '{')));
}

TEST(StoredFormTest, SettingsRoundTripWithoutTheKey)
{
    AppSettings s;
    s.aiProvider = AIProviderType::gemini;
    s.apiBaseURL = "https://example.invalid/v1beta";
    s.apiKey = "sk-SECRET";
    s.modelName = "gemini-2.5-flash";
    s.modelSupportsVision = false;
    s.defaultReminderHour = 8;
    s.notificationsEnabled = false;
    s.autoAddExtractedItems = true;
    s.customChatPaths = {"~/chats", "/tmp/x.md"};
    // One chat has a sync time and the other has none, so both the written and the omitted form of
    // the optional are exercised.
    s.watchedChats = {{"c1", "计划", "Codex", "/p/a.jsonl", at("2025-03-05T06:30:00Z")},
                      {"c2", "t", "ChatGPT", "/p/b.json", std::nullopt}};

    const std::string bytes = encodeSettings(s);
    // Neither the key's value nor its name may appear in the encoded settings.
    EXPECT_EQ(bytes.find("sk-SECRET"), std::string::npos);
    EXPECT_EQ(bytes.find("apiKey"), std::string::npos);
    EXPECT_EQ(bytes.find("lastSyncedAt"), bytes.rfind("lastSyncedAt")); // written once, for c1 only
    EXPECT_LT(bytes.find("\"aiProvider\""), bytes.find("\"watchedChats\""));

    const auto decoded = decodeSettings(bytes);
    ASSERT_TRUE(decoded) << decoded.error().message;
    // A key found in the file is reported beside the settings, not inside them. An empty optional
    // means that the file had none.
    EXPECT_EQ(decoded->apiKey, std::nullopt);
    // The key is the one field that does not survive, so it is cleared before the rest is compared
    // as a whole.
    AppSettings expected = s;
    expected.apiKey.clear();
    EXPECT_EQ(decoded->settings, expected);
    EXPECT_EQ(decoded->settings.watchedChats[1].lastSyncedAt, std::nullopt);
}

TEST(StoredFormTest, SettingsDecodingRefusesWrongTypesAndDefaultsAbsentKeys)
{
    const std::string good = encodeSettings(AppSettings{});
    // Removes everything from the key's opening quote through the end of its line. This suits only
    // a key whose value fits on one line and which is not the last, since removing the last would
    // leave a comma before the closing brace.
    const auto without = [&](const std::string& key) {
        std::string s = good;
        const auto pos = s.find("\"" + key + "\"");
        const auto end = s.find('\n', pos);
        s.erase(pos, end - pos + 1);
        return s;
    };
    const auto replaced = [&](const std::string& from, const std::string& to) {
        std::string s = good;
        s.replace(s.find(from), from.size(), to);
        return s;
    };
    // An absent key is tolerated, but a present one must have the right type and a known value;
    // null does not count as absent. 99999999999 does not fit in 32 bits and is refused, unlike a
    // small hour out of range, which is replaced by the default further down. A watched chat with
    // only an id is refused too.
    for (const auto& bad : {replaced("\"offline\"", "\"openrouter\""),
                            replaced("\"modelName\": \"gpt-4o-mini\"", "\"modelName\": null"),
                            replaced("\"defaultReminderHour\": 9", "\"defaultReminderHour\": \"9\""),
                            replaced("\"defaultReminderHour\": 9", "\"defaultReminderHour\": 99999999999"),
                            replaced("\"watchedChats\": []", "\"watchedChats\": [{\"id\": \"x\"}]"),
                            replaced("\"customChatPaths\": []", "\"customChatPaths\": [1]"),
                            replaced("\"customChatPaths\": []", "\"customChatPaths\": [], \"apiKey\": 5"),
                            std::string("[]")}) {
        EXPECT_FALSE(decodeSettings(bad)) << bad;
    }
    const auto withKey =
        decodeSettings(replaced("\"customChatPaths\": []", "\"customChatPaths\": [], \"apiKey\": \"k\""));
    ASSERT_TRUE(withKey);
    // The key from the file reaches the caller through the separate field, and settings.apiKey
    // stays empty, so the caller has to carry it over itself.
    EXPECT_EQ(withKey->apiKey, "k");
    EXPECT_EQ(withKey->settings.apiKey, "");

    // A file without some keys keeps the others: the configured engine stays configured.
    AppSettings configured;
    // These three values differ from the defaults, so finding them after decoding proves that they
    // were read and not filled in.
    configured.aiProvider = AIProviderType::ollama;
    configured.modelName = "qwen";
    configured.defaultReminderHour = 7;
    std::string partial = encodeSettings(configured);
    for (const char* key : {"customChatPaths", "autoAddExtractedItems", "notificationsEnabled", "apiBaseURL"}) {
        const auto pos = partial.find(std::string("\"") + key + "\"");
        partial.erase(pos, partial.find('\n', pos) - pos + 1);
    }
    const auto kept = decodeSettings(partial);
    ASSERT_TRUE(kept) << partial;
    EXPECT_EQ(kept->settings.aiProvider, AIProviderType::ollama);
    EXPECT_EQ(kept->settings.modelName, "qwen");
    EXPECT_EQ(kept->settings.defaultReminderHour, 7);
    // The address was cut from the file, so it comes back as the general default even though the
    // provider is ollama.
    EXPECT_EQ(kept->settings.apiBaseURL, AppSettings{}.apiBaseURL);
    EXPECT_TRUE(kept->settings.notificationsEnabled);
    for (const char* key : {"aiProvider", "customChatPaths"}) {
        ASSERT_TRUE(decodeSettings(without(key))) << key;
    }

    // An hour no clock has reads as the default 9 (25 would roll every date into the next day).
    for (const char* hour : {"25", "-1", "24"}) {
        // Valid hours are 0 to 23, and 24 is the first one too large. An hour outside the range
        // does not fail the file, so the other settings are not lost with it.
        const auto odd =
            decodeSettings(replaced("\"defaultReminderHour\": 9", std::string("\"defaultReminderHour\": ") + hour));
        ASSERT_TRUE(odd) << hour;
        EXPECT_EQ(odd->settings.defaultReminderHour, 9) << hour;
    }
    // Midnight is a valid hour and must not be mistaken for an unset value.
    EXPECT_EQ(decodeSettings(replaced("\"defaultReminderHour\": 9", "\"defaultReminderHour\": 0"))
                  ->settings.defaultReminderHour,
              0);
}

TEST(StoredFormTest, FingerprintsAreCompactAndCollapseDuplicates)
{
    // The output is sorted and has no whitespace: c1 comes first although it was given second. The
    // same set therefore gives the same bytes.
    EXPECT_EQ(encodeFingerprints({"global::buymilk", "c1::开会"}), R"(["c1::开会","global::buymilk"])");
    const auto decoded = decodeFingerprints(R"(["a","a","b"])");
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->size(), 2u);
    // As with reminders, one element of the wrong type refuses the whole list.
    EXPECT_FALSE(decodeFingerprints(R"(["a",1])"));
    EXPECT_FALSE(decodeFingerprints(R"({"a":1})"));
}

} // namespace
} // namespace tavrix

namespace tavrix {
namespace {

// The reminders file is written by a hand-made writer for speed; it must produce exactly what
// the JSON library's pretty printer produces for the same document.
TEST(StoredFormTest, ReminderWriterMatchesTheLibraryPrettyPrinter)
{
    // The strings cover characters that JSON must escape, control characters without a short
    // escape, text outside the basic plane with joiners, the empty string, and separators that a
    // writer might treat specially.
    const char* titles[] = {"plain",
                            "quote \" backslash \\ slash /",
                            "\b\f\n\r\t",
                            "\x01\x1f\x7f",
                            "开会😀👨‍👩‍👧",
                            "",
                            "\u2028\u2029\uFEFF"};
    std::vector<ReminderItem> items;
    nlohmann::json reference = nlohmann::json::array();
    for (const char* t : titles) {
        ReminderItem r = sample();
        r.title = t;
        r.notes = std::string(t) + t;
        r.source.label = t;
        items.push_back(r);
        // The library's default object type keeps its keys sorted, so the order of these
        // assignments does not affect the dump. The nested source, listed with kind first, also
        // comes out in alphabetical order. A field added to the writer has to be added here as
        // well.
        nlohmann::json o;
        o["calendarRecurrenceID"] = *r.calendarRecurrenceID;
        o["calendarUID"] = *r.calendarUID;
        o["category"] = r.category;
        o["completedAt"] = formatInternetDateTime(*r.completedAt);
        o["createdAt"] = formatInternetDateTime(r.createdAt);
        o["dueDate"] = formatInternetDateTime(*r.dueDate);
        o["hasTime"] = r.hasTime;
        o["id"] = r.id.toString();
        o["isCompleted"] = r.isCompleted;
        o["notes"] = r.notes;
        o["priority"] = rawValue(r.priority);
        o["repeatRule"] = rawValue(r.repeatRule);
        o["source"] = {{"kind", rawValue(r.source.kind)},
                       {"label", *r.source.label},
                       {"chatId", *r.source.chatId},
                       {"appName", *r.source.appName}};
        o["title"] = r.title;
        reference.push_back(o);
    }
    // By default dump throws on ill-formed UTF-8, so the broken title below cannot be part of this
    // comparison and is checked by a round trip.
    EXPECT_EQ(encodeReminders(items), reference.dump(2));

    ReminderItem broken = sample();
    // The literal is split because a hex escape takes every hex digit that follows: written
    // together, the b would become part of the escape after \x.
    broken.title = "a\xFF\xE5\xBC"
                   "b"; // ill-formed UTF-8 never makes an unreadable file
    const auto decoded = decodeReminders(encodeReminders({broken}));
    ASSERT_TRUE(decoded);
    // Each bad byte becomes its own U+FFFD. FF, E5 and BC give three, even though E5 BC is the
    // start of one three-byte character.
    EXPECT_EQ(decoded->at(0).title, "a\uFFFD\uFFFD\uFFFDb");
}

} // namespace
} // namespace tavrix
