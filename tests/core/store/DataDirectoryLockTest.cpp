/*
 * Exercises the data directory lock on real files in a temporary directory: who is refused at
 * once, who waits, what taking the lock cleans up, and how the record of a dead process is read. A
 * lock lasts as long as the object that acquire returns, so the tests end one by scope, by
 * resetting an optional or by dropping a temporary. Steady clock readings tell a quick answer from
 * one that used up its patience.
 */
#include <chrono>
#include <future>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include <gtest/gtest.h>

#include "core/store/DataDirectoryLock.h"
#include "tests/support/TestSupport.h"

namespace tavrix {
namespace {

using namespace std::chrono_literals;
using Holder = DataDirectoryLock::Holder;

TEST(DataDirectoryLock, ACommandGivesWayToTheAppAtOnceAndWaitsForAnotherCommand)
{
    test::TempDir dir;
    {
        auto app = DataDirectoryLock::acquire(dir.path(), Holder::app);
        ASSERT_TRUE(app);
        const auto started = std::chrono::steady_clock::now();
        const auto refused = DataDirectoryLock::acquire(dir.path(), Holder::cli, 5s);
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error().kind, Error::Kind::unavailable);
        EXPECT_EQ(refused.error().message, DataDirectoryLock::kBusyMessage);
        EXPECT_LT(std::chrono::steady_clock::now() - started, 2s); // not the whole patience
        const auto holder = DataDirectoryLock::currentHolder(dir.path());
        ASSERT_TRUE(holder);
        EXPECT_EQ(holder->holder, Holder::app);
        EXPECT_EQ(holder->pid, static_cast<long>(::getpid()));
    }
    EXPECT_FALSE(DataDirectoryLock::currentHolder(dir.path())); // released: no record left

    auto first = DataDirectoryLock::acquire(dir.path(), Holder::cli);
    ASSERT_TRUE(first);
    // Moved into an optional so that reset() can release the lock in the middle of the test.
    std::optional<DataDirectoryLock> command(std::move(*first));
    const auto timedOut = DataDirectoryLock::acquire(dir.path(), Holder::cli, 100ms);
    ASSERT_FALSE(timedOut);
    EXPECT_EQ(timedOut.error().kind, Error::Kind::timedOut);
    EXPECT_EQ(DataDirectoryLock::currentHolder(dir.path())->holder, Holder::cli);

    // The waiter has 5s and the holder lets go after about 150ms, so get() yields a lock and not a
    // timeout.
    auto waiter =
        std::async(std::launch::async, [&] { return DataDirectoryLock::acquire(dir.path(), Holder::cli, 5s); });
    std::this_thread::sleep_for(150ms);
    command.reset();
    const auto taken = waiter.get();
    EXPECT_TRUE(taken);
}

TEST(DataDirectoryLock, TakingTheLockRemovesTheTemporaryFilesOfKilledWriters)
{
    test::TempDir dir;
    for (const char* name : {".reminders.json.tmp-0A1B", ".settings.json.tmp-2C3D", ".credentials.tmp-4E"}) {
        test::writeFile(dir.path() / name, std::string(1000, 'x'));
    }
    // It has the same .tmp- shape, so the cleanup must go by the name in front and not by the
    // suffix.
    test::writeFile(dir.path() / ".notes.md.tmp-1", "not ours");
    ASSERT_TRUE(DataDirectoryLock::acquire(dir.path(), Holder::cli));
    EXPECT_EQ(test::listDirectory(dir.path()), (std::vector<std::string>{".lock", ".notes.md.tmp-1"}));
}

TEST(DataDirectoryLock, ARecordLeftByADeadProcessIsIgnored)
{
    test::TempDir dir;
    const pid_t child = ::fork();
    // _exit skips the exit handlers and stream buffers that the child inherited from the test
    // process.
    if (child == 0) {
        ::_exit(0);
    }
    ::waitpid(child, nullptr, 0);
    test::writeFile(dir.path() / ".lock", "app " + std::to_string(child) + "\n");
    EXPECT_FALSE(DataDirectoryLock::currentHolder(dir.path()));
    const auto started = std::chrono::steady_clock::now();
    EXPECT_TRUE(DataDirectoryLock::acquire(dir.path(), Holder::cli, 5s));
    EXPECT_LT(std::chrono::steady_clock::now() - started, 1s);
}

} // namespace
} // namespace tavrix
