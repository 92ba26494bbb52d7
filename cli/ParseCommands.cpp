// date, quick and extract: the offline parser on text from the command line or a file.
#include <iostream>

#include <simdjson.h>

#include "cli/EngineCommands.h"
#include "cli/JsonOutput.h"
#include "cli/ParseCommands.h"
#include "core/parser/LocalReminderParser.h"
#include "core/time/Iso8601.h"

namespace tavrix::cli {

namespace {

json dateJson(const CommonOptions& o, const Calendar& calendar, const std::string& text)
{
    const auto r = LocalReminderParser::extractDate(text, o.now, o.defaultHour, calendar);
    json out = json::object();
    out["date"] = r ? json(formatInternetDateTime(r->date, calendar)) : json(nullptr);
    out["hasTime"] = r && r->hasTime;
    out["matched"] = r && r->matchedSubstring ? json(*r->matchedSubstring) : json(nullptr);
    return out;
}

// One JSON string, as the JSON writer would write it.
void appendJsonString(std::string& out, std::string_view s)
{
    out += json(std::string(s)).dump(-1, ' ', false, json::error_handler_t::replace);
}

// The general reader keeps the last of equal keys: the fast path only when "text" is there once.
bool lastTextKeyIsString(simdjson::dom::object object)
{
    int seen = 0;
    for (const auto field : object) {
        seen += field.key == "text" ? 1 : 0;
    }
    return seen == 1;
}

int runDateLines(const CommonOptions& o)
{
    // A batch: the streams are untied and buffered (one write per buffer, not one per line),
    // each line read with a reused simdjson parser and answered by hand in the JSON writer's
    // form.
    std::ios::sync_with_stdio(false);
    std::cin.tie(nullptr);
    const Calendar calendar = o.calendar();
    simdjson::dom::parser parser;
    std::string line;
    std::string out;
    while (std::getline(std::cin, line)) {
        std::string_view text;
        simdjson::dom::element doc;
        simdjson::dom::object object;
        const bool good = !parser.parse(line).get(doc) && !doc.get_object().get(object) &&
                          !object["text"].get_string().get(text) && lastTextKeyIsString(object);
        if (!good) {
            // The slow path decides exactly as before (and answers the same error).
            json in = json::parse(line, nullptr, false);
            if (in.is_discarded() || !in.is_object() || !in.contains("text") || !in["text"].is_string()) {
                out += dump({{"error", "每行应为 {\"text\": ...} 形式的 JSON 对象"}});
                out += '\n';
                continue;
            }
            out += dump(dateJson(o, calendar, in["text"].get<std::string>()));
            out += '\n';
            continue;
        }
        const auto r = LocalReminderParser::extractDate(text, o.now, o.defaultHour, calendar);
        out += "{\"date\":";
        if (r) {
            out += '"';
            out += formatInternetDateTime(r->date, calendar);
            out += '"';
        } else {
            out += "null";
        }
        out += r && r->hasTime ? ",\"hasTime\":true,\"matched\":" : ",\"hasTime\":false,\"matched\":";
        if (r && r->matchedSubstring) {
            appendJsonString(out, *r->matchedSubstring);
        } else {
            out += "null";
        }
        out += "}\n";
        if (out.size() > (1u << 16)) {
            std::cout << out;
            out.clear();
        }
    }
    std::cout << out;
    return 0;
}

} // namespace

std::optional<ReminderSource> sourceNamed(const std::string& v)
{
    if (v == "chatText") {
        return ReminderSource::chatText();
    }
    if (v == "screenshot") {
        return ReminderSource::screenshot();
    }
    if (v == "aiConversation") {
        return ReminderSource::aiConversation("AI", "对话", "cli");
    }
    if (v == "manual") {
        return ReminderSource::manual();
    }
    return std::nullopt;
}

int runDate(const CommonOptions& o, const DateOptions& d)
{
    if (d.jsonl) {
        return runDateLines(o);
    }
    std::cout << dump(dateJson(o, o.calendar(), *d.text)) << "\n";
    return 0;
}

int runQuick(const CommonOptions& o, const std::string& text)
{
    const Calendar calendar = o.calendar();
    const DraftReminder d =
        LocalReminderParser::parseQuickSingleInput(text, o.now, o.defaultHour, ReminderSource::manual(), calendar);
    std::cout << dump(draftJson(d, calendar)) << "\n";
    return 0;
}

int runExtract(const CommonOptions& o, const ExtractOptions& x)
{
    std::string input;
    if (const int rc = readAll(x.image ? *x.image : x.file.value_or("-"), input); rc != 0) {
        return rc;
    }
    if (x.engine || x.image) {
        return runEngineExtraction(o, x.engine.value_or("offline"), input, x.source, x.image);
    }
    const Calendar calendar = o.calendar();
    json drafts = json::array();
    for (const auto& d : LocalReminderParser::extractReminders(input, x.source, o.now, o.defaultHour, calendar)) {
        drafts.push_back(draftJson(d, calendar));
    }
    std::cout << dump(drafts) << "\n";
    return 0;
}

} // namespace tavrix::cli
