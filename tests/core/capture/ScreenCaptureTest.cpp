/*
 * Runs small shell scripts as if they were capture programs and checks what the capture service
 * makes of their exit status, of a signal that ends them and of the file they leave. A test writes
 * its scripts into one temporary folder and gives that folder as the search path, so programs
 * installed on the machine play no part. The captures go to a second temporary folder, and the
 * tests that capture check that it is empty again afterwards. A script must exist before its
 * program is looked up, but its body may be replaced later.
 */
#include <chrono>
#include <csignal>
#include <future>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "core/capture/ScreenCaptureService.h"
#include "tests/support/TestSupport.h"

namespace tavrix {
namespace {

namespace fs = std::filesystem;
namespace Capture = ScreenCaptureService;

const std::string kPng = std::string(TAVRIX_OCR_FIXTURES) + "/chat-light.png";

// A folder of fake capture programs (shell scripts) and a folder the captures are written to.
class ScreenCapture : public testing::Test
{
  protected:
    // Writing the same name again replaces the script, which lets a test change what a program
    // does under a provider it already holds.
    void program(const std::string& name, const std::string& body)
    {
        const fs::path p = bin.path() / name;
        test::writeFile(p, "#!/bin/sh\n" + body + "\n");
        ::chmod(p.c_str(), 0755);
    }
    // Looks the program up anew for each call. "{file}" in the arguments is where the service puts
    // the path it chose, so with {"-s", "{file}"} the script finds it in $2. The null check is an
    // EXPECT because ASSERT needs a void function; a null provider then just gives no image.
    std::optional<std::string> capture(const std::string& name, const std::vector<std::string>& arguments)
    {
        auto provider = Capture::firstInstalledProgram({{name, arguments, std::nullopt}}, bin.path().string());
        EXPECT_NE(provider, nullptr);
        return Capture::captureInteractiveArea(provider.get(), out.path());
    }
    std::vector<std::string> leftovers() const
    {
        return test::listDirectory(out.path());
    }

    test::TempDir bin;
    test::TempDir out;
};

TEST_F(ScreenCapture, ExitZeroWithAPngIsTheImage)
{
    // Exit 3 unless -s comes first, so an image here also proves that the arguments arrive in the
    // order given.
    program("maim", "[ \"$1\" = -s ] || exit 3\ncp '" + kPng + "' \"$2\"");
    const auto image = capture("maim", {"-s", "{file}"});
    ASSERT_TRUE(image.has_value());
    EXPECT_EQ(*image, test::readFile(kPng));
    EXPECT_TRUE(leftovers().empty());
}

TEST_F(ScreenCapture, EverythingElseIsNothingAndLeavesNoFile)
{
    // The only argument is the file, hence $1. The second and fourth case leave a perfect PNG, so
    // only the exit status or the signal can be what refuses it.
    const std::vector<std::pair<const char*, std::string>> cases = {
        {"exit 0 without a file", "exit 0"},
        {"exit 1 with a file", "cp '" + kPng + "' \"$1\"; exit 1"},
        {"exit 0 with a file that is no image", "echo garbage > \"$1\""},
        {"killed", "cp '" + kPng + "' \"$1\"; kill -9 $$"},
        {"a folder in place of the file", "mkdir \"$1\"; exit 0"},
    };
    for (const auto& [name, body] : cases) {
        program("scrot", body);
        EXPECT_EQ(capture("scrot", {"{file}"}), std::nullopt) << name;
        EXPECT_TRUE(leftovers().empty()) << name;
        // Removes what a failing case left, so that it is not counted against the next one.
        for (const auto& entry : fs::directory_iterator(out.path())) {
            fs::remove_all(entry.path());
        }
    }
    EXPECT_EQ(Capture::captureInteractiveArea(nullptr, out.path()), std::nullopt);
}

TEST_F(ScreenCapture, TheUserClosingAHangingToolCancels)
{
    const fs::path pidFile = bin.path() / "pid";
    // exec turns the shell into the sleep under the same pid, so the signal ends the process the
    // service waits for. With a plain sleep it would end the shell and leave the sleep running.
    program("import", "echo $$ > '" + pidFile.string() + "'\ntouch \"$1\"\nexec sleep 600");
    // The capture blocks until the tool ends, so it runs on a thread of its own while the test
    // watches.
    auto pending = std::async(std::launch::async, [&] { return capture("import", {"{file}"}); });
    // Waits at most 500 × 10 ms = 5 s for the script to start.
    for (int i = 0; i < 500 && !fs::exists(pidFile); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // These 200 ms also give the script time to write its pid and touch its file before both are
    // looked at.
    ASSERT_EQ(pending.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout); // still waiting
    EXPECT_EQ(leftovers().size(), 1u);
    ::kill(std::stoi(test::readFile(pidFile)), SIGTERM);
    EXPECT_EQ(pending.get(), std::nullopt);
    EXPECT_TRUE(leftovers().empty());
}

TEST_F(ScreenCapture, TwoCapturesAtOnceUseTwoFiles)
{
    const fs::path log = bin.path() / "log";
    // The sleep keeps the first run open while the second starts. Each run logs its own $3, the
    // file name after -a and -f.
    program("gnome-screenshot", "echo \"$3\" >> '" + log.string() + "'\nsleep 0.3\ncp '" + kPng + "' \"$3\"");
    auto first = std::async(std::launch::async, [&] { return capture("gnome-screenshot", {"-a", "-f", "{file}"}); });
    auto second = std::async(std::launch::async, [&] { return capture("gnome-screenshot", {"-a", "-f", "{file}"}); });
    EXPECT_TRUE(first.get().has_value());
    EXPECT_TRUE(second.get().has_value());
    std::istringstream lines(test::readFile(log));
    std::string a;
    std::string b;
    std::getline(lines, a);
    std::getline(lines, b);
    EXPECT_NE(a, b);
    EXPECT_THAT(fs::path(a).filename().string(), testing::MatchesRegex("tavrix-capture-[0-9A-F-]{36}\\.png"));
    EXPECT_EQ(fs::path(a).parent_path(), out.path());
    EXPECT_TRUE(leftovers().empty());
}

TEST_F(ScreenCapture, GrimGetsTheRegionSlurpPrintedWithoutAShell)
{
    const fs::path log = bin.path() / "log";
    program("slurp", "echo '10,20 300x200'");
    program("grim", "printf '%s|' \"$@\" > '" + log.string() + "'\ncp '" + kPng + "' \"$3\"");
    auto provider = Capture::firstInstalledProgram(Capture::knownCapturePrograms(), bin.path().string());
    ASSERT_NE(provider, nullptr);
    EXPECT_EQ(provider->name(), "grim");
    EXPECT_TRUE(Capture::captureInteractiveArea(provider.get(), out.path()).has_value());
    EXPECT_THAT(test::readFile(log), testing::MatchesRegex("-g\\|10,20 300x200\\|/.*/tavrix-capture-.*\\.png\\|"));

    program("slurp", "exit 1"); // selection cancelled
    EXPECT_EQ(Capture::captureInteractiveArea(provider.get(), out.path()), std::nullopt);
    EXPECT_TRUE(leftovers().empty());
}

TEST_F(ScreenCapture, ProgramsAreLookedUpInOrderOnAbsolutePathsOnly)
{
    // scrot is written first, yet maim is found: the order of the known programs decides, not that
    // of the folder.
    program("scrot", "exit 0");
    program("maim", "exit 0");
    program("grim", "exit 0"); // without slurp it cannot be used
    auto provider = Capture::firstInstalledProgram(Capture::knownCapturePrograms(), bin.path().string());
    ASSERT_NE(provider, nullptr);
    EXPECT_EQ(provider->name(), "maim");
    EXPECT_EQ(Capture::firstInstalledProgram(Capture::knownCapturePrograms(), "relative/bin:" + out.path().string()),
              nullptr);
    // Written without program(), so the execute bit is not set.
    test::writeFile(bin.path() / "spectacle", "#!/bin/sh\n"); // not executable
    EXPECT_EQ(Capture::findProgram("spectacle", bin.path().string()), std::nullopt);
}

TEST_F(ScreenCapture, AWaylandSessionUsesNoProgramThatSeesOnlyX11)
{
    // maim would exit with an error there, or capture a black screen.
    program("maim", "exit 0");
    program("scrot", "exit 0");
    program("import", "exit 0");
    // The last argument says that the session is Wayland. Without it, the test above gets maim
    // from such a folder.
    EXPECT_EQ(Capture::firstInstalledProgram(Capture::knownCapturePrograms(), bin.path().string(), true), nullptr);
    program("slurp", "exit 0");
    program("grim", "exit 0");
    auto provider = Capture::firstInstalledProgram(Capture::knownCapturePrograms(), bin.path().string(), true);
    ASSERT_NE(provider, nullptr);
    EXPECT_EQ(provider->name(), "grim");
}

TEST_F(ScreenCapture, OutcomesOfAProgram)
{
    program("maim", "cp '" + kPng + "' \"$2\"");
    // One provider serves the three scripts that follow. Exit 1 counts as cancelled, while exit 0
    // with a file that is no image counts as failed.
    auto provider = Capture::firstInstalledProgram({{"maim", {"-s", "{file}"}, std::nullopt}}, bin.path().string());
    ASSERT_NE(provider, nullptr);
    auto taken = Capture::captureArea(provider.get(), out.path());
    EXPECT_EQ(taken.outcome, CaptureOutcome::taken);
    EXPECT_EQ(taken.bytes, test::readFile(kPng));
    program("maim", "exit 1");
    EXPECT_EQ(Capture::captureArea(provider.get(), out.path()).outcome, CaptureOutcome::cancelled);
    program("maim", "echo no picture > \"$2\"");
    EXPECT_EQ(Capture::captureArea(provider.get(), out.path()).outcome, CaptureOutcome::failed);
    EXPECT_EQ(Capture::captureArea(nullptr, out.path()).outcome, CaptureOutcome::unavailable);
    EXPECT_TRUE(leftovers().empty());
}

} // namespace
} // namespace tavrix
