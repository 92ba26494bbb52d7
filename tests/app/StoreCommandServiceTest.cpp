#include <QThread>

#include <gtest/gtest.h>

#include "app/shell/StoreCommandService.h"
#include "core/interchange/ICalendar.h"
#include "tests/app/AppTestSupport.h"

namespace tavrix {
namespace {

struct Answer
{
    bool given = false;
    bool onGuiThread = false;
    int status = -1;
    std::string out;
};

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
            items[i].id = Uuid::random();
            items[i].title = "周会 " + std::to_string(i);
            items[i].createdAt = fixture.clock.now();
        }
        ics = ICalendar::exportReminders(items, fixture.clock.now(), *Calendar::inZone("Asia/Shanghai"), 9);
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
    QThreadPool::globalInstance()->waitForDone();
    test::AppFixture::settle();
    EXPECT_FALSE(answer.given);
    EXPECT_TRUE(fixture.store().reminders().empty());
}

} // namespace
} // namespace tavrix
