// tavrix-cli: the offline parser from the command line, for scripts and batch checks.
#include <cstdio>
#include <cstring>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/parser/LocalReminderParser.h"
#include "core/store/AtomicFile.h"
#include "core/time/Calendar.h"
#include "core/time/Iso8601.h"

namespace {

using nlohmann::json;
using namespace tavrix;

constexpr const char* kUsage =
    "usage: tavrix-cli date TEXT | date --jsonl | quick TEXT | extract [FILE|-] [--source KIND]\n"
    "       options: [--now ISO8601] [--tz ZONE] [--default-hour H]\n";
constexpr std::size_t kMaxInput = std::size_t{256} << 20;

struct Options
{
    std::string command;
    std::vector<std::string> positional;
    Instant now = currentInstant();
    std::optional<Calendar> calendar;
    int defaultHour = 9;
    bool jsonl = false;
    ReminderSource source = ReminderSource::chatText();
};

[[noreturn]] void usage(const std::string& problem)
{
    if (!problem.empty()) {
        std::cerr << "tavrix-cli: " << problem << "\n";
    }
    std::cerr << kUsage;
    std::exit(2);
}

Options parseArguments(int argc, char** argv)
{
    if (argc < 2) {
        usage("");
    }
    Options o;
    o.command = argv[1];
    if (o.command != "date" && o.command != "quick" && o.command != "extract") {
        usage("unknown command " + o.command);
    }
    for (int i = 2; i < argc; ++i) {
        const std::string arg = argv[i];
        const auto value = [&]() -> std::string {
            if (i + 1 >= argc) {
                usage(arg + " needs a value");
            }
            return argv[++i];
        };
        if (arg == "--now") {
            const std::string v = value();
            auto t = parseInternetDateTime(v);
            if (!t) {
                t = parseInternetDateTime(v, {.fractionalSeconds = true});
            }
            if (!t) {
                usage("--now takes an ISO 8601 date-time such as 2025-03-05T10:00:00+08:00");
            }
            o.now = *t;
        } else if (arg == "--tz") {
            const std::string v = value();
            o.calendar = Calendar::inZone(v);
            if (!o.calendar) {
                usage("unknown time zone " + v);
            }
        } else if (arg == "--default-hour") {
            const std::string v = value();
            char* end = nullptr;
            const long h = std::strtol(v.c_str(), &end, 10);
            if (v.empty() || *end != '\0' || h < 0 || h > 23) {
                usage("--default-hour takes an hour from 0 to 23");
            }
            o.defaultHour = static_cast<int>(h);
        } else if (arg == "--jsonl" && o.command == "date") {
            o.jsonl = true;
        } else if (arg == "--source" && o.command == "extract") {
            const std::string v = value();
            if (v == "chatText") {
                o.source = ReminderSource::chatText();
            } else if (v == "screenshot") {
                o.source = ReminderSource::screenshot();
            } else if (v == "aiConversation") {
                o.source = ReminderSource::aiConversation("AI", "对话", "cli");
            } else if (v == "manual") {
                o.source = ReminderSource::manual();
            } else {
                usage("--source takes chatText, screenshot, aiConversation or manual");
            }
        } else if (arg.size() > 1 && arg[0] == '-' && arg != "-") {
            usage("unknown option " + arg);
        } else {
            o.positional.push_back(arg);
        }
    }
    if (!o.calendar) {
        o.calendar = Calendar::current();
    }
    const std::size_t expected = o.jsonl ? 0 : 1;
    if (o.command == "extract" ? o.positional.size() > 1 : o.positional.size() != expected) {
        usage(o.command == "date" && o.jsonl ? "--jsonl reads stdin, no TEXT" : "wrong number of arguments");
    }
    return o;
}

json instantOrNull(const std::optional<Instant>& t, const Calendar& cal)
{
    return t ? json(formatInternetDateTime(*t, cal)) : json(nullptr);
}

json dateJson(const Options& o, const std::string& text)
{
    const auto r = LocalReminderParser::extractDate(text, o.now, o.defaultHour, *o.calendar);
    json out = json::object();
    out["date"] = r ? json(formatInternetDateTime(r->date, *o.calendar)) : json(nullptr);
    out["hasTime"] = r && r->hasTime;
    out["matched"] = r && r->matchedSubstring ? json(*r->matchedSubstring) : json(nullptr);
    return out;
}

json draftJson(const DraftReminder& d, const Calendar& cal)
{
    json out = json::object();
    out["title"] = d.title;
    out["notes"] = d.notes;
    out["dueDate"] = instantOrNull(d.dueDate, cal);
    out["hasTime"] = d.hasTime;
    out["priority"] = rawValue(d.priority);
    out["repeatRule"] = rawValue(d.repeatRule);
    out["category"] = d.category;
    return out;
}

std::string dump(const json& j)
{
    return j.dump(-1, ' ', false, json::error_handler_t::replace);
}

int readAll(const std::string& path, std::string& out)
{
    if (path == "-") {
        out.clear();
        char buf[65536];
        std::size_t n = 0;
        while ((n = std::fread(buf, 1, sizeof buf, stdin)) > 0) {
            if (out.size() + n > kMaxInput) {
                std::cerr << "tavrix-cli: 输入过大（超过 256 MB）\n";
                return 1;
            }
            out.append(buf, n);
        }
        return 0;
    }
    auto bytes = files::readWholeFile(path, kMaxInput);
    if (!bytes) {
        const char* why = bytes.error().kind == files::ReadError::Kind::missing    ? "文件不存在"
                          : bytes.error().kind == files::ReadError::Kind::tooLarge ? "文件过大（超过 256 MB）"
                                                                                   : "无法读取";
        std::cerr << "tavrix-cli: " << why << "：" << path << "\n";
        return 1;
    }
    out = std::move(*bytes);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    const Options o = parseArguments(argc, argv);
    if (o.command == "date" && o.jsonl) {
        std::string line;
        while (std::getline(std::cin, line)) {
            json in = json::parse(line, nullptr, false);
            if (in.is_discarded() || !in.is_object() || !in.contains("text") || !in["text"].is_string()) {
                std::cout << dump({{"error", "每行应为 {\"text\": ...} 形式的 JSON 对象"}}) << "\n";
                continue;
            }
            std::cout << dump(dateJson(o, in["text"].get<std::string>())) << "\n";
        }
        return 0;
    }
    if (o.command == "date") {
        std::cout << dump(dateJson(o, o.positional[0])) << "\n";
        return 0;
    }
    if (o.command == "quick") {
        const DraftReminder d = LocalReminderParser::parseQuickSingleInput(
            o.positional[0], o.now, o.defaultHour, ReminderSource::manual(), *o.calendar);
        std::cout << dump(draftJson(d, *o.calendar)) << "\n";
        return 0;
    }
    std::string input;
    if (const int rc = readAll(o.positional.empty() ? "-" : o.positional[0], input); rc != 0) {
        return rc;
    }
    json drafts = json::array();
    for (const auto& d : LocalReminderParser::extractReminders(input, o.source, o.now, o.defaultHour, *o.calendar)) {
        drafts.push_back(draftJson(d, *o.calendar));
    }
    std::cout << dump(drafts) << "\n";
    return 0;
}
