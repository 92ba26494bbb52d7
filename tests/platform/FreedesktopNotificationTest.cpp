#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QElapsedTimer>
#include <QObject>
#include <QVariantMap>

#include <gtest/gtest.h>

#include "core/model/StoredForm.h"
#include "core/notifications/NotificationManager.h"
#include "core/store/ReminderStore.h"
#include "platform/FreedesktopNotificationCenter.h"
#include "tests/platform/QtTestApplication.h"
#include "tests/support/TestSupport.h"

namespace tavrix {
namespace {

using namespace std::chrono_literals;
using test::at;

// A notification server of our own on the private session bus (tests/platform/with-session-bus.sh):
// it records every call and answers with increasing ids.
class FakeNotificationServer : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")

  public:
    struct Call
    {
        QString appName;
        uint replacesId;
        QString icon;
        QString summary;
        QString body;
        QStringList actions;
        QVariantMap hints;
        int timeout;
    };

    explicit FakeNotificationServer(QDBusConnection bus)
        : m_bus(std::move(bus))
    {
        m_bus.registerObject(QStringLiteral("/org/freedesktop/Notifications"), this, QDBusConnection::ExportAllSlots);
        registered = m_bus.registerService(QStringLiteral("org.freedesktop.Notifications"));
    }

    ~FakeNotificationServer() override
    {
        m_bus.unregisterService(QStringLiteral("org.freedesktop.Notifications"));
        m_bus.unregisterObject(QStringLiteral("/org/freedesktop/Notifications"));
    }

    void invoke(uint id, const QString& action)
    {
        QDBusMessage signal = QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/Notifications"),
                                                         QStringLiteral("org.freedesktop.Notifications"),
                                                         QStringLiteral("ActionInvoked"));
        signal << id << action;
        m_bus.send(signal);
    }

    bool registered = false;
    std::vector<Call> calls;
    std::vector<uint> closed;

  public slots:
    uint Notify(const QString& appName,
                uint replacesId,
                const QString& icon,
                const QString& summary,
                const QString& body,
                const QStringList& actions,
                const QVariantMap& hints,
                int timeout)
    {
        calls.push_back({appName, replacesId, icon, summary, body, actions, hints, timeout});
        return static_cast<uint>(100 + calls.size());
    }
    void CloseNotification(uint id)
    {
        closed.push_back(id);
    }
    QStringList GetCapabilities()
    {
        return {QStringLiteral("actions"), QStringLiteral("body"), QStringLiteral("sound")};
    }

  private:
    QDBusConnection m_bus;
};

// Lets queued D-Bus traffic (replies, signals) be handled for a moment.
void settle()
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < 150) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
}

bool spinUntil(const std::function<bool()>& done)
{
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < 5000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return done();
}

class FreedesktopNotificationTest : public ::testing::Test
{
  protected:
    static void SetUpTestSuite()
    {
        test::ensureQtApplication<QCoreApplication>();
    }

    void SetUp() override
    {
        if (!std::getenv("TAVRIX_PRIVATE_BUS") || !QDBusConnection::sessionBus().isConnected()) {
            GTEST_SKIP() << "needs a private session bus (tests/platform/with-session-bus.sh)";
        }
    }
};

TEST_F(FreedesktopNotificationTest, UnavailableWithoutAServer)
{
    FreedesktopNotificationCenter center(QDBusConnection::sessionBus(), SystemClock::shared());
    EXPECT_FALSE(center.isAvailable());
    test::FixedClock c(at("2025-03-05T00:00:00Z"));
    NotificationManager manager(center, c);
    EXPECT_EQ(manager.sendTestNotification().error().code, 1);
}

TEST_F(FreedesktopNotificationTest, NotifyArgumentsAndActionsReachTheStoreAndTheFile)
{
    QDBusConnection serverBus =
        QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("fake-server"));
    FakeNotificationServer server(serverBus);
    ASSERT_TRUE(server.registered);

    test::FixedClock now(at("2025-03-05T02:00:00Z"));
    test::TempDir dir;
    FreedesktopNotificationCenter center(QDBusConnection::sessionBus(), now);
    ASSERT_TRUE(center.isAvailable());
    NotificationManager manager(center, now, [] { return *Calendar::inZone("Asia/Shanghai"); });
    ReminderStoreServices services;
    services.clock = &now;
    services.notifier = &manager;
    ReminderStore store(dir.path(), services);

    ReminderItem item;
    item.id = Uuid::random();
    item.title = "交周报";
    item.notes = "发给老板";
    item.dueDate = now.now() + 10min;
    item.hasTime = true;
    item.createdAt = now.now();
    item.category = "工作";
    const ReminderItem stored = store.add(item);
    EXPECT_EQ(center.pendingCount(), 1u);

    center.checkDue(); // not yet
    EXPECT_TRUE(server.calls.empty());
    now.advance(10min);
    center.checkDue();
    ASSERT_TRUE(spinUntil([&] { return server.calls.size() == 1; }));
    const auto& call = server.calls[0];
    EXPECT_EQ(call.appName, QStringLiteral("塔维备忘"));
    EXPECT_EQ(call.replacesId, 0u);
    EXPECT_EQ(call.summary, QStringLiteral("交周报"));
    EXPECT_EQ(call.body, QStringLiteral("发给老板"));
    EXPECT_EQ(call.actions,
              (QStringList{QStringLiteral("COMPLETE_REMINDER"),
                           QStringLiteral("标为已完成"),
                           QStringLiteral("SNOOZE_15M"),
                           QStringLiteral("推迟 15 分钟"),
                           QStringLiteral("SNOOZE_60M"),
                           QStringLiteral("推迟 1 小时")}));
    EXPECT_EQ(call.hints.value(QStringLiteral("sound-name")).toString(), QStringLiteral("message-new-instant"));
    EXPECT_EQ(call.hints.value(QStringLiteral("desktop-entry")).toString(), QStringLiteral("app.tavrix.Tavrix"));
    EXPECT_EQ(call.timeout, -1);
    EXPECT_EQ(center.pendingCount(), 0u);

    settle(); // the Notify reply (the id) arrives

    // Another program on the bus cannot act on reminders by faking the server's signal.
    QDBusConnection impostor = QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("impostor"));
    QDBusMessage fake = QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/Notifications"),
                                                   QStringLiteral("org.freedesktop.Notifications"),
                                                   QStringLiteral("ActionInvoked"));
    fake << uint(101) << QStringLiteral("COMPLETE_REMINDER");
    impostor.send(fake);
    settle();
    EXPECT_FALSE(store.reminders().front().isCompleted);
    QDBusConnection::disconnectFromBus(QStringLiteral("impostor"));

    // "推迟 15 分钟" from the notification: the store moves the reminder and saves it.
    server.invoke(101, QStringLiteral("SNOOZE_15M"));
    const auto savedDue = [&] {
        const auto items = decodeReminders(test::readFile(store.remindersPath()));
        return items && !items->empty() ? items->front().dueDate : std::nullopt;
    };
    ASSERT_TRUE(spinUntil([&] { return savedDue() == now.now() + 15min; }));
    EXPECT_EQ(center.pendingCount(), 1u); // rescheduled

    // Completing from a second delivery closes nothing pending and saves the completion.
    now.advance(15min);
    center.checkDue();
    ASSERT_TRUE(spinUntil([&] { return server.calls.size() == 2; }));
    settle();
    server.invoke(102, QStringLiteral("COMPLETE_REMINDER"));
    ASSERT_TRUE(spinUntil([&] {
        const auto items = decodeReminders(test::readFile(store.remindersPath()));
        return items && items->front().isCompleted;
    }));
    // Completing cancels: the delivered notification is closed.
    ASSERT_TRUE(spinUntil([&] { return server.closed.size() == 2; }));
    EXPECT_EQ(server.closed, (std::vector<uint>{101, 102}));
    EXPECT_EQ(stored.id, store.reminders().front().id);
}

// Woken after a night: what fell due while asleep is shown, a summary when there are more than
// three, whose default action opens 今天; the check is reported for the record.
TEST_F(FreedesktopNotificationTest, MissedWhileAsleepAreShownOnWakeNeverDropped)
{
    QDBusConnection serverBus =
        QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("fake-server-2"));
    FakeNotificationServer server(serverBus);
    ASSERT_TRUE(server.registered);
    test::FixedClock now(at("2025-03-05T02:00:00Z"));
    FreedesktopNotificationCenter center(QDBusConnection::sessionBus(), now);
    NotificationManager manager(center, now, [] { return *Calendar::inZone("Asia/Shanghai"); });
    manager.configure();
    std::vector<Instant> checks;
    int todayOpened = 0;
    manager.setCheckedHandler([&](Instant t) { checks.push_back(t); });
    manager.setShowTodayHandler([&] { ++todayOpened; });

    const auto remind = [&](const char* title, std::chrono::minutes in) {
        ReminderItem r;
        r.id = Uuid::random();
        r.title = title;
        r.dueDate = now.now() + in;
        r.hasTime = true;
        manager.schedule(r, 9, true);
    };
    remind("交房租", 10min);
    remind("提交周报", 20min);
    remind("给妈妈打电话", 30min);
    remind("取快递", 40min);
    now.advance(8h); // the laptop slept through all four
    center.checkDue();
    ASSERT_TRUE(spinUntil([&] { return server.calls.size() == 1; }));
    settle();
    ASSERT_EQ(server.calls.size(), 1u);
    EXPECT_EQ(server.calls[0].summary, QStringLiteral("有 4 条提醒已到期"));
    EXPECT_EQ(server.calls[0].body, QStringLiteral("交房租、提交周报、给妈妈打电话等，点击查看今天的提醒事项"));
    EXPECT_EQ(server.calls[0].actions, (QStringList{QStringLiteral("default"), QStringLiteral("查看今天")}));
    ASSERT_FALSE(checks.empty());
    EXPECT_EQ(checks.back(), now.now());
    server.invoke(101, QStringLiteral("default"));
    ASSERT_TRUE(spinUntil([&] { return todayOpened == 1; }));

    // Two missed (one of them an hour late, one of them a day): each on its own, with its actions.
    remind("半小时前", 1min);
    remind("一天前", 2min);
    now.advance(24h);
    center.checkDue();
    ASSERT_TRUE(spinUntil([&] { return server.calls.size() == 3; }));
    settle();
    EXPECT_EQ(server.calls[1].summary, QStringLiteral("半小时前"));
    EXPECT_EQ(server.calls[2].summary, QStringLiteral("一天前"));
    EXPECT_EQ(server.calls[1].actions.size(), 6);
    EXPECT_EQ(center.pendingCount(), 0u);
    EXPECT_EQ(todayOpened, 1);

    // On time (the timer woke within two minutes): sent by the centre itself, and recorded.
    remind("准时", 1min);
    now.advance(90s);
    center.checkDue();
    ASSERT_TRUE(spinUntil([&] { return server.calls.size() == 4; }));
    EXPECT_EQ(server.calls[3].summary, QStringLiteral("准时"));
    EXPECT_EQ(checks.back(), now.now());
}

} // namespace
} // namespace tavrix

#include "FreedesktopNotificationTest.moc"
