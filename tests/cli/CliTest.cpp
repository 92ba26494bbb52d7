/*
 * Runs the built command-line tool as a child process through a shell and compares its exit
 * status, its output and the files it leaves with fixed expectations. command() puts the shell
 * line together and run() adds standard input and waits for the result; where several tools must
 * overlap or run under a file size limit, a test starts its own shell line instead. Stored state
 * lives in temporary directories named with --data-dir, seeded with the core library's encoders
 * and read back with its decoders. The tests expect status 0 for success, 2 for arguments the tool
 * does not accept and 1 for a well-formed command that could not be carried out.
 */
#include <algorithm>
#include <cstdio>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include "core/model/StoredForm.h"
#include "core/store/DataDirectoryLock.h"
#include "tests/support/LoopbackHttpServer.h"
#include "tests/support/TestSupport.h"

namespace tavrix {
namespace {

using CliRun = test::CommandOutput;

// The shell command that runs the tool with `args`, standard input from `input`, from `folder`.
std::string command(const std::string& args,
                    const std::filesystem::path& input,
                    bool withStderr,
                    const std::filesystem::path& folder = {},
                    const std::string& environment = {})
{
    // No session bus: the tool must not reach a real keyring from a test.
    std::string env = "env DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent ";
#if TAVRIX_SANITIZED
    // The tool's memory errors and undefined behaviour still fail the test. Its leak check at
    // exit does not run: LeakSanitizer's tracer of this toolchain crashes (signal 11) stopping
    // the recognition module's pool threads there. The tests' own processes keep it.
    env += "ASAN_OPTIONS=\"${ASAN_OPTIONS}:detect_leaks=0\" ";
#endif
    // `args` reaches the shell unchanged, so callers quote their own texts. `environment` stands
    // after the first assignment of env and before the tool's path, so it may hold further
    // assignments or a program, with its arguments, that starts the tool in turn. The redirections
    // come after the cd, so a relative `input` would be looked up in `folder`.
    return (folder.empty() ? "" : "cd '" + folder.string() + "' && ") + env + environment + " " +
           std::string(TAVRIX_CLI_PATH) + " " + args + " < " + input.string() + (withStderr ? " 2>&1" : " 2>/dev/null");
}

// Runs the tool once and waits for it. Standard error is thrown away unless `withStderr` is set,
// so a test that looks at an error message must ask for it; then both streams arrive mixed in
// `out`.
CliRun run(const std::string& args,
           const std::string& stdinText = {},
           bool withStderr = false,
           const std::filesystem::path& folder = {},
           const std::string& environment = {})
{
    // The input file gets a directory of its own, apart from any data directory of the test, so
    // that tests which list a data directory see only what the tool put there.
    test::TempDir dir;
    const auto input = dir.path() / "in.txt";
    test::writeFile(input, stdinText);
    return test::runShell(command(args, input, withStderr, folder, environment));
}

// Fixes the clock and the zone, so that relative dates give the same result on any day and
// machine. The moment is 02:00:00Z, which is why UTC times and file names in the expectations show
// 02 where the local time shows 10. The leading space lets it be appended directly to a command.
const std::string kAt = " --now 2025-03-05T10:00:00+08:00 --tz Asia/Shanghai";

TEST(CliTest, DateQuickAndExtract)
{
    EXPECT_EQ(run("date '今晚8点拿快递'" + kAt).out,
              "{\"date\":\"2025-03-05T20:00:00+08:00\",\"hasTime\":true,\"matched\":\"今晚8点\"}\n");
    // A text without a date is an ordinary answer with null fields, not an error message.
    EXPECT_EQ(run("date '随便聊聊'" + kAt).out, "{\"date\":null,\"hasTime\":false,\"matched\":null}\n");
    // One output line per input line: `[]` is valid JSON but no object, so its line carries an
    // error and the next line is still handled. --default-hour 8 sets the hour for 明天 (08:00 on
    // the 6th), while 3天后 keeps the clock time of --now (10:00 on the 8th). Neither counts as
    // having a time.
    EXPECT_EQ(run("date --jsonl --default-hour 8" + kAt, "{\"text\":\"明天\"}\n[]\n{\"text\":\"3天后\"}\n").out,
              "{\"date\":\"2025-03-06T08:00:00+08:00\",\"hasTime\":false,\"matched\":\"明天\"}\n"
              "{\"error\":\"每行应为 {\\\"text\\\": ...} 形式的 JSON 对象\"}\n"
              "{\"date\":\"2025-03-08T10:00:00+08:00\",\"hasTime\":false,\"matched\":\"3天后\"}\n");
    // Lines the fast reader leaves to the general one: equal keys (the last counts), a byte-order mark.
    EXPECT_EQ(run("date --jsonl" + kAt, "{\"text\":\"a\",\"text\":\"明天\"}\n\xEF\xBB\xBF{\"text\":\"明天\"}\n").out,
              "{\"date\":\"2025-03-06T09:00:00+08:00\",\"hasTime\":false,\"matched\":\"明天\"}\n"
              "{\"date\":\"2025-03-06T09:00:00+08:00\",\"hasTime\":false,\"matched\":\"明天\"}\n");
    // `!low` becomes priority 1 and leaves the title. Without any date, dueDate is null while
    // hasTime is still true.
    EXPECT_EQ(run("quick '买牛奶 !low'" + kAt).out,
              "{\"category\":\"默认\",\"dueDate\":null,\"hasTime\":true,\"notes\":\"\",\"priority\":1,\"repeatRule\":"
              "\"none\",\"title\":\"买牛奶\"}\n");
    // The operand `-` means standard input. The line 发送 yields no reminder, and the list marker is
    // dropped from the title but kept in the original text that goes into the notes.
    const CliRun extracted = run("extract - --source screenshot" + kAt, "发送\n- 交周报\n");
    EXPECT_EQ(extracted.status, 0);
    EXPECT_EQ(extracted.out,
              "[{\"category\":\"截图提取\",\"dueDate\":null,\"hasTime\":true,\"notes\":\"原文：- "
              "交周报\",\"priority\":0,\"repeatRule\":\"none\",\"title\":\"交周报\"}]\n");
}

TEST(CliTest, BadArgumentsAndUnreadableInput)
{
    // Covers no command, an unknown one, too few and too many operands, and option values outside
    // their range or set (24 is already too large for an hour). All must end with status 2.
    for (const char* args : {"",
                             "frobnicate",
                             "date",
                             "date a b",
                             "date x --tz Mars/Base",
                             "date x --now yesterday",
                             "date x --default-hour 24",
                             "quick",
                             "extract a b",
                             "extract --source email"}) {
        EXPECT_EQ(run(args).status, 2) << args;
    }
    // These arguments are well formed; it is the reading that fails, once for a missing file and
    // once for a folder. Hence status 1, not 2.
    EXPECT_EQ(run("extract /nonexistent/file.txt").status, 1);
    EXPECT_EQ(run("extract /").status, 1);
}

TEST(CliTest, HelpDescribesEveryCommandAndErrorsNameTheOption)
{
    const CliRun help = run("--help");
    EXPECT_EQ(help.status, 0);
    for (const char* name : {"date",
                             "quick",
                             "extract",
                             "add",
                             "list",
                             "done",
                             "snooze",
                             "delete",
                             "clear-completed",
                             "scan",
                             "transcript",
                             "search",
                             "test-connection",
                             "ocr"}) {
        // The line break and two spaces before the name and the space after it make sure that the
        // name opens an entry of its own in the help. A mention inside another command's
        // description would not match.
        EXPECT_NE(help.out.find(std::string("\n  ") + name + " "), std::string::npos) << name;
        const CliRun own = run(std::string(name) + " --help");
        EXPECT_EQ(own.status, 0) << name;
        EXPECT_NE(own.out.find(std::string("用法: tavrix-cli ") + name + " [选项]"), std::string::npos) << own.out;
    }
    EXPECT_NE(run("list --help").out.find("--filter LIST"), std::string::npos);

    // The whole message is compared here: it names the command and the option and points to that
    // command's help. The checks below only ask that a bad value, a missing value and an unknown
    // command are each named.
    const CliRun unknown = run("date 明天 --frobnicate", {}, true);
    EXPECT_EQ(unknown.status, 2);
    EXPECT_EQ(unknown.out, "tavrix-cli date: 未知的选项：--frobnicate\n运行 tavrix-cli date --help 查看用法。\n");
    const CliRun badValue = run("list --filter later", {}, true);
    EXPECT_EQ(badValue.status, 2);
    EXPECT_NE(badValue.out.find("--filter"), std::string::npos) << badValue.out;
    EXPECT_NE(run("date x --now", {}, true).out.find("--now"), std::string::npos);
    EXPECT_NE(run("frobnicate", {}, true).out.find("未知的命令：frobnicate"), std::string::npos);
}

// The parser gets the text as given; quick-add then drops only a real list marker (a dash with
// white space after it, a checkbox), never the minus of 「-1度」 or 「-x」.
TEST(CliTest, TextThatStartsWithAMinusIsText)
{
    // One quick-add call and the title it must give. `args` is shell text, so its quotes are gone
    // when the tool sees it.
    struct Case
    {
        const char* args;
        const char* title;
    };
    // The first three texts start with a minus and are accepted without a separator. The last two
    // stand after `--`, which ends the options: there even --help is a title and prints no help.
    for (const Case& c : {Case{"quick '- [ ] 明天交周报'", "明天交周报"},
                          Case{"quick '- 交周报'", "交周报"},
                          Case{"quick '-1度也要跑步'", "-1度也要跑步"},
                          Case{"quick -- '-x 交周报'", "-x 交周报"},
                          Case{"quick -- --help", "--help"}}) {
        const CliRun r = run(std::string(c.args));
        EXPECT_EQ(r.status, 0) << c.args;
        EXPECT_NE(r.out.find(std::string("\"title\":\"") + c.title + "\""), std::string::npos) << c.args << r.out;
    }
    test::TempDir dir;
    const std::string data = " --data-dir " + (dir.path() / "Tavrix").string();
    // --data-dir has to come before `--`, because whatever follows the separator is taken as text.
    const CliRun added = run("add" + data + " -- '-x 以减号开头的事项'");
    EXPECT_EQ(added.status, 0) << added.out;
    EXPECT_TRUE(added.out.starts_with("已添加提醒：-x 以减号开头的事项\n")) << added.out;
    // `list --json` writes a space after each colon, unlike the compact JSON of `quick`, so the
    // two searches in this test differ in that space.
    EXPECT_NE(run("list --json" + data).out.find("\"title\": \"-x 以减号开头的事项\""), std::string::npos);
}

TEST(CliTest, RelativePathsAreMadeAbsolute)
{
    test::TempDir home;
    std::filesystem::create_directories(home.path() / "notes");
    test::writeFile(home.path() / "notes/a.md", "# 周会\n记得交报告");
    // The tool starts in the temporary home, so `.` and `notes/a.md` only resolve from there. The
    // output must hold the full path, which stays valid for a reader in another folder.
    const CliRun scan = run("scan --json --home . --custom notes/a.md", {}, false, home.path());
    EXPECT_NE(scan.out.find("\"filePath\":\"" + (home.path() / "notes/a.md").string() + "\""), std::string::npos)
        << scan.out;
    // The relative data directory does not exist yet. The add must create it below the folder the
    // tool was started in.
    EXPECT_EQ(run("add 买牛奶 --data-dir data", {}, false, home.path()).status, 0);
    EXPECT_TRUE(std::filesystem::exists(home.path() / "data/reminders.json"));
}

TEST(CliTest, ParallelAddsWaitForEachOtherAndAllLand)
{
    test::TempDir dir;
    const auto data = dir.path() / "Tavrix";
    const auto input = dir.path() / "empty";
    test::writeFile(input, "");
    // Both rounds write to the same directory and reuse titles such as 第0件事. The final count of 80
    // therefore also shows that reminders with equal titles are kept side by side.
    for (const int writers : {16, 64}) {
        std::vector<FILE*> running;
        // All processes are started before any output is read, so that they compete for the data
        // directory. Reading each one right after its start would run them one by one and test
        // nothing. The appended echo puts the tool's exit status into the output, since the
        // shell's own status is then that of echo.
        for (int i = 0; i < writers; ++i) {
            const std::string cmd =
                command("add '第" + std::to_string(i) + "件事' --data-dir " + data.string(), input, true) +
                "; echo \"exit=$?\"";
            running.push_back(::popen(cmd.c_str(), "r"));
        }
        int succeeded = 0;
        for (FILE* p : running) {
            const std::string out = test::finishShell(p).out;
            succeeded += out.find("exit=0") != std::string::npos ? 1 : 0;
            // A lock held for a moment by another add must be waited out, not reported as the
            // running app.
            EXPECT_EQ(out.find("塔维备忘正在运行"), std::string::npos) << out;
        }
        EXPECT_EQ(succeeded, writers);
    }
    const auto stored = decodeReminders(test::readFile(data / "reminders.json"));
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->size(), 16u + 64u);
}

TEST(CliTest, NothingIsReportedAsSavedThatWasNotSaved)
{
    test::TempDir dir;
    const auto data = dir.path() / "Tavrix";
    std::filesystem::create_directories(data / "reminders.json"); // a folder where the file goes
    const std::string at = " --data-dir " + data.string() + kAt;
    const CliRun refused = run("add 买牛奶" + at, {}, true);
    EXPECT_EQ(refused.status, 1);
    EXPECT_NE(refused.out.find("tavrix-cli: 保存失败：无法写入 " + (data / "reminders.json").string() +
                               "（该位置被一个同名文件夹占用），改动没有保存。\n"),
              std::string::npos)
        << refused.out;
    EXPECT_EQ(refused.out.find("已添加"), std::string::npos);
    // This removes only an empty folder and throws otherwise, so it also fails the test if the
    // refused add left something inside.
    std::filesystem::remove(data / "reminders.json");

    // A full disk, as the file size limit of the process plays it: nothing claimed, nothing lost.
    std::vector<ReminderItem> many;
    // The file must already be larger than the limit set below, so that rewriting it with one more
    // reminder cannot fit: 16 KiB shared by 200 entries leaves about 82 bytes each, and the id
    // alone takes 36.
    for (int i = 0; i < 200; ++i) {
        ReminderItem r;
        r.id = Uuid::random();
        r.title = "第" + std::to_string(i) + "件事";
        r.createdAt = test::at("2025-03-05T02:00:00Z");
        r.category = "默认";
        many.push_back(r);
    }
    test::writeFile(data / "reminders.json", encodeReminders(many));
    // Going over the limit normally kills a process with SIGXFSZ. An ignored signal stays ignored
    // across exec, so the tool gets a failed write instead and can report it. bash counts `ulimit
    // -f` in units of 1024 bytes, and the limit binds only this shell and the tool, not the test
    // that wrote the file.
    const std::string limited =
        "bash -c 'trap \"\" XFSZ; ulimit -f 16; exec " + std::string(TAVRIX_CLI_PATH) + " add 买牛奶" + at + "' 2>&1";
    const auto [status, out] = test::runShell(limited);
    EXPECT_EQ(status, 1) << out;
    EXPECT_NE(out.find("文件超出了允许的大小"), std::string::npos) << out;
    EXPECT_EQ(out.find("已添加"), std::string::npos) << out;
    EXPECT_EQ(decodeReminders(test::readFile(data / "reminders.json"))->size(), 200u);
    // The exact listing shows that the failed save left no partial file next to the old one.
    EXPECT_EQ(test::listDirectory(data), (std::vector<std::string>{".lock", "reminders.json"}));
    // Space again: the next add lands beside every earlier reminder.
    EXPECT_EQ(run("add 买牛奶" + at).status, 0);
    EXPECT_EQ(decodeReminders(test::readFile(data / "reminders.json"))->size(), 201u);
}

TEST(CliTest, AnUnreadableFileIsSaidOnce)
{
    test::TempDir dir;
    const auto data = dir.path() / "Tavrix";
    std::filesystem::create_directories(data);
    // The byte 0xFF never occurs in valid UTF-8, so the file can be read but not decoded.
    test::writeFile(data / "reminders.json", "[{\"title\": \"\xff\"}]");
    const CliRun listed = run("list --data-dir " + data.string() + kAt, {}, true);
    EXPECT_EQ(listed.out,
              "tavrix-cli: 无法读取 " + (data / "reminders.json").string() +
                  "，提醒列表从空开始。\n（没有提醒事项）\n");
    // `list` only mentioned the damage; `add` has to write, so it first keeps the damaged file
    // under another name. The suffix is the time of --now in UTC: 10:00 at +08:00 becomes
    // 20250305T020000Z.
    const CliRun added = run("add 买牛奶 --data-dir " + data.string() + kAt, {}, true);
    EXPECT_EQ(added.status, 0);
    EXPECT_NE(added.out.find("；原文件已另存为 " + (data / "reminders.json.unreadable-20250305T020000Z").string()),
              std::string::npos)
        << added.out;
    // The add before this one left a readable file, so the message must not come back.
    EXPECT_EQ(run("add 买面包 --data-dir " + data.string() + kAt, {}, true).out.find("无法读取"), std::string::npos);
}

// The tool starts in milliseconds because it links none of the heavy libraries: recognition, HTTP
// and the keyring are modules it opens when a command needs them.
TEST(CliTest, HeavyLibrariesAreOpenedOnlyWhenNeeded)
{
    const std::string needed = test::runShell("readelf -d " + std::string(TAVRIX_CLI_PATH)).out;
    // Without this check an empty listing, for instance because readelf is not installed, would
    // let every search below pass.
    ASSERT_NE(needed.find("(NEEDED)"), std::string::npos) << needed;
    for (const char* heavy : {"opencv", "tesseract", "curl", "Qt6", "secret", "glib", "heif", "gif"}) {
        EXPECT_EQ(needed.find(heavy), std::string::npos) << heavy << " in\n" << needed;
    }
    const std::string shot = std::string(TAVRIX_OCR_FIXTURES) + "/chat-light.png";
    // With the module directory pointed at nothing, the command must fail with a message that
    // names the module. The tool itself still starts, which it could not do if the library were
    // linked in.
    const CliRun missing = run("ocr " + shot, {}, true, {}, "TAVRIX_MODULE_DIR=/nonexistent");
    EXPECT_EQ(missing.status, 1);
    EXPECT_NE(missing.out.find("未找到 tavrix-ocr 模块"), std::string::npos) << missing.out;
}

TEST(CliTest, CalendarExportAndImport)
{
    test::TempDir dir;
    // Two separate data directories: reminders are created in `a`, exported, and imported into
    // `b`.
    const std::string from = " --data-dir " + (dir.path() / "a").string() + kAt;
    const std::string to = " --data-dir " + (dir.path() / "b").string() + kAt;
    ASSERT_EQ(run("add '明天下午3点开评审会 !高'" + from).status, 0);
    ASSERT_EQ(run("add '每周一写周报'" + from).status, 0);
    // `add` prints the title line and then the id. size() counts the UTF-8 bytes of that fixed
    // text, which is the offset of the id, and 36 is the length of a UUID in text form.
    const std::string doneId =
        run("add 已经交了" + from).out.substr(std::string("已添加提醒：已经交了\nID: ").size(), 36);
    ASSERT_EQ(run("done " + doneId + from).out, "已完成：已经交了\n");
    // An export is a backup: every reminder, the completed one too; --filter picks one list.
    const auto file = dir.path() / "out.ics";
    EXPECT_EQ(run("export -o " + file.string() + from).out, "已导出 3 条提醒事项到 " + file.string() + "\n");
    EXPECT_NE(test::readFile(file).find("SUMMARY:已经交了"), std::string::npos);
    // Without -o the calendar goes to standard output, with the CRLF line ends that iCalendar asks
    // for. The list named `all` leaves completed reminders out, so it gives less than an export
    // without a filter, which contains all three.
    const std::string completedOnly = run("export --filter completed" + from).out;
    EXPECT_TRUE(completedOnly.starts_with("BEGIN:VCALENDAR\r\n"));
    EXPECT_NE(completedOnly.find("SUMMARY:已经交了"), std::string::npos);
    EXPECT_EQ(completedOnly.find("SUMMARY:写周报"), std::string::npos);
    EXPECT_EQ(run("export --filter all" + from).out.find("SUMMARY:已经交了"), std::string::npos);

    EXPECT_EQ(run("import " + file.string() + to).out, "已导入 3 条（其中 1 条已完成），跳过 0 条（已有或重复）\n");
    const std::string listed = run("list" + to).out;
    EXPECT_NE(listed.find("明天 15:00        高      开评审会"), std::string::npos) << listed;
    EXPECT_NE(listed.find("写周报"), std::string::npos) << listed;
    // Once more into the same lists, and back into the first: nothing twice.
    EXPECT_EQ(run("import " + file.string() + to).out, "已导入 0 条，跳过 3 条（已有或重复）\n");
    // The same file through standard input, into the directory it came from: the reminders there
    // must be recognised as their own export.
    EXPECT_EQ(run("import - " + from, test::readFile(file)).out, "已导入 0 条，跳过 3 条（已有或重复）\n");

    test::writeFile(dir.path() / "not.ics", "hello");
    const CliRun bad = run("import " + (dir.path() / "not.ics").string() + to, {}, true);
    EXPECT_EQ(bad.status, 1);
    EXPECT_EQ(bad.out, "tavrix-cli: 这不是 iCalendar（.ics）文件。\n");
    // A file larger than an import takes is refused by its size, before it is read.
    const auto huge = dir.path() / "huge.ics";
    test::writeFile(huge, "BEGIN:VCALENDAR\r\n");
    // Growing the file by its size alone avoids writing 300 MB of data. It is well above the 64 MB
    // limit and starts like a real calendar, so the size is the only thing the message can be
    // about.
    std::filesystem::resize_file(huge, std::uintmax_t{300} << 20);
    const CliRun tooLarge = run("import " + huge.string() + to, {}, true);
    EXPECT_EQ(tooLarge.status, 1);
    EXPECT_EQ(tooLarge.out, "tavrix-cli: 文件过大（超过 64 MB），无法导入。\n");
}

TEST(CliTest, ExtractionEngineAndConnectionTest)
{
    // The model's answer is JSON text inside a JSON string, so it is parsed twice. The server's
    // handler captures this variable by reference: assigning to it changes all later replies,
    // which is done only between runs, when no tool is asking.
    std::string answer = R"({"choices": [{"message": {"content": "{\"reminders\": [{\"title\": \"开测试会议\"}]}"}}]})";
    test::LoopbackHttpServer server([&](const auto&) { return test::LoopbackHttpServer::Reply{200, answer}; });
    test::TempDir dir;
    const auto data = dir.path() / "Tavrix";
    std::filesystem::create_directories(data);
    AppSettings settings;
    settings.aiProvider = AIProviderType::ollama;
    settings.apiBaseURL = server.baseUrl() + "/v1";
    settings.modelName = "qwen";
    const std::string settingsJson = encodeSettings(settings);
    test::writeFile(data / "settings.json", settingsJson);
    const std::string dataArg = " --data-dir " + data.string();

    const CliRun ok = run("test-connection" + dataArg, {}, true);
    EXPECT_EQ(ok.status, 0);
    EXPECT_EQ(ok.out, "连接成功！模型「qwen」测试提取了 1 条示例提醒。\n");

    // The model returned a title only, so dueDate stays null although the text says 明天: the local
    // parser does not fill gaps in a usable answer.
    const CliRun configured = run("extract --engine configured" + kAt + dataArg, "明天开测试会议");
    EXPECT_EQ(configured.status, 0);
    EXPECT_EQ(configured.out,
              "{\"drafts\":[{\"category\":\"AI 提取\",\"dueDate\":null,\"hasTime\":true,\"notes\":\"\","
              "\"priority\":0,\"repeatRule\":\"none\",\"source\":{\"appName\":null,\"chatId\":null,\"kind\":"
              "\"chatText\",\"label\":\"聊天文字提取\"},\"title\":\"开测试会议\"}],\"engineLabel\":\"Ollama 本地 "
              "(qwen)\",\"rawText\":\"明天开测试会议\",\"warningMessage\":null}\n");

    // From here on the server still replies with status 200, but the body is no JSON. The
    // extraction must fall back to the local parser, which finds 15:00 on the 6th, and say so in
    // the warning.
    answer = "garbage";
    const CliRun fallback = run("extract --engine configured" + kAt + dataArg, "明天下午3点开会");
    EXPECT_NE(fallback.out.find("\"engineLabel\":\"本地离线智能解析（兜底）\""), std::string::npos);
    EXPECT_NE(fallback.out.find("\"warningMessage\":\"AI 接口调用失败，已自动切换本地离线提取："), std::string::npos);
    EXPECT_NE(fallback.out.find("\"dueDate\":\"2025-03-06T15:00:00+08:00\""), std::string::npos);

    // The connection test has no fallback: it exists to report the failure, so the same reply
    // gives status 1. rfind with position 0 checks that the output starts with this text.
    const CliRun failed = run("test-connection" + dataArg, {}, true);
    EXPECT_EQ(failed.status, 1);
    EXPECT_EQ(failed.out.rfind("连接失败：返回的内容不是有效的 JSON。", 0), 0u) << failed.out;

    const CliRun offline = run("extract --engine offline --default-hour 8" + kAt, "明天交报告");
    EXPECT_NE(offline.out.find("\"engineLabel\":\"本地离线智能解析\""), std::string::npos);
    EXPECT_NE(offline.out.find("\"dueDate\":\"2025-03-06T08:00:00+08:00\""), std::string::npos);
    // Two connection tests and two configured extractions make four requests. The offline run must
    // not have contacted the server.
    EXPECT_EQ(server.requests().size(), 4u);
    EXPECT_EQ(test::readFile(data / "settings.json"), settingsJson); // nothing rewritten
    EXPECT_EQ(run("extract --engine remote").status, 2);
}

TEST(CliTest, AKeyLeftInClearIsTakenOverByEveryCommandThatLoadsTheSettings)
{
    const std::string answer =
        R"({"choices": [{"message": {"content": "{\"reminders\": [{\"title\": \"开测试会议\"}]}"}}]})";
    test::LoopbackHttpServer server([&](const auto&) { return test::LoopbackHttpServer::Reply{200, answer}; });
    AppSettings settings;
    settings.aiProvider = AIProviderType::openAICompatible;
    settings.apiBaseURL = server.baseUrl() + "/v1";
    settings.modelName = "gpt-test";
    // As an older version (or a hand) left it.
    std::string clear = encodeSettings(settings);
    // The key is put in by hand right after the opening brace. The assertion below makes sure the
    // decoder still finds it there; otherwise the loop would have no key to take over.
    clear.insert(clear.find('{') + 1, "\n  \"apiKey\": \"sk-clear-123\",");
    ASSERT_EQ(decodeSettings(clear)->apiKey, "sk-clear-123");
    // If stat fails it returns 07777, which no masked mode can equal, so a missing file fails the
    // comparison with 0600.
    const auto modeOf = [](const std::filesystem::path& path) {
        struct stat st
        {};
        return ::stat(path.c_str(), &st) == 0 ? st.st_mode & 0777 : 07777;
    };

    // Each command gets a fresh directory, because the first one to load the settings already
    // moves the key. The input text matters to `extract`; the others are given it as well.
    for (const std::string& command : {"add 买牛奶" + kAt,
                                       std::string("list"),
                                       std::string("export"),
                                       "extract --engine configured" + kAt,
                                       std::string("test-connection")}) {
        SCOPED_TRACE(command);
        test::TempDir dir;
        const auto data = dir.path() / "Tavrix";
        std::filesystem::create_directories(data);
        test::writeFile(data / "settings.json", clear);
        ::chmod((data / "settings.json").c_str(), 0644);
        const CliRun ran = run(command + " --data-dir " + data.string(), "明天开测试会议", true);
        EXPECT_EQ(ran.status, 0) << ran.out;
        // In the credential store (here its private file: no keyring answers), and only there.
        const std::string rewritten = test::readFile(data / "settings.json");
        EXPECT_EQ(rewritten.find("sk-clear-123"), std::string::npos) << rewritten;
        // Apart from the key, the rewritten file must decode to the same settings as before.
        EXPECT_EQ(decodeSettings(rewritten)->settings, settings);
        EXPECT_EQ(modeOf(data / "settings.json"), 0600u);
        EXPECT_EQ(test::readFile(data / "credentials"), "sk-clear-123");
        EXPECT_EQ(modeOf(data / "credentials"), 0600u);
    }
    // The two commands that ask the model asked with the key.
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 2u);
    for (const auto& request : requests) {
        EXPECT_EQ(request.headers.at("authorization"), "Bearer sk-clear-123");
    }

    // The directory of the running app is the app's to write (it took the key over at its start).
    test::TempDir dir;
    const auto data = dir.path() / "Tavrix";
    std::filesystem::create_directories(data);
    test::writeFile(data / "settings.json", clear);
    // The test process takes the lock in the app's place. `held` has to live until the last check,
    // since the tool must find the directory occupied while it runs.
    auto held = DataDirectoryLock::acquire(data);
    ASSERT_TRUE(held);
    EXPECT_EQ(run("list --data-dir " + data.string()).status, 0);
    EXPECT_EQ(test::readFile(data / "settings.json"), clear);
    EXPECT_FALSE(std::filesystem::exists(data / "credentials"));
}

TEST(CliTest, AFileTheUserMayNotReadIsNoDamage)
{
    // Root reads files whatever their mode, so the tool may have to be started through a prefix
    // that makes modes count. Without such a means the test is skipped, as it could prove nothing.
    const auto asUser = test::fileModesApplyPrefix();
    if (!asUser) {
        GTEST_SKIP() << "cannot run the tool so that a file of mode 0000 is unreadable to it (root without setpriv "
                        "or the right to drop its capabilities)";
    }
    std::vector<ReminderItem> one(1);
    one[0].id = Uuid::random();
    one[0].title = "交房租";
    one[0].createdAt = test::at("2025-03-05T02:00:00Z");
    one[0].category = "默认";
    const std::map<std::string, std::string> files{{"reminders.json", encodeReminders(one)},
                                                   {"settings.json", encodeSettings(AppSettings{})},
                                                   {"imported_fingerprints.json", encodeFingerprints({"x"})}};
    // Three files times four commands give twelve runs, each in a new directory with one file made
    // unreadable. A command must stop even when the denied file is not the one it is mainly about,
    // such as the fingerprints for `list`.
    for (const auto& [denied, ignored] : files) {
        for (const std::string command : {"add 买牛奶", "list", "done 交房租", "export"}) {
            SCOPED_TRACE(denied + ": " + command);
            test::TempDir dir;
            const auto data = dir.path() / "Tavrix";
            std::filesystem::create_directories(data);
            for (const auto& [name, bytes] : files) {
                test::writeFile(data / name, bytes);
            }
            ::chmod((data / denied).c_str(), 0);
            // The prefix goes in through the `environment` argument, where env starts it as a
            // program and it starts the tool.
            const CliRun ran = run(command + " --data-dir " + data.string() + kAt, {}, true, {}, *asUser);
            EXPECT_EQ(ran.status, 1);
            EXPECT_EQ(ran.out,
                      "tavrix-cli: 没有读取权限：" + (data / denied).string() +
                          "，没有做任何改动（请检查该文件的所有者和权限）。\n");
            // Nothing set aside, written or widened.
            std::vector<std::string> names = test::listDirectory(data);
            // The lock file is ignored, since its presence says nothing about the user's data.
            std::erase(names, ".lock");
            EXPECT_EQ(names,
                      (std::vector<std::string>{"imported_fingerprints.json", "reminders.json", "settings.json"}));
            struct stat st
            {};
            // The mode is checked before the test restores it, as the restoring would hide a
            // change made by the tool. Only after that can the test read the denied file and
            // compare its bytes.
            ASSERT_EQ(::stat((data / denied).c_str(), &st), 0);
            EXPECT_EQ(st.st_mode & 0777, 0u);
            ::chmod((data / denied).c_str(), 0600);
            for (const auto& [name, bytes] : files) {
                EXPECT_EQ(test::readFile(data / name), bytes) << name;
            }
        }
    }
}

TEST(CliTest, RecognitionCommands)
{
    const std::string shot = std::string(TAVRIX_OCR_FIXTURES) + "/chat-light.png";
    const CliRun ocr = run("ocr " + shot + " --engine tesseract");
    EXPECT_EQ(ocr.status, 0);
    EXPECT_NE(ocr.out.find("记得带上合同原件"), std::string::npos) << ocr.out;
    const CliRun json = run("ocr " + shot + " --json --engine tesseract");
    EXPECT_NE(json.out.find("\"engine\":\"Tesseract 5（chi_sim）\""), std::string::npos) << json.out;
    EXPECT_NE(json.out.find("\"lines\":[{"), std::string::npos);

    // With an image the label of the draft's source is the bare file name, not the path that was
    // given.
    const CliRun extracted = run("extract --image " + shot + kAt);
    EXPECT_EQ(extracted.status, 0);
    EXPECT_NE(extracted.out.find("\"engineLabel\":\"本地 OCR + 离线智能解析\""), std::string::npos) << extracted.out;
    EXPECT_NE(extracted.out.find("\"label\":\"chat-light.png\""), std::string::npos);

    test::TempDir dir;
    // The extension and the eight signature bytes are those of a PNG, but no picture follows, so
    // the failure must come from decoding and not from a look at the file type.
    test::writeFile(dir.path() / "fake.png", "\x89PNG\r\n\x1a\n not really");
    const CliRun bad = run("ocr " + (dir.path() / "fake.png").string(), {}, true);
    EXPECT_EQ(bad.status, 1);
    EXPECT_EQ(bad.out, "tavrix-cli: 无法读取图片数据，请确认图片格式有效。\n");
    EXPECT_EQ(run("ocr").status, 2);
    // a.png does not exist, yet the status is 2: the engine name is checked before the file is
    // opened.
    EXPECT_EQ(run("ocr a.png --engine vision").status, 2);
}

TEST(CliTest, StoreCommands)
{
    test::TempDir dir;
    const std::string data = " --data-dir " + (dir.path() / "Tavrix").string();
    const CliRun added = run("add '明天下午3点开评审会 !高'" + kAt + data);
    EXPECT_EQ(added.status, 0);
    EXPECT_TRUE(added.out.starts_with("已添加提醒：开评审会\nID: ")) << added.out;
    const std::string id = added.out.substr(added.out.find("ID: ") + 4, 36);
    // --data-dir is also accepted in front of the command's name.
    EXPECT_EQ(run("--data-dir " + (dir.path() / "Tavrix").string() + " add 买牛奶" + kAt).status, 0);

    // The table shows the first eight characters of an id. The id of 买牛奶 was not kept, so its row
    // is taken from a search for it, with the header cut off by its byte length. The dated
    // reminder must come first.
    EXPECT_EQ(run("list" + kAt + data).out,
              "ID        状态    截止              优先级  标题\n" + id.substr(0, 8) +
                  "  待办    明天 15:00        高      开评审会\n" +
                  run("list --search 牛奶" + kAt + data)
                      .out.substr(std::string("ID        状态    截止              优先级  标题\n").size()));
    // The beginning of an id is enough to name a reminder. The 3600 seconds count from the due
    // time and not from now: 15:00 becomes 16:00 at +08:00, which is the 08:00:00Z checked below.
    EXPECT_EQ(run("snooze " + id.substr(0, 6) + " 3600" + kAt + data).out, "已推迟提醒：开评审会\n");
    EXPECT_EQ(run("done " + id + kAt + data).out, "已完成：开评审会\n");
    EXPECT_NE(run("list --json --filter completed" + kAt + data).out.find("\"dueDate\": \"2025-03-06T08:00:00Z\""),
              std::string::npos);
    EXPECT_EQ(run("clear-completed" + kAt + data).out, "已清理 1 条已完成事项\n");
    EXPECT_EQ(run("delete 0000" + kAt + data).status, 1);
    EXPECT_EQ(run("snooze " + id + " soon" + kAt + data).status, 1); // the reminder is gone first
    EXPECT_EQ(run("list --filter later" + data).status, 2);
    EXPECT_EQ(run("add" + data).status, 2);
    EXPECT_EQ(run("list --default-hour 8" + data).status, 2);
}

// A title with line breaks or tabs keeps the table one row a line; the JSON keeps the text.
TEST(CliTest, ListShowsEachTitleOnOneLine)
{
    test::TempDir dir;
    const auto data = dir.path() / "Tavrix";
    std::filesystem::create_directories(data);
    std::vector<ReminderItem> items;
    // Covers LF, CRLF, a lone CR, a tab and U+2028, the Unicode line separator, which is written
    // here as its three UTF-8 bytes.
    for (const char* title : {"第一行\n第二行", "回车\r\n换行\r旧式", "制表\t分隔", "行\xE2\x80\xA8分隔"}) {
        ReminderItem r;
        r.id = Uuid::random();
        r.title = title;
        r.createdAt = test::at("2025-03-05T02:00:00Z");
        r.category = "默认";
        items.push_back(r);
    }
    test::writeFile(data / "reminders.json", encodeReminders(items));
    const std::string at = " --data-dir " + data.string() + kAt;

    const std::string listed = run("list" + at).out;
    // One header and four rows make five line breaks. The rows below also show that CRLF becomes
    // one space, not two.
    EXPECT_EQ(std::count(listed.begin(), listed.end(), '\n'), 5) << listed;
    EXPECT_EQ(listed.find_first_of("\r\t"), std::string::npos) << listed;
    for (const char* shown :
         {"无      第一行 第二行\n", "无      回车 换行 旧式\n", "无      制表 分隔\n", "无      行 分隔\n"}) {
        EXPECT_NE(listed.find(shown), std::string::npos) << shown << " in\n" << listed;
    }
    const std::string json = run("list --json" + at).out;
    EXPECT_NE(json.find("\"title\": \"第一行\\n第二行\""), std::string::npos) << json;
    EXPECT_NE(json.find("\"title\": \"制表\\t分隔\""), std::string::npos) << json;
}

TEST(CliTest, ChangingCommandsWaitForNoOneAndChangeNothingWhileTheAppRuns)
{
    test::TempDir dir;
    const auto data = dir.path() / "Tavrix";
    auto held = DataDirectoryLock::acquire(data);
    ASSERT_TRUE(held);
    const CliRun refused = run("add 买牛奶 --data-dir " + data.string(), {}, true);
    // The lock stays taken for the whole run, so the add has to give up with the very message that
    // the parallel adds must not show, and must not create the reminders file.
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.out, "tavrix-cli: 塔维备忘正在运行，请在应用中操作。\n");
    EXPECT_FALSE(std::filesystem::exists(data / "reminders.json"));
    EXPECT_EQ(run("list --data-dir " + data.string()).status, 0); // reading needs no lock
    EXPECT_FALSE(DataDirectoryLock::acquire(data));               // and a second taker in one process is refused too
}

} // namespace
} // namespace tavrix

namespace tavrix {
namespace {

TEST(CliConversationTest, ScanTranscriptAndSearch)
{
    test::TempDir home;
    std::filesystem::create_directories(home.path() / ".claude/projects/p");
    // The file name becomes part of the conversation's id: abc.jsonl is listed as claude:abc. The
    // lines carry no time, which the scan reports as null.
    test::writeFile(home.path() / ".claude/projects/p/abc.jsonl",
                    "{\"type\":\"user\",\"message\":{\"content\":\"帮我写周报\"}}\n"
                    "{\"type\":\"assistant\",\"message\":{\"content\":\"好的\"}}\n");
    std::filesystem::create_directories(home.path() / "notes");
    test::writeFile(home.path() / "notes/n.md", "# 周会\n记得交报告");
    const std::string h = " --home " + home.path().string();
    // The quotes keep the shell from expanding `~`, so the tool does it, and it must use the
    // folder given with --home instead of the real home.
    const CliRun scan = run("scan --json --custom '~/notes'" + h);
    EXPECT_EQ(scan.status, 0);
    EXPECT_NE(scan.out.find("\"id\":\"claude:abc\""), std::string::npos);
    EXPECT_NE(scan.out.find("\"sourceApp\":\"local_document\""), std::string::npos);
    EXPECT_NE(scan.out.find("\"messages\":[{\"role\":\"user\",\"text\":\"帮我写周报\",\"timestamp\":null}"),
              std::string::npos);
    EXPECT_EQ(run("transcript claude:abc" + h).out, "我: 帮我写周报\n\nAI: 好的\n");
    // The limit keeps the end of the conversation and counts characters of the messages, not bytes
    // or labels: 好的 has two characters (six bytes) and fits into 3, while the five of the message
    // before it no longer do and it is left out whole.
    EXPECT_EQ(run("transcript claude:abc --max-chars 3" + h).out, "AI: 好的\n");
    EXPECT_EQ(run("transcript nope" + h).status, 1);
    const CliRun search = run("search 周会 --source local_document --custom '~/notes'" + h);
    EXPECT_NE(search.out.find("周会"), std::string::npos);
    EXPECT_EQ(search.out.find("claude:abc"), std::string::npos);
    EXPECT_EQ(run("search x --source slack" + h).status, 2);
    EXPECT_EQ(run("scan extra" + h).status, 2);
}

// --custom may be given several times: each path given is read, by every command that takes it.
TEST(CliConversationTest, EveryCustomPathIsRead)
{
    test::TempDir home;
    std::filesystem::create_directories(home.path() / "notes");
    test::writeFile(home.path() / "notes/a.md", "# 周会\n记得交报告");
    test::writeFile(home.path() / "notes/b.md", "# 月会\n记得买票");
    // Two spellings on purpose: one path starts at the home folder and the other at the current
    // folder, which is why the runs below start in `home`.
    const std::string args = " --home " + home.path().string() + " --custom '~/notes/a.md' --custom notes/b.md";
    const CliRun scan = run("scan --json" + args, {}, false, home.path());
    for (const char* name : {"a.md", "b.md"}) {
        EXPECT_NE(scan.out.find("\"filePath\":\"" + (home.path() / "notes" / name).string() + "\""), std::string::npos)
            << name << " in " << scan.out;
    }
    EXPECT_NE(run("search 月会" + args, {}, false, home.path()).out.find("月会"), std::string::npos);
    // A document's id is `doc:` and its absolute path, even though this one was given as a
    // relative path. Its whole text appears as a single message of the user.
    EXPECT_EQ(run("transcript doc:" + (home.path() / "notes/b.md").string() + args, {}, false, home.path()).out,
              "我: # 月会\n记得买票\n");
}

} // namespace
} // namespace tavrix
