/*
 * Sends commands to StoreCommandService on a store in a temporary fixture and checks when, on
 * which thread and with what text each is answered. An Answer starts out empty and replyInto
 * builds the callbacks that fill it, so a test can first assert that nothing has arrived, then let
 * the pool and the event loop go on and look again. The import tests share one generated calendar,
 * while the loading test decides itself when the store has its reminders, by calling
 * finishLoading.
 */
#include <QThread>

#include <gtest/gtest.h>

#include "app/shell/StoreCommandService.h"
#include "core/interchange/ICalendar.h"
#include "core/model/StoredForm.h"
#include "tests/app/AppTestSupport.h"

namespace tavrix {
namespace {

// A refusal sets only `given` and `out`, so `status` still being -1 tells it from an answered
// command.
struct Answer
{
    bool given = false;
    bool onGuiThread = false;
    int status = -1;
    std::string out;
};

// The callbacks hold a reference, so the Answer has to outlive every reply that could still come.
ApplicationService::Handlers::Reply replyInto(Answer& answer)
{
    return {[&answer](int status, const QString& out, const QString&) {
                answer.given = true;
                answer.onGuiThread = QThread::currentThread() == QCoreApplication::instance()->thread();
                answer.status = status;
                answer.out = out.toStdString();
            },
            [&answer](const QString&, const QString& message) {
                answer.given = true;
                answer.out = message.toStdString();
            }};
}

class ForwardedImport : public ::testing::Test
{
  protected:
    ForwardedImport()
    {
        std::vector<ReminderItem> items(2000);
        for (std::size_t i = 0; i < items.size(); ++i) {
            // Each entry gets its own id and title, because the import skips repeats and the test
            // expects 0 skipped.
            items[i].id = Uuid::random();
            items[i].title = "周会 " + std::to_string(i);
            items[i].createdAt = fixture.clock.now();
        }
        ics = ICalendar::exportReminders(items, fixture.clock.now(), *Calendar::inZone("Asia/Shanghai"), 9);
        // The calendar travels as bytes in `input`; no calendar.ics is ever written by these
        // tests.
        options = {{QStringLiteral("dataDirectory"), QString::fromStdString(fixture.store().dataDirectory().string())},
                   {QStringLiteral("input"), QByteArray::fromStdString(ics)}};
    }

    test::AppFixture fixture;
    CommandClock clock;
    std::string ics;
    QVariantMap options;
};

// The window stays responsive: the file is read on the pool, and only its entries are added on the
// GUI thread, which answers from there.
TEST_F(ForwardedImport, IsReadOffTheGuiThreadAndAddedOnIt)
{
    StoreCommandService service(fixture.store(), nullptr, clock);
    Answer answer;
    service.run(QStringLiteral("import"), {QStringLiteral("calendar.ics")}, options, replyInto(answer));
    EXPECT_FALSE(answer.given);
    EXPECT_TRUE(fixture.store().reminders().empty()) << "read on the GUI thread";
    // qWaitFor turns the event loop, without which the GUI thread's half of the import could not
    // run.
    EXPECT_TRUE(QTest::qWaitFor([&] { return answer.given; }, 20000));
    EXPECT_TRUE(answer.onGuiThread);
    EXPECT_EQ(answer.status, 0);
    EXPECT_EQ(answer.out, "已导入 2000 条，跳过 0 条（已有或重复）\n");
    EXPECT_EQ(fixture.store().reminders().size(), 2000u);
}

TEST_F(ForwardedImport, ThatOutlivesTheServiceDoesNothing)
{
    Answer answer;
    {
        StoreCommandService service(fixture.store(), nullptr, clock);
        service.run(QStringLiteral("import"), {QStringLiteral("calendar.ics")}, options, replyInto(answer));
    }
    // The pool is drained first, so whatever the read posts is already queued when settle runs.
    QThreadPool::globalInstance()->waitForDone();
    test::AppFixture::settle();
    EXPECT_FALSE(answer.given);
    EXPECT_TRUE(fixture.store().reminders().empty());
}

// Forwarded while the app still reads its reminders: the commands wait for them and then run in
// the order given, on the whole list; the file keeps every reminder.
TEST(ForwardedCommand, WhileTheRemindersAreReadWaitsForThem)
{
    test::AppFixture fixture;
    ReminderItem rent;
    rent.id = Uuid::random();
    rent.title = "交房租";
    rent.createdAt = fixture.clock.now();
    const auto dir = fixture.temp.path() / "Tavrix";
    std::filesystem::create_directories(dir);
    // The file and the flag below are in place before the first call of store().
    test::writeFile(dir / "reminders.json", encodeReminders({rent}));
    fixture.storeServices.loadRemindersLater = true;
    ReminderStore& store = fixture.store();
    CommandClock clock;
    StoreCommandService service(store, nullptr, clock);
    const QVariantMap options{{QStringLiteral("dataDirectory"), QString::fromStdString(dir.string())}};
    Answer done;
    Answer added;
    service.run(QStringLiteral("done"), {QString::fromStdString(rent.id.toString())}, options, replyInto(done));
    service.run(QStringLiteral("add"), {QStringLiteral("买牛奶")}, options, replyInto(added));
    test::AppFixture::settle();
    EXPECT_FALSE(done.given);
    EXPECT_FALSE(added.given);
    EXPECT_TRUE(store.reminders().empty());

    // Both answers are asserted with no event loop turn in between, so the waiting commands have
    // to run within finishLoading.
    store.finishLoading(ReminderStore::readReminders(store.remindersPath()));
    ASSERT_TRUE(done.given);
    EXPECT_EQ(done.status, 0);
    EXPECT_EQ(done.out, "已完成：交房租\n");
    ASSERT_TRUE(added.given);
    EXPECT_EQ(added.status, 0);
    const auto stored = decodeReminders(test::readFile(dir / "reminders.json"));
    ASSERT_TRUE(stored);
    ASSERT_EQ(stored->size(), 2u);
    EXPECT_EQ(stored->at(0).title, "买牛奶");
    EXPECT_TRUE(stored->at(1).isCompleted);
}

} // namespace
} // namespace tavrix
