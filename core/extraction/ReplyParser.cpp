/*
 * Turns a model's free-form answer into draft reminders. The JSON is first cut out of code fences
 * and surrounding prose, then parsed strictly, and the objects in its "reminders" list are read
 * field by field. Damage to the answer as a whole, such as broken JSON or a missing list, is an
 * error, which lets the caller fall back to the offline parser. Damage inside one object costs
 * only that field, or that one reminder when its title is unusable.
 */
#include "core/extraction/AIExtractionService.h"
#include "core/extraction/JsonSupport.h"

#include "core/text/Text.h"
#include "core/text/Uuid.h"
#include "core/time/Iso8601.h"

namespace tavrix::AIExtractionService {

namespace {

using nlohmann::json;

constexpr std::string_view kFence = "```";

// Fences and prose around the JSON go; a bare array is wrapped as the "reminders" value.
std::optional<std::string> cleanAnswer(std::string_view answer)
{
    std::string text = text::trim(answer);
    if (text.starts_with(kFence)) {
        // The first line goes as a whole, taking a language tag such as "json" with it. When a
        // fenced answer is all on one line, only its closing fence is cut below, and the slicing
        // by braces drops the opening one.
        if (const auto newline = text.find('\n'); newline != std::string::npos) {
            text.erase(0, newline + 1);
        }
        if (const auto last = text.rfind(kFence); last != std::string::npos) {
            text.erase(last);
        }
        text = text::trim(text);
    }
    const auto open = text.find('{');
    const auto close = text.rfind('}');
    const auto openBracket = text.find('[');
    const auto closeBracket = text.rfind(']');
    // Call this only when both brackets were found. It then has to refuse just one case, a closing
    // bracket that stands before the opening one.
    const auto wrappedArray = [&]() -> std::optional<std::string> {
        if (closeBracket < openBracket) {
            return std::nullopt;
        }
        return "{\"reminders\": " + text.substr(openBracket, closeBracket - openBracket + 1) + "}";
    };
    // A bare array of objects ([{"title": …}]) holds braces too: the object slice would cut it.
    // When the answer opens with the array and the array slice is JSON, it is the answer.
    if (openBracket != std::string::npos && closeBracket != std::string::npos &&
        (open == std::string::npos || openBracket < open)) {
        // The JSON test tells a real array from a bracket in prose. In [note] {"reminders": []}
        // the bracket slice runs from "[note]" to the last "]", is not valid JSON, and the object
        // slice below is used instead. Without an opening brace there is no other candidate, so
        // the test is skipped and the strict parser decides later.
        if (auto wrapped = wrappedArray(); wrapped && (open == std::string::npos || json::accept(*wrapped))) {
            return wrapped;
        }
    }
    // Cuts from the first opening to the last closing brace: Result: {"reminders": []} Done.
    // becomes {"reminders": []}.
    if (open != std::string::npos && close != std::string::npos) {
        if (close < open) {
            return std::nullopt;
        }
        return text.substr(open, close - open + 1);
    }
    // Still reached when a brace is missing. The cut-off answer {"reminders": [] has no closing
    // brace, but its brackets are a pair, so the empty list is wrapped again and accepted.
    if (openBracket != std::string::npos && closeBracket != std::string::npos) {
        return wrappedArray();
    }
    // With no usable pair the text goes on unchanged, and the strict parser has the last word.
    return text;
}

bool isDigits(std::string_view s)
{
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Expects text that isDigits has accepted. Callers pass at most four characters, so the value
// cannot overflow.
int number(std::string_view s)
{
    int v = 0;
    for (const char c : s) {
        v = v * 10 + (c - '0');
    }
    return v;
}

// yyyy-MM-dd'T'HH:mm:ss on the calendar's wall clock; impossible fields read as nothing.
std::optional<Instant> parseLocalDateTime(std::string_view s, const Calendar& calendar)
{
    // The length is tested first, which keeps the fixed positions and substr calls after it in
    // range.
    if (s.size() != 19 || s[4] != '-' || s[7] != '-' || s[10] != 'T' || s[13] != ':' || s[16] != ':' ||
        !isDigits(s.substr(0, 4)) || !isDigits(s.substr(5, 2)) || !isDigits(s.substr(8, 2)) ||
        !isDigits(s.substr(11, 2)) || !isDigits(s.substr(14, 2)) || !isDigits(s.substr(17, 2))) {
        return std::nullopt;
    }
    const int year = number(s.substr(0, 4));
    const int month = number(s.substr(5, 2));
    const int day = number(s.substr(8, 2));
    const int hour = number(s.substr(11, 2));
    const int minute = number(s.substr(14, 2));
    const int second = number(s.substr(17, 2));
    // No lower bound is needed for hour, minute and second, since isDigits has already ruled out a
    // sign.
    if (month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 || second > 59) {
        return std::nullopt;
    }
    const Instant t = calendar.makeDate(year, month, day, hour, minute) + std::chrono::seconds(second);
    // Day 31 passes the range check for every month, so the date is read back and compared:
    // 2026-04-31 does not come back as 31 April and is refused.
    const DateComponents c = calendar.components(t);
    if (c.year != year || c.month != month || c.day != day) {
        return std::nullopt; // 02-30 rolled over into March
    }
    return t;
}

std::optional<Instant> readDueDate(const json& value, const Calendar& calendar)
{
    if (!value.is_string()) {
        return std::nullopt;
    }
    const auto& s = value.get_ref<const std::string&>();
    // Forms with a UTC offset are tried first, with and then without fractional seconds. Only a
    // string that fits neither is read as local time on the calendar.
    if (auto t = parseInternetDateTime(s, {.fractionalSeconds = true})) {
        return t;
    }
    if (auto t = parseInternetDateTime(s)) {
        return t;
    }
    return parseLocalDateTime(s, calendar);
}

const json* member(const json& object, const char* key)
{
    return extraction::child(&object, key);
}

// The pointer refers into the parsed reply, so it must not outlive it. A value of another type is
// treated as missing.
const std::string* stringMember(const json& object, const char* key)
{
    const json* v = member(object, key);
    return v && v->is_string() ? &v->get_ref<const std::string&>() : nullptr;
}

ReminderPriority readPriority(const json& object)
{
    const std::string* s = stringMember(object, "priority");
    if (!s) {
        return ReminderPriority::none;
    }
    // Lowering the case lets "High" match. The Chinese words are accepted besides the English ones
    // the prompt asks for, and any other word means no priority.
    const std::string p = text::toLower(*s);
    if (p == "high" || p == "高") {
        return ReminderPriority::high;
    }
    if (p == "medium" || p == "中") {
        return ReminderPriority::medium;
    }
    if (p == "low" || p == "低") {
        return ReminderPriority::low;
    }
    return ReminderPriority::none;
}

RepeatRule readRepeatRule(const json& object)
{
    const std::string* s = stringMember(object, "repeatRule");
    if (!s) {
        return RepeatRule::none;
    }
    // An unknown rule becomes none instead of failing the reminder.
    return fromRaw<RepeatRule>(std::string_view(text::toLower(*s))).value_or(RepeatRule::none);
}

} // namespace

ModelResult<std::vector<DraftReminder>>
parseLLMJSONResponse(std::string_view answer, const ReminderSource& source, const Calendar& calendar)
{
    const auto cleaned = cleanAnswer(answer);
    if (!cleaned) {
        return tl::unexpected(AIExtractionError::invalidJSON());
    }
    auto parsed = extraction::parseStrictJson(*cleaned);
    if (!parsed) {
        return tl::unexpected(std::move(parsed.error()));
    }
    const json& root = *parsed;
    const json* list = root.is_object() ? member(root, "reminders") : nullptr;
    // One entry that is not an object rejects the whole reply. An empty list passes and gives zero
    // drafts, which is success.
    if (!list || !list->is_array() ||
        !std::all_of(list->begin(), list->end(), [](const json& e) { return e.is_object(); })) {
        return tl::unexpected(AIExtractionError::invalidJSON());
    }

    std::vector<DraftReminder> drafts;
    drafts.reserve(list->size());
    for (const json& element : *list) {
        const std::string* rawTitle = stringMember(element, "title");
        // An object without a title, or with a blank one, is skipped, so there can be fewer drafts
        // than list entries.
        if (!rawTitle) {
            continue;
        }
        std::string title = text::trim(*rawTitle);
        if (title.empty()) {
            continue;
        }
        DraftReminder d;
        d.id = Uuid::random();
        d.title = std::move(title);
        if (const std::string* notes = stringMember(element, "notes")) {
            d.notes = *notes;
        }
        const json* hasTime = member(element, "hasTime");
        // A missing or non-boolean hasTime reads as true, whether or not there is a due date.
        d.hasTime = hasTime && hasTime->is_boolean() ? hasTime->get<bool>() : true;
        const std::string* category = stringMember(element, "category");
        // The category is free text, not checked against the names in the prompt; only a missing
        // or blank one is replaced.
        d.category = category ? text::trim(*category) : std::string();
        if (d.category.empty()) {
            d.category = "AI 提取";
        }
        if (const json* due = member(element, "dueDate")) {
            // A date that cannot be read leaves the draft in place without a due date.
            d.dueDate = readDueDate(*due, calendar);
        }
        d.priority = readPriority(element);
        d.repeatRule = readRepeatRule(element);
        d.source = source;
        d.isSelected = true;
        drafts.push_back(std::move(d));
    }
    return drafts;
}

} // namespace tavrix::AIExtractionService
