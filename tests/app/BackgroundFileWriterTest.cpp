/*
 * Holds the writer's thread inside a first job while four more are queued, then checks which jobs
 * ran and which outcomes came back to this thread. The promise `started` and the shared future
 * `gate` keep the two threads in step.
 */
#include <future>

#include <QCoreApplication>
#include <QTest>

#include <gtest/gtest.h>

#include "app/state/BackgroundFileWriter.h"
#include "tests/platform/QtTestApplication.h"

namespace tavrix {
namespace {

TEST(BackgroundFileWriter, TheNewestStateOfAFileReplacesQueuedOnesInOrder)
{
    test::ensureQtApplication<QCoreApplication>();
    BackgroundFileWriter writer;
    std::promise<void> release;
    std::shared_future<void> gate = release.get_future().share();
    std::promise<void> started;
    std::vector<std::string> ran;  // on the writer's thread, in order
    std::vector<std::string> done; // on this thread
    const auto job = [&](std::string name, bool wait = false) {
        // The first letter is the key, so "a2" and "a3" compete for one place while "b1" has
        // another. `gate` is copied into the job; `started` is borrowed, and set by the waiting
        // job alone because a promise can be set once.
        writer.submit(
            name.substr(0, 1),
            [&ran, &started, gate, name, wait] {
                return DataFileWriter::Work([&ran, &started, gate, name, wait]() -> Result<void> {
                    if (wait) {
                        started.set_value();
                        gate.wait();
                    }
                    ran.push_back(name);
                    if (name == "b2") {
                        return tl::make_unexpected(Error::io("full", ENOSPC));
                    }
                    return {};
                });
            },
            [&done, name](const Result<void>& r) { done.push_back(name + (r ? "" : "!")); });
    };
    job("a1", true);                   // holds the thread while the others queue
    QCoreApplication::processEvents(); // hands it to the thread
    started.get_future().wait();
    job("a2");
    job("b1");
    job("a3");
    job("b2");
    release.set_value();
    writer.flush();
    // While a1 ran, a3 took the place of a2 and b2 that of b1. The replaced jobs neither run nor
    // report an outcome.
    EXPECT_EQ(ran, (std::vector<std::string>{"a1", "a3", "b2"}));
    EXPECT_EQ(done, (std::vector<std::string>{"a1", "a3", "b2!"}));

    // Outcomes also come back through the event loop.
    job("c1");
    EXPECT_TRUE(QTest::qWaitFor([&] { return done.size() >= 4; }, 5000));
    EXPECT_EQ(done.back(), "c1");
}

} // namespace
} // namespace tavrix
