#include <gtest/gtest.h>

#include "platform/XdgAutostart.h"
#include "tests/support/TestSupport.h"

namespace tavrix {
namespace {

using test::TempDir;

// The entry names the program twice: TryExec (the desktop skips the entry once the program is
// gone) and Exec (with --background).
TEST(XdgAutostartTest, TheEntryTriesTheProgramBeforeStartingIt)
{
    struct Case
    {
        const char* program;
        const char* tryExec;
        const char* exec;
    };
    const Case cases[] = {
        {"/usr/bin/tavrix", "TryExec=/usr/bin/tavrix\n", "Exec=/usr/bin/tavrix --background\n"},
        {"/opt/塔维 备忘/tavrix", "TryExec=/opt/塔维 备忘/tavrix\n", "Exec=\"/opt/塔维 备忘/tavrix\" --background\n"},
        // A backslash: escaped once for a string value, and first for the quoting too in Exec.
        {"/opt/a\\b/tavrix", "TryExec=/opt/a\\\\b/tavrix\n", "Exec=\"/opt/a\\\\\\\\b/tavrix\" --background\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.program);
        const std::string entry = XdgAutostart(c.program).entry();
        EXPECT_NE(entry.find(std::string("\n") + c.tryExec), std::string::npos) << entry;
        EXPECT_NE(entry.find(std::string("\n") + c.exec), std::string::npos) << entry;
    }
}

// A program in a CMake build tree (its folder, or one of the two above, holds CMakeCache.txt) is
// told from an installed one.
TEST(XdgAutostartTest, AProgramInABuildTreeIsToldFromAnInstalledOne)
{
    struct Case
    {
        const char* cache; // where CMakeCache.txt lies, or nothing
        const char* program;
        bool buildTree;
    };
    const Case cases[] = {
        {"build/CMakeCache.txt", "build/app/tavrix", true},
        {"build/CMakeCache.txt", "build/tavrix", true},
        {"build/CMakeCache.txt", "build/out/app/tavrix", true},
        {nullptr, "usr/bin/tavrix", false},
        {"CMakeCache.txt", "home/user/.local/bin/tavrix", false}, // a stray cache far above
        {"src/build/CMakeCache.txt", "usr/bin/tavrix", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.program);
        TempDir root;
        const auto put = [&](const std::filesystem::path& file, const std::string& text) {
            std::filesystem::create_directories(file.parent_path());
            test::writeFile(file, text);
        };
        if (c.cache) {
            put(root.path() / c.cache, "CMAKE_PROJECT_NAME:STATIC=Tavrix\n");
        }
        put(root.path() / c.program, "#!/bin/sh\n");
        EXPECT_EQ(XdgAutostart::runsFromBuildTree(root.path() / c.program), c.buildTree);
    }
}

} // namespace
} // namespace tavrix
