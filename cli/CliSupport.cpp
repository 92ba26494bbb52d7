#include "cli/CliSupport.h"

#include <cstdio>
#include <cstdlib>
#include <iostream>

#include <unicode/uchar.h>

#include "core/files/AtomicFile.h"
#include "core/model/ReminderPriority.h"
#include "core/model/RepeatRule.h"
#include "core/store/ReminderStore.h"
#include "core/text/Text.h"
#include "core/time/Iso8601.h"

namespace tavrix::cli {

namespace {

constexpr std::size_t kMaxInput = std::size_t{256} << 20;

} // namespace

CLI::Validator checked(std::function<std::string(const std::string&)> problem)
{
    // No description: the option's type name already says what it takes.
    return CLI::Validator([problem = std::move(problem)](std::string& value) { return problem(value); }, "");
}

namespace {

std::optional<Instant> parseNow(const std::string& v)
{
    auto t = parseInternetDateTime(v);
    if (!t) {
        t = parseInternetDateTime(v, {.fractionalSeconds = true});
    }
    return t;
}

std::optional<int> parseHour(const std::string& v)
{
    char* end = nullptr;
    const long h = std::strtol(v.c_str(), &end, 10);
    if (v.empty() || *end != '\0' || h < 0 || h > 23) {
        return std::nullopt;
    }
    return static_cast<int>(h);
}

} // namespace

std::filesystem::path CommonOptions::dataDirectory() const
{
    return dataDir ? *dataDir : ReminderStore::defaultDataDirectory();
}

CLI::App* addCommand(CLI::App& app, const std::string& name, const std::string& description)
{
    CLI::App* command = app.add_subcommand(name, description);
    command->group("命令");
    command->get_help_ptr()->group("选项");
    command->footer("给出 -- 之后的一切都当作文字（如 add -- \"-x 事项\"）；负数和列表记号本来就是文字。");
    return command;
}

void addZoneOption(CLI::App& command, CommonOptions& common)
{
    command
        .add_option_function<std::string>(
            "--tz",
            [&common](const std::string& v) { common.zone = Calendar::inZone(v); },
            "时区，如 Asia/Shanghai（默认为系统时区）")
        ->type_name("ZONE")
        ->check(checked([](const std::string& v) { return Calendar::inZone(v) ? std::string() : "未知的时区 " + v; }));
}

void addTimeOptions(CLI::App& command, CommonOptions& common)
{
    command
        .add_option_function<std::string>(
            "--now",
            [&common](const std::string& v) {
                common.now = *parseNow(v);
                common.nowGiven = true;
            },
            "把此刻当作给定的时间（ISO 8601，如 2025-03-05T10:00:00+08:00）")
        ->type_name("ISO8601")
        ->check(checked([](const std::string& v) {
            return parseNow(v) ? std::string() : std::string("需要 ISO 8601 日期时间，例如 2025-03-05T10:00:00+08:00");
        }));
    addZoneOption(command, common);
}

void addDefaultHourOption(CLI::App& command, CommonOptions& common)
{
    command
        .add_option_function<std::string>(
            "--default-hour",
            [&common](const std::string& v) {
                common.defaultHour = *parseHour(v);
                common.defaultHourGiven = true;
            },
            "只有日期、没有钟点时的提醒时刻（0–23，默认 9）")
        ->type_name("HOUR")
        ->check(checked([](const std::string& v) {
            return parseHour(v) ? std::string() : std::string("需要 0 到 23 之间的小时");
        }));
}

void addDataDirOption(CLI::App& command, CommonOptions& common)
{
    command
        .add_option_function<std::string>(
            "--data-dir",
            [&common](const std::string& v) { common.dataDir = absolutePath(v); },
            "数据目录（默认为 ~/.local/share/Tavrix）")
        ->type_name("DIR");
}

std::string absolutePath(const std::string& path)
{
    if (path.empty() || path == "~" || path.starts_with("~/")) {
        return path;
    }
    std::error_code ec;
    const auto absolute = std::filesystem::absolute(path, ec);
    return ec ? path : absolute.string();
}

void usage(const std::string& problem)
{
    std::cerr << usageMessage(problem);
    std::exit(kUsage);
}

std::string dump(const json& j)
{
    return j.dump(-1, ' ', false, json::error_handler_t::replace);
}

json instantOrNull(const std::optional<Instant>& t, const Calendar& cal)
{
    return t ? json(formatInternetDateTime(*t, cal)) : json(nullptr);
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

int readAll(const std::string& path, std::string& out)
{
    if (path == "-") {
        out.clear();
        char buf[65536];
        std::size_t n = 0;
        while ((n = std::fread(buf, 1, sizeof buf, stdin)) > 0) {
            if (out.size() + n > kMaxInput) {
                std::cerr << "tavrix-cli: 输入过大（超过 256 MB）\n";
                return kFailed;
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
        return kFailed;
    }
    out = std::move(*bytes);
    return 0;
}

} // namespace tavrix::cli
