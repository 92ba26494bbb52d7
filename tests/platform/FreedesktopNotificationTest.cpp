#include <algorithm>
#include <mutex>
#include <random>
#include <set>
#include <sstream>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QElapsedTimer>
#include <QObject>
#include <QProcess>
#include <QThread>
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

// A notification server of our own on the private session bus (tests/platform/with-session-bus.sh),
// on a connection and a thread of its own, so that it answers also while the test's thread waits
// for it. It records every call, keeps what is on screen, answers with increasing ids, closes with
// NotificationClosed, and replaces a notification on screen when asked to (unless `replaces` is
// false, as some servers do). The user's clicks are invoke() and dismiss().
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
        uint id; // the answer
    };

    explicit FakeNotificationServer(const QString& connectionName, bool replaces = true)
        : m_replaces(replaces)
    {
        m_thread.start();
        moveToThread(&m_thread);
        m_bus = QDBusConnection::connectToBus(QDBusConnection::SessionBus, connectionName);
        m_bus.registerObject(QStringLiteral("/org/freedesktop/Notifications"), this, QDBusConnection::ExportAllSlots);
        registered = m_bus.registerService(QStringLiteral("org.freedesktop.Notifications"));
    }

    ~FakeNotificationServer() override
    {
        m_bus.unregisterService(QStringLiteral("org.freedesktop.Notifications"));
        m_bus.unregisterObject(QStringLiteral("/org/freedesktop/Notifications"));
        m_thread.quit();
        m_thread.wait();
        QDBusConnection::disconnectFromBus(m_bus.name());
    }

    void invoke(uint id, const QString& action)
    {
        QDBusMessage signal = QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/Notifications"),
                                                         QStringLiteral("org.freedesktop.Notifications"),
                                                         QStringLiteral("ActionInvoked"));
        signal << id << action;
        m_bus.send(signal);
    }
    // The user closes it.
    void dismiss(uint id)
    {
        std::lock_guard lock(m_mutex);
        m_onScreen.erase(id);
        closed(id, 2);
    }

    std::vector<Call> calls() const
    {
        std::lock_guard lock(m_mutex);
        return m_calls;
    }
    std::vector<uint> closedIds() const
    {
        std::lock_guard lock(m_mutex);
        return m_closed;
    }
    std::set<uint> onScreen() const
    {
        std::lock_guard lock(m_mutex);
        return m_onScreen;
    }

    bool registered = false;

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
        std::lock_guard lock(m_mutex);
        const uint id = m_replaces && m_onScreen.contains(replacesId) ? replacesId : ++m_lastId;
        m_onScreen.insert(id);
        m_calls.push_back({appName, replacesId, icon, summary, body, actions, hints, timeout, id});
        return id;
    }
    void CloseNotification(uint id)
    {
        std::lock_guard lock(m_mutex);
        m_closed.push_back(id);
        if (m_onScreen.erase(id)) {
            closed(id, 3);
        }
    }
    QStringList GetCapabilities()
    {
        return {QStringLiteral("actions"), QStringLiteral("body"), QStringLiteral("sound")};
    }

  private:
    void closed(uint id, uint reason)
    {
        QDBusMessage signal = QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/Notifications"),
                                                         QStringLiteral("org.freedesktop.Notifications"),
                                                         QStringLiteral("NotificationClosed"));
        signal << id << reason;
        m_bus.send(signal);
    }

    const bool m_replaces;
    QThread m_thread;
    QDBusConnection m_bus{QString()};
    mutable std::mutex m_mutex;
    std::vector<Call> m_calls;
    std::vector<uint> m_closed;
    std::set<uint> m_onScreen;
    uint m_lastId = 100;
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

// The method calls this process's session-bus connection makes while `work` runs, as the bus
// sees them (dbus-monitor).
std::vector<std::string> busCallsDuring(const std::function<void()>& work)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    QProcess monitor;
    monitor.start(QStringLiteral("dbus-monitor"),
                  {QStringLiteral("--session"),
                   QStringLiteral("--profile"),
                   QStringLiteral("type='method_call',sender='%1'").arg(bus.baseService())});
    if (!monitor.waitForStarted()) {
        ADD_FAILURE() << "dbus-monitor did not start";
        return {};
    }
    std::string seen;
    // A call of our own marks where the monitor stands.
    const auto mark = [&](const char* member) {
        for (int tries = 0; tries < 100; ++tries) {
            bus.call(QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"),
                                                    QStringLiteral("/org/freedesktop/DBus"),
                                                    QStringLiteral("org.freedesktop.DBus.Peer"),
                                                    QString::fromLatin1(member)));
            monitor.waitForReadyRead(50);
            seen += monitor.readAll().toStdString();
            if (seen.find(member) != std::string::npos) {
                return true;
            }
        }
        return false;
    };
    EXPECT_TRUE(mark("Ping"));
    seen.clear();
    work();
    EXPECT_TRUE(mark("GetMachineId"));
    monitor.kill();
    monitor.waitForFinished();
    std::vector<std::string> calls;
    std::istringstream lines(seen);
    for (std::string line; std::getline(lines, line);) {
        const std::string member = line.substr(line.rfind('\t') + 1);
        if (line.starts_with("mc\t") && member != "Ping" && member != "GetMachineId") { // not the marks
            calls.push_back(member);
        }
    }
    return calls;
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

    static ReminderItem reminder(const char* title, Instant due)
    {
        ReminderItem r;
        r.id = Uuid::random();
        r.title = title;
        r.dueDate = due;
        r.hasTime = true;
        r.createdAt = due - 1h;
        r.category = "工作";
        return r;
    }
};

// Whether the service is there is followed as its name changes owner.
TEST_F(FreedesktopNotificationTest, AvailabilityFollowsTheService)
{
    FreedesktopNotificationCenter center(QDBusConnection::sessionBus(), SystemClock::shared());
    std::vector<bool> changes;
    QObject::connect(
        &center, &FreedesktopNotificationCenter::availabilityChanged, [&](bool a) { changes.push_back(a); });
    EXPECT_FALSE(center.isAvailable());
    test::FixedClock c(at("2025-03-05T00:00:00Z"));
    NotificationManager manager(center, c);
    EXPECT_EQ(manager.sendTestNotification().error().code, 1);
    {
        FakeNotificationServer server(QStringLiteral("fake-server-coming"));
        ASSERT_TRUE(server.registered);
        EXPECT_TRUE(spinUntil([&] { return center.isAvailable(); }));
    }
    EXPECT_TRUE(spinUntil([&] { return !center.isAvailable(); }));
    EXPECT_EQ(changes, (std::vector<bool>{true, false}));
}

TEST_F(FreedesktopNotificationTest, NotifyArgumentsAndActionsReachTheStoreAndTheFile)
{
    FakeNotificationServer server(QStringLiteral("fake-server"));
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

    ReminderItem item = reminder("交周报", now.now() + 10min);
    item.notes = "发给老板";
    const ReminderItem stored = store.add(item);
    EXPECT_EQ(center.pendingCount(), 1u);

    center.checkDue(); // not yet
    EXPECT_TRUE(server.calls().empty());
    now.advance(10min);
    center.checkDue();
    ASSERT_TRUE(spinUntil([&] { return server.calls().size() == 1; }));
    const auto call = server.calls()[0];
    EXPECT_EQ(call.appName, QStringLiteral("塔维备忘"));
    EXPECT_EQ(call.replacesId, 0u);
    EXPECT_EQ(call.summary, QStringLiteral("交周报"));
    EXPECT_EQ(call.body, QStringLiteral("发给老板"));
    // "default" is a click on the notification itself.
    EXPECT_EQ(call.actions,
              (QStringList{QStringLiteral("default"),
                           QStringLiteral("查看"),
                           QStringLiteral("COMPLETE_REMINDER"),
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

    // "推迟 15 分钟" from the notification: the store moves the reminder and saves it, and the
    // notification leaves the screen.
    server.invoke(101, QStringLiteral("SNOOZE_15M"));
    const auto savedDue = [&] {
        const auto items = decodeReminders(test::readFile(store.remindersPath()));
        return items && !items->empty() ? items->front().dueDate : std::nullopt;
    };
    ASSERT_TRUE(spinUntil([&] { return savedDue() == now.now() + 15min; }));
    EXPECT_EQ(center.pendingCount(), 1u); // rescheduled
    ASSERT_TRUE(spinUntil([&] { return server.onScreen().empty(); }));
    EXPECT_EQ(server.closedIds(), std::vector<uint>{101});

    // Completing from the second delivery saves the completion and closes it.
    now.advance(15min);
    center.checkDue();
    ASSERT_TRUE(spinUntil([&] { return server.calls().size() == 2; }));
    settle();
    server.invoke(102, QStringLiteral("COMPLETE_REMINDER"));
    ASSERT_TRUE(spinUntil([&] {
        const auto items = decodeReminders(test::readFile(store.remindersPath()));
        return items && items->front().isCompleted;
    }));
    ASSERT_TRUE(spinUntil([&] { return server.closedIds().size() == 2; }));
    EXPECT_EQ(server.closedIds(), (std::vector<uint>{101, 102}));
    EXPECT_TRUE(server.onScreen().empty());
    EXPECT_EQ(stored.id, store.reminders().front().id);
}

// A reminder has at most one notification on screen: shown again, it replaces the one there
// (also when it is sent again before the server has answered the first); on a server that shows
// a new one instead, the old one is closed. Completed while it is being sent, it is closed as
// soon as its id is known. A click on it opens the reminder and leaves it on screen.
TEST_F(FreedesktopNotificationTest, OneNotificationPerReminder)
{
    for (const bool replaces : {true, false}) {
        SCOPED_TRACE(replaces ? "a server that replaces" : "a server that shows a new one");
        FakeNotificationServer server(QStringLiteral("fake-server-one"), replaces);
        ASSERT_TRUE(server.registered);
        test::FixedClock now(at("2025-03-05T02:00:00Z"));
        test::TempDir dir;
        FreedesktopNotificationCenter center(QDBusConnection::sessionBus(), now);
        NotificationManager manager(center, now, [] { return *Calendar::inZone("Asia/Shanghai"); });
        std::vector<Uuid> opened;
        manager.setShowReminderHandler([&](const Uuid& id) { opened.push_back(id); });
        ReminderStoreServices services;
        services.clock = &now;
        services.notifier = &manager;
        ReminderStore store(dir.path(), services);

        ReminderItem r = store.add(reminder("交房租", now.now() + 1min));
        now.advance(1min);
        center.checkDue();
        ASSERT_TRUE(spinUntil([&] { return server.calls().size() == 1; }));
        settle();
        const uint first = server.calls()[0].id;

        // Moved on in the editor while its notification is still up: at the new time it comes again.
        r.dueDate = now.now() + 5min;
        store.update(r);
        now.advance(5min);
        center.checkDue();
        ASSERT_TRUE(spinUntil([&] { return server.calls().size() == 2; }));
        settle();
        EXPECT_EQ(server.calls()[1].replacesId, first);
        EXPECT_EQ(server.onScreen().size(), 1u);

        // Twice before the first answer: the second waits for the id to replace.
        const uint second = server.calls()[1].id;
        r.dueDate = now.now() + 1min;
        store.update(r);
        now.advance(1min);
        center.checkDue();
        ReminderItem soon = r;
        soon.dueDate = now.now() + 1min;
        NotificationRequest again = *manager.requestFor(soon, 9);
        again.fireAt = now.now();
        ASSERT_TRUE(center.add(again));
        center.checkDue();
        ASSERT_TRUE(spinUntil([&] { return server.calls().size() == 4; }));
        settle();
        EXPECT_EQ(server.calls()[2].replacesId, second);
        EXPECT_EQ(server.calls()[3].replacesId, server.calls()[2].id);
        EXPECT_EQ(server.onScreen().size(), 1u);

        // A click on it opens the reminder; it stays.
        server.invoke(server.calls()[3].id, QStringLiteral("default"));
        ASSERT_TRUE(spinUntil([&] { return opened.size() == 1; }));
        EXPECT_EQ(opened[0], r.id);
        EXPECT_EQ(server.onScreen().size(), 1u);

        // Completed in the app right as it is sent again: closed once its id is known.
        const std::size_t closedBefore = server.closedIds().size();
        r.dueDate = now.now() + 1min;
        store.update(r);
        now.advance(1min);
        center.checkDue();
        store.toggleComplete(r.id);
        ASSERT_TRUE(spinUntil([&] { return server.onScreen().empty(); }));
        EXPECT_EQ(server.calls().size(), 5u);
        EXPECT_GT(server.closedIds().size(), closedBefore);
    }
}

// Woken after a night: what fell due while asleep is shown, a summary when there are more than
// three, whose default action opens 今天 and closes it; the check is reported for the record.
TEST_F(FreedesktopNotificationTest, MissedWhileAsleepAreShownOnWakeNeverDropped)
{
    FakeNotificationServer server(QStringLiteral("fake-server-2"));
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
        manager.schedule(reminder(title, now.now() + in), 9, true);
    };
    remind("交房租", 10min);
    remind("提交周报", 20min);
    remind("给妈妈打电话", 30min);
    remind("取快递", 40min);
    now.advance(8h); // the laptop slept through all four
    center.checkDue();
    ASSERT_TRUE(spinUntil([&] { return server.calls().size() == 1; }));
    settle();
    ASSERT_EQ(server.calls().size(), 1u);
    EXPECT_EQ(server.calls()[0].summary, QStringLiteral("有 4 条提醒已到期"));
    EXPECT_EQ(server.calls()[0].body, QStringLiteral("交房租、提交周报、给妈妈打电话等，点击查看今天的提醒事项"));
    EXPECT_EQ(server.calls()[0].actions, (QStringList{QStringLiteral("default"), QStringLiteral("查看今天")}));
    ASSERT_FALSE(checks.empty());
    EXPECT_EQ(checks.back(), now.now());
    server.invoke(101, QStringLiteral("default"));
    ASSERT_TRUE(spinUntil([&] { return todayOpened == 1; }));
    ASSERT_TRUE(spinUntil([&] { return server.onScreen().empty(); }));
    EXPECT_EQ(server.closedIds(), std::vector<uint>{101});

    // Two missed (one of them an hour late, one of them a day): each on its own, with its actions.
    remind("半小时前", 1min);
    remind("一天前", 2min);
    now.advance(24h);
    center.checkDue();
    ASSERT_TRUE(spinUntil([&] { return server.calls().size() == 3; }));
    settle();
    EXPECT_EQ(server.calls()[1].summary, QStringLiteral("半小时前"));
    EXPECT_EQ(server.calls()[2].summary, QStringLiteral("一天前"));
    EXPECT_EQ(server.calls()[1].actions.size(), 8);
    EXPECT_EQ(center.pendingCount(), 0u);
    EXPECT_EQ(todayOpened, 1);

    // On time (the timer woke within two minutes): sent by the centre itself, and recorded.
    remind("准时", 1min);
    now.advance(90s);
    center.checkDue();
    ASSERT_TRUE(spinUntil([&] { return server.calls().size() == 4; }));
    EXPECT_EQ(server.calls()[3].summary, QStringLiteral("准时"));
    EXPECT_EQ(checks.back(), now.now());
}

// At quit every notification still on screen is closed, before the process could end; the next
// start shows again those whose reminders are still open, besides what fell due meanwhile.
TEST_F(FreedesktopNotificationTest, QuitWithdrawsAndTheNextStartShowsWhatIsStillDue)
{
    FakeNotificationServer server(QStringLiteral("fake-server-quit"));
    ASSERT_TRUE(server.registered);
    test::FixedClock now(at("2025-03-05T02:00:00Z"));
    test::TempDir dir;
    ReminderItem rent = reminder("交房租", now.now() + 1min);
    ReminderItem report = reminder("提交周报", now.now() + 2min);
    ReminderItem call = reminder("给妈妈打电话", now.now() + 3min);
    ReminderItem tonight = reminder("取快递", now.now() + 3h);
    ReminderItem lastMoment = reminder("关窗", now.now() + 4min);
    {
        FreedesktopNotificationCenter center(QDBusConnection::sessionBus(), now);
        NotificationManager manager(center, now, [] { return *Calendar::inZone("Asia/Shanghai"); });
        ReminderStoreServices services;
        services.clock = &now;
        services.notifier = &manager;
        ReminderStore store(dir.path(), services);
        for (const auto& r : {tonight, call, report, rent}) {
            store.add(r);
        }
        manager.setCheckedHandler([&](Instant t) { store.recordNotificationCheck(t); });
        now.advance(3min);
        center.checkDue();
        ASSERT_TRUE(spinUntil([&] { return server.onScreen().size() == 3; }));
        settle();
        server.dismiss(server.calls()[2].id); // 给妈妈打电话, closed by the user
        settle();
        // One more is sent at the last moment; its answer has not been handled at quit.
        store.add(lastMoment);
        now.advance(1min);
        center.checkDue();

        // What the shell does at quit (TavrixApp::withdrawNotifications); no event is handled
        // after it, as when the process ends.
        store.recordNotificationCheck(now.now(), manager.withdrawAll());
        const auto calls = server.calls();
        ASSERT_EQ(calls.size(), 4u);
        EXPECT_TRUE(server.onScreen().empty());
        const std::vector<uint> closed = server.closedIds();
        EXPECT_EQ(std::set<uint>(closed.begin(), closed.end()),
                  (std::set<uint>{calls[0].id, calls[1].id, calls[3].id}));
        EXPECT_EQ(closed.size(), 3u);
        store.flushUnsaved();
    }
    // Meanwhile the report was handed in from the command line.
    {
        ReminderStoreServices plain;
        plain.clock = &now;
        ReminderStore offline(dir.path(), plain);
        offline.toggleComplete(report.id);
    }

    // The next start, at night: the rent and the window again, and the parcel that fell due
    // meanwhile.
    now.advance(4h);
    FreedesktopNotificationCenter center(QDBusConnection::sessionBus(), now);
    NotificationManager manager(center, now, [] { return *Calendar::inZone("Asia/Shanghai"); });
    ReminderStoreServices services;
    services.clock = &now;
    services.notifier = &manager;
    ReminderStore store(dir.path(), services);
    ASSERT_TRUE(store.lastNotificationCheck());
    manager.catchUp(store.reminders(), 9, true, *store.lastNotificationCheck(), store.notificationsShownAtQuit());
    center.checkDue();
    ASSERT_TRUE(spinUntil([&] { return server.calls().size() == 7; }));
    settle();
    const auto calls = server.calls();
    ASSERT_EQ(calls.size(), 7u);
    EXPECT_EQ(calls[4].summary, QStringLiteral("交房租"));
    EXPECT_EQ(calls[5].summary, QStringLiteral("关窗"));
    EXPECT_EQ(calls[6].summary, QStringLiteral("取快递"));
    EXPECT_EQ(calls[4].replacesId, 0u); // the last run's ids mean nothing now
}

// Scheduling talks to nobody: rescheduling ten thousand reminders, and saving a setting they do
// not depend on, make no call on the bus; the pending requests go out in the order of their times.
TEST_F(FreedesktopNotificationTest, ReschedulingMakesNoBusCalls)
{
    FakeNotificationServer server(QStringLiteral("fake-server-many"));
    ASSERT_TRUE(server.registered);
    test::FixedClock now(at("2025-03-05T02:00:00Z"));
    test::TempDir dir;
    FreedesktopNotificationCenter center(QDBusConnection::sessionBus(), now);
    NotificationManager manager(center, now, [] { return *Calendar::inZone("Asia/Shanghai"); });
    ReminderStoreServices services;
    services.clock = &now;
    services.notifier = &manager;
    ReminderStore store(dir.path(), services);

    std::vector<ReminderItem> items;
    for (int i = 0; i < 10000; ++i) {
        items.push_back(reminder(("事项" + std::to_string(i)).c_str(), now.now() + std::chrono::minutes(10 + i)));
    }
    std::shuffle(items.begin(), items.end(), std::mt19937(7));
    store.setReminders(items);
    const auto calls = busCallsDuring([&] {
        manager.rescheduleAll(store.reminders(), 9, true);
        AppSettings s = store.settings();
        s.apiBaseURL += "/v1";
        store.setSettings(s);
        store.saveSettings();
    });
    EXPECT_TRUE(calls.empty()) << calls.size() << " calls, the first " << (calls.empty() ? "" : calls.front());
    EXPECT_EQ(center.pendingCount(), items.size());

    now.advance(12min);
    center.checkDue();
    ASSERT_TRUE(spinUntil([&] { return server.calls().size() == 3; }));
    settle();
    EXPECT_EQ(server.calls()[0].summary, QStringLiteral("事项0"));
    EXPECT_EQ(server.calls()[1].summary, QStringLiteral("事项1"));
    EXPECT_EQ(server.calls()[2].summary, QStringLiteral("事项2"));
    EXPECT_EQ(center.pendingCount(), items.size() - 3);
}

} // namespace
} // namespace tavrix

#include "FreedesktopNotificationTest.moc"
