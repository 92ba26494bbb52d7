// tavrix-cli: the parser, the store, the conversation scan, the extraction engine and text
// recognition from the command line, for scripts and batch checks.
#include <iostream>

#include "cli/Commands.h"

namespace {

using namespace tavrix::cli;

void chineseHelp(CLI::App& app)
{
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
    const auto end = message.find_first_of(": ");
    return message.substr(0, end);
}

// What went wrong, in the words of the rest of the tool's output.
std::string problemOf(const CLI::ParseError& e, const CLI::App& app)
{
    const std::string what = e.what();
    if (dynamic_cast<const CLI::ExtrasError*>(&e)) {
        std::string out;
        for (const auto& extra : app.remaining(true)) {
            if (extra == "--") {
                continue;
            }
            if (!out.empty()) {
                out += "；";
            }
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
        const auto colon = what.find(": ");
        return colon == std::string::npos ? what : what.substr(0, colon) + "：" + what.substr(colon + 2);
    }
    return "命令行有误（" + what + "）";
}

} // namespace

int main(int argc, char** argv)
{
    CLI::App app("塔维备忘的命令行工具：离线解析、提醒事项、对话扫描、提取引擎与文字识别。", "tavrix-cli");
    chineseHelp(app);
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
    // Arguments are named by themselves ("TEXT", not "TEXT TEXT").
    for (CLI::App* command : app.get_subcommands([](CLI::App*) { return true; })) {
        for (CLI::Option* option : command->get_options([](CLI::Option* o) { return o->get_positional(); })) {
            option->type_name("");
        }
    }

    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp&) {
        std::cout << app.help();
        return 0;
    } catch (const CLI::CallForAllHelp&) {
        std::cout << app.help("", CLI::AppFormatMode::All);
        return 0;
    } catch (const CLI::ParseError& e) {
        if (app.get_subcommands().empty() && !app.remaining().empty() && app.remaining().front()[0] != '-') {
            std::cerr << "tavrix-cli: 未知的命令：" << app.remaining().front()
                      << "\n运行 tavrix-cli --help 查看用法。\n";
            return kUsage;
        }
        const auto picked = app.get_subcommands();
        const std::string where = picked.empty() ? "" : " " + picked.front()->get_name();
        std::cerr << "tavrix-cli" << where << ": " << problemOf(e, app) << "\n运行 tavrix-cli" << where
                  << " --help 查看用法。\n";
        return kUsage;
    }
    if (!run) {
        std::cerr << app.help();
        return kUsage;
    }
    return run();
}
