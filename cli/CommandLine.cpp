// The command line of tavrix-cli, on CLI11: every command with its arguments and options, the
// Chinese help and the words for a wrong command line. Only this file sees CLI11; the work of each
// command family lives in its own file and takes plain options.
#include "cli/CommandLine.h"

#include <functional>
#include <iostream>
#include <memory>

#include <CLI/CLI.hpp>

#include "cli/ConversationCommands.h"
#include "cli/EngineCommands.h"
#include "cli/OcrCommand.h"
#include "cli/ParseCommands.h"
#include "cli/StoreCommands.h"
#include "cli/SyncCommands.h"
#include "core/time/Iso8601.h"

namespace tavrix::cli {

namespace {

// The work of the command the user picked, left there by its parse callback.
using Runner = std::function<int()>;

// Bundles what the functions adding commands need. It refers to locals of runCommandLine(), and
// the parse callbacks capture this object by reference, so it and those locals must outlive both
// the parse and the call of the runner.
struct CommandLine
{
    CLI::App& app;
    CommonOptions& common;
    Runner& run;
};

// ---- options several commands take ------------------------------------------------------------

// A check of an option's value: `problem` says what is wrong with it, or returns "".
CLI::Validator checked(std::function<std::string(const std::string&)> problem)
{
    // No description: the option's type name already says what it takes.
    return CLI::Validator([problem = std::move(problem)](std::string& value) { return problem(value); }, "");
}

// The second try allows fractional seconds, as in 2025-03-05T10:00:00.5+08:00; the result is empty
// only when both tries fail. The check and the callback of --now both use this function, so they
// agree on what is valid.
std::optional<Instant> parseNow(const std::string& v)
{
    auto t = parseInternetDateTime(v);
    if (!t) {
        t = parseInternetDateTime(v, {.fractionalSeconds = true});
    }
    return t;
}

// Accepts whole decimal numbers from 0 to 23. The scan must reach the end of the text: "9x" stops
// at the x and is refused, while "09" gives 9 because the base is fixed at 10. Empty text needs
// its own test, since strtol would return 0 with end at the terminator. A number too large for
// long comes back as LONG_MAX and fails the range test.
std::optional<int> parseHour(const std::string& v)
{
    char* end = nullptr;
    const long h = std::strtol(v.c_str(), &end, 10);
    if (v.empty() || *end != '\0' || h < 0 || h > 23) {
        return std::nullopt;
    }
    return static_cast<int>(h);
}

// A command of `app`, listed under the commands in the help.
CLI::App* addCommand(CLI::App& app, const std::string& name, const std::string& description)
{
    // A CLI11 subcommand copies the help flag, formatter and option defaults of its parent when it
    // is created, so chineseHelp() has to run before the first command is added.
    CLI::App* command = app.add_subcommand(name, description);
    command->group("命令");
    command->get_help_ptr()->group("选项");
    command->footer("给出 -- 之后的一切都当作文字（如 add -- \"-x 事项\"）；负数和列表记号本来就是文字。");
    return command;
}

// --tz alone.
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

// --now and --tz.
void addTimeOptions(CLI::App& command, CommonOptions& common)
{
    command
        .add_option_function<std::string>(
            "--now",
            [&common](const std::string& v) {
                // The dereference relies on the check below: CLI11 runs an option's validators
                // before its callback, so parseNow() has already succeeded on this text. The other
                // options that dereference a parsed value rest on the same order.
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

// --default-hour.
void addDefaultHourOption(CLI::App& command, CommonOptions& common)
{
    command
        .add_option_function<std::string>(
            "--default-hour",
            [&common](const std::string& v) {
                common.defaultHour = *parseHour(v);
                // Tells "--default-hour 9" from no option at all, as defaultHour is 9 in both
                // cases.
                common.defaultHourGiven = true;
            },
            "只有日期、没有钟点时的提醒时刻（0–23，默认 9）")
        ->type_name("HOUR")
        ->check(checked([](const std::string& v) {
            return parseHour(v) ? std::string() : std::string("需要 0 到 23 之间的小时");
        }));
}

// --data-dir (made absolute).
void addDataDirOption(CLI::App& command, CommonOptions& common)
{
    // A relative directory is resolved while parsing, against the folder current at that moment.
    // The app and several commands register this option, and all of them write the same field.
    command
        .add_option_function<std::string>(
            "--data-dir",
            [&common](const std::string& v) { common.dataDir = absolutePath(v); },
            "数据目录（默认为 ~/.local/share/Tavrix）")
        ->type_name("DIR");
}

// ---- date, quick, extract (offline parser) ----------------------------------------------------

void addParseCommands(CommandLine& line)
{
    CommonOptions& common = line.common;

    // Shared because CLI11 writes into these fields during the parse, after this function has
    // returned. The parse callback keeps the object alive, and the runner it stores takes a share
    // of its own. The other commands with options follow the same scheme.
    auto d = std::make_shared<DateOptions>();
    CLI::App* date = addCommand(line.app, "date", "找出文字中的日期与时间，输出 JSON");
    date->add_option("TEXT", d->text, "要解析的文字");
    date->add_flag("--jsonl", d->jsonl, "从标准输入逐行读取 {\"text\": ...}，每行输出一个结果");
    addTimeOptions(*date, common);
    addDefaultHourOption(*date, common);
    date->callback([&line, d] {
        // Together the two tests leave exactly one source of input. TEXT can't simply be marked
        // required, since it is needed just when --jsonl is absent. The callback runs once the
        // options are filled in, and usage() does not return.
        if (d->jsonl && d->text) {
            usage("--jsonl 从标准输入读取，不接受 TEXT");
        }
        if (!d->jsonl && !d->text) {
            usage("date 需要 TEXT（或 --jsonl）");
        }
        line.run = [&common = line.common, d] { return runDate(common, *d); };
    });

    auto quickText = std::make_shared<std::string>();
    CLI::App* quick = addCommand(line.app, "quick", "按快速添加的规则解析一行（标题、时间、!优先级），输出 JSON");
    quick->add_option("TEXT", *quickText, "快速添加的一行")->required();
    addTimeOptions(*quick, common);
    addDefaultHourOption(*quick, common);
    quick->callback(
        [&line, quickText] { line.run = [&common = line.common, quickText] { return runQuick(common, *quickText); }; });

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

// ---- add, list, done, snooze, delete, clear-completed, export, import ----------------------------

struct Argument
{
    const char* name;
    const char* description;
};

void addStoreCommand(CommandLine& line,
                     const std::string& name,
                     const std::string& description,
                     std::vector<Argument> arguments,
                     const std::function<void(CLI::App&, StoreCommand&)>& more = {})
{
    auto c = std::make_shared<StoreCommand>();
    c->name = name;
    // Sized before the loop because add_option() keeps a reference to each element. Growing the
    // vector afterwards could move the strings and leave CLI11 writing to freed memory.
    c->arguments.resize(arguments.size());
    CLI::App* command = addCommand(line.app, name, description);
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        command->add_option(arguments[i].name, c->arguments[i], arguments[i].description)->required();
    }
    // The hook may bind options to fields of *c by reference; they stay valid because the callback
    // below holds a share of c for as long as the app exists. It runs before the shared options
    // are added, so the command's own options come first in the help.
    if (more) {
        more(*command, *c);
    }
    addTimeOptions(*command, line.common);
    addDataDirOption(*command, line.common);
    command->callback([&line, c] { line.run = [&common = line.common, c] { return runStoreCommand(common, *c); }; });
}

// --filter LIST: one smart list.
void addFilterOption(CLI::App& command, StoreCommand& c, const std::string& description)
{
    command
        .add_option_function<std::string>(
            "--filter",
            [&c](const std::string& v) {
                c.filter = *fromRaw<SmartFilter>(std::string_view(v));
                // Needed because a default differs from naming a list: per its help, export
                // without --filter writes all items including completed ones, which is not the
                // same request as "--filter all".
                c.filterGiven = true;
            },
            description)
        ->type_name("LIST")
        ->check(checked([](const std::string& v) {
            return fromRaw<SmartFilter>(std::string_view(v))
                       ? std::string()
                       : std::string("列表只能是 today、upcoming、all、fromAI 或 completed");
        }));
}

void addStoreCommands(CommandLine& line)
{
    addStoreCommand(line, "add", "按快速添加的规则新建一条提醒事项", {{"TEXT", "如「明天下午3点开评审会 !高」"}});
    addStoreCommand(line, "list", "列出提醒事项", {}, [](CLI::App& command, StoreCommand& c) {
        addFilterOption(command, c, "列表：today、upcoming、all（默认）、fromAI 或 completed");
        command.add_option("--search", c.search, "只列出与此文字匹配的事项")->type_name("TEXT");
        command.add_flag("--json", c.json, "以存储格式的 JSON 输出");
    });
    addStoreCommand(line, "done", "完成（或重新打开）一条提醒事项", {{"ID", "提醒事项的 ID 或其唯一前缀"}});
    addStoreCommand(
        line, "snooze", "推迟一条提醒事项", {{"ID", "提醒事项的 ID 或其唯一前缀"}, {"SECONDS", "从现在起推迟的秒数"}});
    addStoreCommand(line, "delete", "删除一条提醒事项", {{"ID", "提醒事项的 ID 或其唯一前缀"}});
    addStoreCommand(line, "clear-completed", "删除所有已完成的事项", {});
    addStoreCommand(line, "export", "把提醒事项导出为 iCalendar（.ics）", {}, [](CLI::App& command, StoreCommand& c) {
        addFilterOption(
            command, c, "只导出一个列表：today、upcoming、all、fromAI 或 completed（默认导出全部事项，含已完成的）");
        command.add_option("-o,--output", c.output, "写入此文件（默认输出到标准输出）")->type_name("FILE");
    });
    addStoreCommand(line, "import", "从 iCalendar（.ics）文件导入提醒事项", {{"FILE", ".ics 文件，- 为标准输入"}});
}

// ---- scan, transcript, search ------------------------------------------------------------------

std::shared_ptr<ConversationOptions>
addConversationCommand(CommandLine& line, const std::string& name, const std::string& description)
{
    auto c = std::make_shared<ConversationOptions>();
    c->name = name;
    CLI::App* command = addCommand(line.app, name, description);
    // The name decides which options exist. The field key is the conversation ID for transcript
    // and the search text for search; scan takes no argument and leaves it alone.
    if (name == "transcript") {
        command->add_option("ID", c->key, "scan 列出的对话 ID")->required();
        command
            ->add_option_function<long long>(
                "--max-chars",
                [c](long long n) { c->maxChars = static_cast<std::size_t>(n); },
                "最多输出的字符数，从最近的消息算起（默认 9000）")
            ->type_name("N")
            ->check(checked([](const std::string& v) {
                // Checks the raw text before CLI11 converts it. "0", "-5", "12a" and 100000001 are
                // refused, 1 to 100000000 pass. Refusing negatives matters for the callback above,
                // where a cast of -5 to size_t would turn into a huge limit.
                char* end = nullptr;
                const long long n = std::strtoll(v.c_str(), &end, 10);
                return v.empty() || *end != '\0' || n < 1 || n > 100000000 ? std::string("需要一个正整数")
                                                                           : std::string();
            }));
    }
    if (name == "search") {
        command->add_option("QUERY", c->key, "要找的文字")->required();
        command
            ->add_option_function<std::string>(
                "--source",
                [c](const std::string& v) { c->sourceApp = fromRaw<AIChatSourceApp>(std::string_view(v)); },
                "只找一种来源：antigravity、claude_code、codex、chatgpt_export 或 local_document")
            ->type_name("APP")
            ->check(checked([](const std::string& v) {
                return fromRaw<AIChatSourceApp>(std::string_view(v))
                           ? std::string()
                           : std::string(
                                 "来源只能是 antigravity、claude_code、codex、chatgpt_export 或 local_document");
            }));
    }
    if (name != "transcript") {
        command->add_flag("--json", c->json, "以 JSON 输出（含每条消息）");
    }
    command
        ->add_option_function<std::string>(
            "--home", [c](const std::string& v) { c->home = absolutePath(v); }, "在此目录中查找，代替主目录")
        ->type_name("DIR");
    // An option taking a vector would by default swallow the words that follow it. With the limits
    // set below, "search --custom chats.txt budget" takes chats.txt as the path and leaves budget
    // as QUERY, and a second --custom adds to the list instead of replacing the first.
    command
        ->add_option_function<std::vector<std::string>>(
            "--custom",
            [c](const std::vector<std::string>& paths) {
                for (const auto& path : paths) {
                    c->customPaths.push_back(absolutePath(path));
                }
            },
            "另外读取的聊天文件或文件夹（可多次给出；~ 表示主目录）")
        ->type_name("PATH")
        // One path each time it is given, every time counting.
        ->expected(1)
        ->allow_extra_args(false)
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
    addZoneOption(*command, line.common);
    command->callback(
        [&line, c] { line.run = [&common = line.common, c] { return runConversationCommand(common, *c); }; });
    return c;
}

void addConversationCommands(CommandLine& line)
{
    addConversationCommand(line, "scan", "列出本机 AI 助手与聊天导出留下的对话");
    addConversationCommand(line, "transcript", "输出一段对话供提取的文字（我: … / AI: …）");
    addConversationCommand(line, "search", "按关键词查找对话");
}

// ---- test-connection -------------------------------------------------------------------------

void addEngineCommands(CommandLine& line)
{
    CLI::App* test = addCommand(line.app, "test-connection", "用设置中的语言模型做一次示例提取，检查连接");
    addDataDirOption(*test, line.common);
    addDefaultHourOption(*test, line.common);
    test->callback([&line] { line.run = [&common = line.common] { return testConnection(common); }; });
}

// ---- sync ------------------------------------------------------------------------------------

void addSyncCommand(CommandLine& line)
{
    auto s = std::make_shared<SyncOptionsLine>();
    CLI::App* sync = addCommand(line.app, "sync", "与 CalDAV 服务器双向同步一次提醒事项");
    sync->add_flag("--status", s->status, "显示上次同步的时间与结果");
    addDataDirOption(*sync, line.common);
    addTimeOptions(*sync, line.common);
    // The required URL and --user are demanded only when setup is typed, so plain "sync" and "sync
    // --status" parse without them. This nested command does not go through addCommand(), so its
    // help flag is put in the right group by hand.
    CLI::App* setup = sync->add_subcommand("setup", "连接 CalDAV 服务器（密码从标准输入读取，或用钥匙环中已存的）");
    setup->get_help_ptr()->group("选项");
    setup->add_option("URL", s->url, "服务器地址：https 网址或服务器名")->required();
    setup->add_option("--user", s->user, "用户名")->type_name("NAME")->required();
    setup->add_option("--calendar", s->calendar, "同步此日历（网址或名称；默认为「塔维备忘」，没有则新建）")
        ->type_name("CAL");
    setup
        ->add_option(
            "--trust-cert", s->trustedCert, "信任此证书（PEM 文件，或公钥指纹 sha256//…），用于自签名证书的服务器")
        ->type_name("CERT");
    setup->add_flag("--password-stdin", s->passwordFromStdin, "从标准输入读取密码（第一行）");
    // After the word setup, options are looked up on setup itself and do not fall back to those of
    // sync, so the option has to be registered on both.
    addDataDirOption(*setup, line.common);
    // Only marks the shared options. The callback of sync runs for "sync setup" as well and stores
    // the one runner, which reads the mark from s when it is called.
    setup->callback([s] { s->setup = true; });
    sync->final_callback([&line, s] { line.run = [&common = line.common, s] { return runSync(common, *s); }; });
}

// ---- ocr -------------------------------------------------------------------------------------

void addOcrCommand(CommandLine& line)
{
    auto o = std::make_shared<OcrOptions>();
    CLI::App* ocr = addCommand(line.app, "ocr", "识别图片中的文字，按阅读顺序输出");
    ocr->add_option("IMAGE", o->image, "图片文件（PNG、JPEG、HEIC、GIF、BMP、TIFF、WebP），- 为标准输入")->required();
    ocr->add_flag("--json", o->json, "以 JSON 输出（含每行的位置与置信度、引擎和耗时）");
    ocr->add_option("--engine", o->engine, "识别引擎：ppocr 或 tesseract（默认：有模型时用 ppocr）")
        ->type_name("ENGINE")
        ->check(checked([](const std::string& v) {
            return v == "ppocr" || v == "tesseract" ? std::string() : std::string("引擎只能是 ppocr 或 tesseract");
        }));
    ocr->callback([&line, o] { line.run = [o] { return runOcr(*o); }; });
}

// ---- help and errors -------------------------------------------------------------------------

void chineseHelp(CLI::App& app)
{
    // Commands created later share this formatter by pointer, so the labels also apply to their
    // help. The default group set below affects only options added after it, which is why it comes
    // before set_help_flag().
    auto formatter = app.get_formatter();
    formatter->label("Usage", "用法");
    formatter->label("OPTIONS", "选项");
    formatter->label("SUBCOMMAND", "命令");
    formatter->label("SUBCOMMANDS", "命令");
    formatter->label("Positionals", "参数");
    formatter->label("REQUIRED", ""); // the usage line brackets what is optional
    formatter->column_width(26);
    app.option_defaults()->group("选项");
    app.set_help_flag("-h,--help", "显示帮助并退出");
}

// The first word of a CLI11 message that names an option or argument ("--now: ...", "TEXT is
// required").
std::string named(const std::string& message)
{
    // find_first_of() looks for either character, not for the pair, so the cut falls at the first
    // colon or space. With neither present, end is npos and the whole message comes back.
    const auto end = message.find_first_of(": ");
    return message.substr(0, end);
}

// What went wrong, in the words of the rest of the tool's output.
std::string problemOf(const CLI::ParseError& e, const CLI::App& app)
{
    const std::string what = e.what();
    if (dynamic_cast<const CLI::ExtrasError*>(&e)) {
        std::string out;
        // Passing true also collects the leftovers of the picked command, which is where a stray
        // word after the command name ends up. If nothing but "--" is left, the text of CLI11 is
        // used instead.
        for (const auto& extra : app.remaining(true)) {
            if (extra == "--") {
                continue;
            }
            if (!out.empty()) {
                out += "；";
            }
            // "-x" and "--foo" count as options, while a lone "-" has size 1 and is reported as a
            // surplus argument, since it is the usual name for standard input.
            const bool option = extra.size() > 1 && extra[0] == '-';
            out += (option ? "未知的选项：" : "多余的参数：") + extra;
        }
        return out.empty() ? what : out;
    }
    if (dynamic_cast<const CLI::RequiredError*>(&e)) {
        return "缺少必需的参数 " + named(what);
    }
    if (dynamic_cast<const CLI::ArgumentMismatch*>(&e)) {
        return "选项 " + named(what) + " 需要一个值";
    }
    if (dynamic_cast<const CLI::ValidationError*>(&e)) {
        // CLI11 puts the option's name and ": " before the text returned by a check. Only that
        // first separator is replaced by the full-width colon, and colon + 2 skips both of its
        // characters, so a later ": " in the text stays as it is.
        const auto colon = what.find(": ");
        return colon == std::string::npos ? what : what.substr(0, colon) + "：" + what.substr(colon + 2);
    }
    return "命令行有误（" + what + "）";
}

} // namespace

int runCommandLine(int argc, char** argv)
{
    CLI::App app("塔维备忘的命令行工具：离线解析、提醒事项、对话扫描、提取引擎与文字识别。", "tavrix-cli");
    chineseHelp(app);
    // Zero commands are allowed so that a bare call gets past the parse and is answered with the
    // help further down. The maximum of one also matters for text: once a command is picked,
    // another command's name is an ordinary word, so in "add list" the word list is the TEXT.
    app.require_subcommand(0, 1);
    app.footer("在命令后加 --help 查看该命令的参数与选项，如 tavrix-cli add --help。");

    CommonOptions common;
    Runner run;
    CommandLine line{app, common, run};
    // --data-dir may come before the command too.
    addDataDirOption(app, common);
    addParseCommands(line);
    addStoreCommands(line);
    addConversationCommands(line);
    addEngineCommands(line);
    addOcrCommand(line);
    addSyncCommand(line);
    // Arguments are named by themselves ("TEXT", not "TEXT TEXT").
    for (CLI::App* command : app.get_subcommands([](CLI::App*) { return true; })) {
        for (CLI::Option* option : command->get_options([](CLI::Option* o) { return o->get_positional(); })) {
            option->type_name("");
        }
    }

    try {
        // Fills the options and runs the callbacks, which only store a runner. The command's work
        // starts after the try block, so nothing it throws can be mistaken for a wrong command
        // line.
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp&) {
        // The help request is itself a ParseError, so it must be caught ahead of the general
        // handler, which would return kUsage. CLI11 passes help() on to the picked command, so
        // "add --help" prints the help of add.
        std::cout << app.help();
        return 0;
    } catch (const CLI::CallForAllHelp&) {
        std::cout << app.help("", CLI::AppFormatMode::All);
        return 0;
    } catch (const CLI::ParseError& e) {
        // With no command picked and a first leftover that is not an option, the word was meant as
        // a command: "tavrix-cli lst" ends here, "tavrix-cli --foo" goes on to problemOf(). The
        // emptiness test must stay ahead of front().
        if (app.get_subcommands().empty() && !app.remaining().empty() && app.remaining().front()[0] != '-') {
            std::cerr << "tavrix-cli: 未知的命令：" << app.remaining().front()
                      << "\n运行 tavrix-cli --help 查看用法。\n";
            return kUsage;
        }
        // Names the command in the message and in the hint, as in "tavrix-cli add". Only commands
        // directly under the app are listed, so a mistake in "sync setup" is reported under sync.
        const auto picked = app.get_subcommands();
        const std::string where = picked.empty() ? "" : " " + picked.front()->get_name();
        std::cerr << "tavrix-cli" << where << ": " << problemOf(e, app) << "\n运行 tavrix-cli" << where
                  << " --help 查看用法。\n";
        return kUsage;
    }
    // The parse succeeded without a command, as with no arguments or with --data-dir alone. The
    // help goes to standard error and the status is kUsage, unlike an explicit --help, which
    // prints to standard output and returns 0.
    if (!run) {
        std::cerr << app.help();
        return kUsage;
    }
    return run();
}

} // namespace tavrix::cli
