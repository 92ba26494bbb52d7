/*
 * Checks that work given to AfterFirstPaint is held back until a watched window paints, open() is
 * called or the longest wait runs out. The first test sends a real reminders file through a pool
 * read and the store, and compares the moment of loading with the window's first paint. The second
 * drives the gate directly with numbered callbacks, so both order and timing show in one vector.
 */
#include <QApplication>
#include <QPaintEvent>
#include <QTest>
#include <QThreadPool>
#include <QWidget>

#include <gtest/gtest.h>

#include "app/state/AfterFirstPaint.h"
#include "app/state/RemindersLoad.h"
#include "core/model/StoredForm.h"
#include "tests/platform/QtTestApplication.h"
#include "tests/support/TestSupport.h"

namespace tavrix {
namespace {

struct PaintedWindow final : QWidget
{
    bool painted = false;
    void paintEvent(QPaintEvent* event) override
    {
        painted = true;
        QWidget::paintEvent(event);
    }
};

// A short list read before the window's first frame waits for it: the window shows first, then
// the list fills.
TEST(AfterFirstPaint, ReadRemindersAreHandedOverOnlyAfterTheWindowsFirstFrame)
{
    test::ensureQtApplication<QApplication>();
    test::TempDir temp;
    ReminderItem item;
    item.id = Uuid::random();
    item.title = "交房租";
    item.createdAt = test::at("2025-03-05T06:30:00Z");
    std::filesystem::create_directories(temp.path() / "Tavrix");
    test::writeFile(temp.path() / "Tavrix" / "reminders.json", encodeReminders({item}));
    ReminderStoreServices services;
    services.loadRemindersLater = true;
    ReminderStore store(temp.path() / "Tavrix", services);

    PaintedWindow window;
    AfterFirstPaint afterPaint;
    afterPaint.watch(&window);
    bool paintedFirst = false;
    // Copies the flag at the moment the list loads; reading window.painted after the wait could
    // not tell which came first.
    store.whenRemindersLoaded([&] { paintedFirst = window.painted; });
    QObject context;
    QThreadPool pool;
    loadRemindersInBackground(store, &context, pool, &afterPaint);
    // With the read finished and its result delivered below, a store that is still not loaded can
    // only be waiting for the frame, not for the disk.
    pool.waitForDone();
    QCoreApplication::processEvents(); // the read list arrives
    EXPECT_FALSE(store.remindersLoaded());

    window.show();
    EXPECT_TRUE(QTest::qWaitFor([&] { return store.remindersLoaded(); }, 5000));
    EXPECT_TRUE(paintedFirst);
    ASSERT_EQ(store.reminders().size(), 1u);
    EXPECT_EQ(store.reminders().front().title, "交房租");
}

TEST(AfterFirstPaint, RunsInOrderAtOnceWhenOpenAndAtTheLatestAfterTheLongestWait)
{
    test::ensureQtApplication<QApplication>();
    std::vector<int> ran;
    {
        // A start in the tray: no frame to wait for.
        AfterFirstPaint afterPaint;
        afterPaint.run([&] { ran.push_back(1); });
        afterPaint.run([&] { ran.push_back(2); });
        EXPECT_TRUE(ran.empty());
        afterPaint.open();
        afterPaint.run([&] { ran.push_back(3); });
        // No events are processed since open(), so 1 and 2 must have run inside it and 3 inside
        // its own run() call.
        EXPECT_EQ(ran, (std::vector<int>{1, 2, 3}));
    }
    {
        // A window asked to show that never paints (minimised, on another desktop).
        ran.clear();
        QWidget hidden;
        AfterFirstPaint afterPaint;
        afterPaint.watch(&hidden);
        afterPaint.run([&] { ran.push_back(1); });
        // Five times the limit is slack for a slow machine; the wait ends as soon as the gate
        // opens.
        EXPECT_TRUE(QTest::qWaitFor([&] { return afterPaint.isOpen(); }, 5 * AfterFirstPaint::kLongestWait));
        EXPECT_EQ(ran, std::vector<int>{1});
    }
}

} // namespace
} // namespace tavrix
