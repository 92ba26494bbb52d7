/*
 * Checks on real files that an atomic write either replaces the target whole or leaves it as it
 * was, and how bounded reads and setting a bad file aside behave. Tests work in a TempDir of their
 * own and look at the disk afterwards: the bytes, the mode bits and the directory listing, which
 * would show a leftover temporary file. Failures are forced by a directory in the target's place,
 * a parent that does not exist and a producer that returns an error.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "core/files/AtomicFile.h"
#include "tests/support/TestSupport.h"

namespace tavrix::files {
namespace {

using test::listDirectory;
using test::readFile;
using test::TempDir;

TEST(AtomicFileTest, ReplacesWholeAndLeavesNoTemporaryFile)
{
    TempDir dir;
    const auto path = dir.path() / "reminders.json";
    ASSERT_TRUE(writeFileAtomically(path, "first"));
    ASSERT_TRUE(writeFileAtomically(path, "second, longer"));
    EXPECT_EQ(readFile(path), "second, longer");
    EXPECT_EQ(listDirectory(dir.path()), std::vector<std::string>{"reminders.json"});

    ::chmod(path.c_str(), 0640);
    ASSERT_TRUE(writeFileAtomically(path, "third"));
    struct stat st
    {};
    ::stat(path.c_str(), &st);
    EXPECT_EQ(st.st_mode & 0777, 0640u); // an existing file keeps its mode

    const auto secret = dir.path() / "credentials";
    // With no umask the mode can only come from the options: a file made with 0666 would show as
    // 0666, where a umask of 077 would have hidden the mistake. The umask belongs to the whole
    // process, so it is put back afterwards.
    const mode_t old = ::umask(0);
    ASSERT_TRUE(writeFileAtomically(secret, "k", {0600, true}));
    ::umask(old);
    ::stat(secret.c_str(), &st);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST(AtomicFileTest, FailedWriteKeepsTheOldFileAndCleansUp)
{
    TempDir dir;
    const auto path = dir.path() / "settings.json";
    ASSERT_TRUE(writeFileAtomically(path, "old"));
    // A directory in the way of the rename.
    const auto blocked = dir.path() / "blocked";
    std::filesystem::create_directory(blocked);
    // With something in it the directory cannot be removed by a plain rmdir either, so nothing can
    // clear the way for the file.
    std::filesystem::create_directory(blocked / "inner");
    EXPECT_FALSE(writeFileAtomically(blocked, "new"));
    EXPECT_FALSE(writeFileAtomically(dir.path() / "missing" / "x.json", "new"));
    EXPECT_EQ(readFile(path), "old");
    EXPECT_EQ(listDirectory(dir.path()), (std::vector<std::string>{"blocked", "settings.json"}));
}

// Made while written: the pieces make the file; a producer that fails leaves the old one.
TEST(AtomicFileTest, BytesMadeWhileWrittenReplaceWholeOrNotAtAll)
{
    TempDir dir;
    const auto path = dir.path() / "reminders.json";
    ASSERT_TRUE(writeFileAtomically(path, "old"));
    // The inner lambda takes fail by value, because it outlives the call that made it. The failing
    // producer returns its error only after both pieces were accepted, so the write is given up
    // with its content complete.
    const auto pieces = [](bool fail) {
        return [fail](const std::function<bool(std::string_view)>& sink) -> Result<void> {
            if (!sink("[1,") || !sink("2]")) {
                return tl::make_unexpected(Error::io("write"));
            }
            if (fail) {
                return tl::make_unexpected(Error::invalidArgument("refused"));
            }
            return {};
        };
    };
    const auto failed = writeFileAtomically(path, pieces(true));
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().message, "refused");
    EXPECT_EQ(readFile(path), "old");
    EXPECT_EQ(listDirectory(dir.path()), std::vector<std::string>{"reminders.json"});
    ASSERT_TRUE(writeFileAtomically(path, pieces(false)));
    EXPECT_EQ(readFile(path), "[1,2]");
    EXPECT_EQ(listDirectory(dir.path()), std::vector<std::string>{"reminders.json"});
}

TEST(AtomicFileTest, ReadsRegularFilesOnlyAndWithinTheLimit)
{
    TempDir dir;
    const auto path = dir.path() / "a.json";
    test::writeFile(path, std::string(1000, 'x'));
    // The limit is inclusive: 1000 bytes pass a limit of 1000 and are too large for 999.
    EXPECT_EQ(readWholeFile(path, 1000).value().size(), 1000u);
    EXPECT_EQ(readWholeFile(path, 999).error().kind, ReadError::Kind::tooLarge);
    EXPECT_EQ(readWholeFile(dir.path() / "none.json", 10).error().kind, ReadError::Kind::missing);
    EXPECT_EQ(readWholeFile(dir.path(), 10).error().kind, ReadError::Kind::unreadable);

    const auto fifo = dir.path() / "fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_EQ(readWholeFile(fifo, 10).error().kind, ReadError::Kind::unreadable); // and it does not block
}

TEST(AtomicFileTest, PreserveAsideUsesTheUtcStampAndNeverOverwrites)
{
    TempDir dir;
    const auto path = dir.path() / "reminders.json";
    test::writeFile(path, "{broken");
    const Instant t = test::at("2025-03-05T06:30:09Z");
    const auto first = preserveAside(path, t);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->filename(), "reminders.json.unreadable-20250305T063009Z");
    ASSERT_TRUE(writeFileAtomically(path, "{broken again")); // replaced, as the store does
    // Same path and same instant, so the stamped name is taken and the second copy gets -2.
    const auto second = preserveAside(path, t);
    ASSERT_TRUE(second);
    EXPECT_EQ(second->filename(), "reminders.json.unreadable-20250305T063009Z-2");
    EXPECT_EQ(readFile(*first), "{broken");
    EXPECT_EQ(readFile(*second), "{broken again");
    EXPECT_FALSE(preserveAside(dir.path() / "none.json", t));
}

} // namespace
} // namespace tavrix::files
