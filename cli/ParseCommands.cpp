// date, quick and extract: the offline parser on text from the command line or a file.
#include <iostream>
#include <memory>

#include <simdjson.h>

#include "cli/Commands.h"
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

struct ExtractOptions
{
    std::optional<std::string> file;
    ReminderSource source = ReminderSource::chatText();
    std::optional<std::string> engine;
    std::optional<std::string> image;
};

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

} // namespace

void addParseCommands(CommandLine& line)
{
    CommonOptions& common = line.common;

    auto dateText = std::make_shared<std::optional<std::string>>();
    auto jsonl = std::make_shared<bool>(false);
    CLI::App* date = addCommand(line.app, "date", "找出文字中的日期与时间，输出 JSON");
    date->add_option("TEXT", *dateText, "要解析的文字");
    date->add_flag("--jsonl", *jsonl, "从标准输入逐行读取 {\"text\": ...}，每行输出一个结果");
    addTimeOptions(*date, common);
    addDefaultHourOption(*date, common);
    date->callback([&line, dateText, jsonl] {
        if (*jsonl && *dateText) {
            usage("--jsonl 从标准输入读取，不接受 TEXT");
        }
        if (!*jsonl && !*dateText) {
            usage("date 需要 TEXT（或 --jsonl）");
        }
        line.run = [&common = line.common, dateText, jsonl] {
            if (*jsonl) {
                return runDateLines(common);
            }
            std::cout << dump(dateJson(common, common.calendar(), **dateText)) << "\n";
            return 0;
        };
    });

    auto quickText = std::make_shared<std::string>();
    CLI::App* quick = addCommand(line.app, "quick", "按快速添加的规则解析一行（标题、时间、!优先级），输出 JSON");
    quick->add_option("TEXT", *quickText, "快速添加的一行")->required();
    addTimeOptions(*quick, common);
    addDefaultHourOption(*quick, common);
    quick->callback([&line, quickText] {
        line.run = [&common = line.common, quickText] {
            const Calendar calendar = common.calendar();
            const DraftReminder d = LocalReminderParser::parseQuickSingleInput(
                *quickText, common.now, common.defaultHour, ReminderSource::manual(), calendar);
            std::cout << dump(draftJson(d, calendar)) << "\n";
            return 0;
        };
    });

    auto x = std::make_shared<ExtractOptions>();
    CLI::App* extract = addCommand(line.app, "extract", "从聊天文字（文件或标准输入）或截图中提取提醒事项，输出 JSON");
    extract->add_option("FILE", x->file, "文字文件，- 或省略为标准输入");
    extract
        ->add_option_function<std::string>(
            "--source",
            [x](const std::string& v) { x->source = *sourceNamed(v); },
            "来源：chatText（默认）、screenshot、aiConversation 或 manual")
        ->type_name("KIND")
        ->check(checked([](const std::string& v) {
            return sourceNamed(v) ? std::string()
                                  : std::string("来源只能是 chatText、screenshot、aiConversation 或 manual");
        }));
    extract->add_option("--engine", x->engine, "offline：本地离线解析；configured：设置中的语言模型（失败时离线兜底）")
        ->type_name("ENGINE")
        ->check(checked([](const std::string& v) {
            return v == "offline" || v == "configured" ? std::string()
                                                       : std::string("引擎只能是 offline 或 configured");
        }));
    extract->add_option("--image", x->image, "从截图提取（先识别文字），代替文字输入")->type_name("FILE");
    addTimeOptions(*extract, common);
    addDefaultHourOption(*extract, common);
    addDataDirOption(*extract, common);
    extract->callback([&line, x] {
        if (x->image && x->file) {
            usage("--image 代替文字输入，不能同时给出 FILE");
        }
        line.run = [&common = line.common, x] { return runExtract(common, *x); };
    });
}

} // namespace tavrix::cli
