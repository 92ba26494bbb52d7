#include <cstdio>
#include <string>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include "tests/support/TestSupport.h"

namespace tavrix {
namespace {

struct CliRun
{
    int status;
    std::string out;
};

CliRun run(const std::string& args, const std::string& stdinText = {})
{
    test::TempDir dir;
    const auto input = dir.path() / "in.txt";
    test::writeFile(input, stdinText);
    const std::string cmd = std::string(TAVRIX_CLI_PATH) + " " + args + " < " + input.string() + " 2>/dev/null";
    FILE* p = ::popen(cmd.c_str(), "r");
    std::string out;
    char buf[4096];
    std::size_t n = 0;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) {
        out.append(buf, n);
    }
    const int status = ::pclose(p);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, out};
}

const std::string kAt = " --now 2025-03-05T10:00:00+08:00 --tz Asia/Shanghai";

TEST(CliTest, DateQuickAndExtract)
{
    EXPECT_EQ(run("date '今晚8点拿快递'" + kAt).out,
              "{\"date\":\"2025-03-05T20:00:00+08:00\",\"hasTime\":true,\"matched\":\"今晚8点\"}\n");
    EXPECT_EQ(run("date '随便聊聊'" + kAt).out, "{\"date\":null,\"hasTime\":false,\"matched\":null}\n");
    EXPECT_EQ(run("date --jsonl --default-hour 8" + kAt, "{\"text\":\"明天\"}\n[]\n{\"text\":\"3天后\"}\n").out,
              "{\"date\":\"2025-03-06T08:00:00+08:00\",\"hasTime\":false,\"matched\":\"明天\"}\n"
              "{\"error\":\"每行应为 {\\\"text\\\": ...} 形式的 JSON 对象\"}\n"
              "{\"date\":\"2025-03-08T10:00:00+08:00\",\"hasTime\":false,\"matched\":\"3天后\"}\n");
    EXPECT_EQ(run("quick '买牛奶 !low'" + kAt).out,
              "{\"category\":\"默认\",\"dueDate\":null,\"hasTime\":true,\"notes\":\"\",\"priority\":1,\"repeatRule\":"
              "\"none\",\"title\":\"买牛奶\"}\n");
    const CliRun extracted = run("extract - --source screenshot" + kAt, "发送\n- 交周报\n");
    EXPECT_EQ(extracted.status, 0);
    EXPECT_EQ(extracted.out,
              "[{\"category\":\"截图提取\",\"dueDate\":null,\"hasTime\":true,\"notes\":\"原文：- "
              "交周报\",\"priority\":0,\"repeatRule\":\"none\",\"title\":\"交周报\"}]\n");
}

TEST(CliTest, BadArgumentsAndUnreadableInput)
{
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
    EXPECT_EQ(run("extract /nonexistent/file.txt").status, 1);
    EXPECT_EQ(run("extract /").status, 1);
}

} // namespace
} // namespace tavrix
