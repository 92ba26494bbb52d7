#include <future>
#include <optional>

#include <QThreadPool>

#include <gtest/gtest.h>

#include "app/state/AbandonRunningWork.h"

namespace tavrix {
namespace {

using namespace std::chrono_literals;

// What the guard did at the end: the exit code it ended the process with, or nothing.
struct Ending
{
    std::optional<int> code;
    AbandonRunningWork::End end()
    {
        return [this](int c) { code = c; };
    }
};

TEST(AbandonRunningWork, EndsAtOnceWhileWorkIsStillRunningAndWaitsForNothingOtherwise)
{
    QThreadPool idle;
    QThreadPool finished;
    std::promise<void> ran;
    finished.start([&ran] { ran.set_value(); });
    ran.get_future().wait();
    {
        Ending ending;
        {
            AbandonRunningWork guard({&idle, &finished}, 10s, ending.end()); // done well within it
            guard.exitCode = 3;
        }
        EXPECT_EQ(ending.code, std::nullopt); // nothing left running: the process ends the usual way
    }

    QThreadPool busy;
    std::promise<void> started;
    std::promise<void> release;
    busy.start([&started, gate = release.get_future().share()] {
        started.set_value();
        gate.wait(); // a provider that does not answer
    });
    started.get_future().wait();
    Ending ending;
    {
        AbandonRunningWork guard({&idle, &busy}, 0ms, ending.end());
        guard.exitCode = 3;
    }
    EXPECT_EQ(ending.code, 3);
    release.set_value();
    busy.waitForDone();
}

} // namespace
} // namespace tavrix
