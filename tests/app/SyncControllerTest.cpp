// The app's side of the CalDAV sync: the 同步 tab, the sidebar's sync state, the automatic syncs
// and a forwarded `tavrix-cli sync`, on a fake server (the real ones are core/sync's tests').
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <thread>

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTimer>
#include <QToolButton>

#include <gtest/gtest.h>

#include "app/mainwindow/Sidebar.h"
#include "app/settings/SettingsView.h"
#include "app/shell/StoreCommandService.h"
#include "app/state/AppNavigationState.h"
#include "app/state/StoreSignals.h"
#include "app/state/SyncController.h"
#include "core/credentials/CredentialStore.h"
#include "core/model/StoredForm.h"
#include "core/sync/SyncState.h"
#include "tests/app/AppTestSupport.h"

namespace tavrix {
namespace {

using sync::SyncError;

// The connect test searches the files of the data directory for this text, so it must be something
// that would not turn up there by chance.
constexpr const char* kPassword = "app-password-7f3c";

// A server that answers what the test says, records who asked from which thread, and holds a
// sync until the test lets it finish.
struct FakeServer
{
    // Guards what the pool threads and the test share. The tests set `outcome`, `downloads` and
    // `conflicts` without it, so they do that before a sync starts or after its result has been
    // seen.
    std::mutex mutex;
    std::condition_variable released;
    // `holdSyncs` stays on until a test clears it, while `letGo` is used up by the sync it lets
    // through: with holding on, every further sync needs its own release().
    bool holdSyncs = false;
    bool letGo = false;
    int syncs = 0;
    std::vector<std::thread::id> threads;
    std::optional<sync::SyncAccount> discoveredWith;
    std::string passwordGiven;
    sync::SyncResult<sync::Discovery> discovery =
        sync::Discovery{"https://dav.example.com/principals/li/",
                        "https://dav.example.com/calendars/li/",
                        {{"https://dav.example.com/calendars/li/work/", "工作", true, true},
                         {"https://dav.example.com/calendars/li/home/", "个人", true, false}}};
    // Returned as it stands, not counted from `downloads`: the default reads "上传 1 条，下载 1 条" even
    // when nothing is applied. The fourth number is the count of conflicts that the toast reports.
    sync::SyncResult<sync::SyncSummary> outcome = sync::SyncSummary{1, 1, 0, 0, 4};
    std::vector<sync::LocalSide::Change> downloads; // applied by each sync
    std::vector<sync::SyncConflict> conflicts;      // recorded by each sync
    // One entry for each sync: the size of the local list on arrival, before a hold and before the
    // downloads are applied.
    std::vector<std::size_t> remindersSeen;
    Instant syncedAt;

    // The functions capture `this`, so the server has to outlive the controller they are given to.
    SyncServices services()
    {
        SyncServices s;
        s.discover = [this](const sync::SyncAccount& account, const std::string& password) {
            std::lock_guard lock(mutex);
            threads.push_back(std::this_thread::get_id());
            discoveredWith = account;
            passwordGiven = password;
            return discovery;
        };
        s.createCalendar = [this](const sync::SyncAccount&, const std::string&, const std::string& home) {
            std::lock_guard lock(mutex);
            threads.push_back(std::this_thread::get_id());
            return sync::SyncResult<sync::CalendarInfo>(sync::CalendarInfo{home + "tavrix/", "塔维备忘", true, true});
        };
        // Works in a fixed order: note the call, hold if asked, apply the downloads, write the
        // state and the conflicts, then count. Because `syncs` goes up last, a test that sees the
        // new count knows the files are written, but not yet that the controller has received the
        // result.
        s.synchronize = [this](const std::filesystem::path& directory,
                               sync::LocalSide& local,
                               const sync::SyncAccount&,
                               const std::string& password,
                               const Calendar&,
                               int,
                               const sync::SyncOptions&) -> sync::SyncResult<sync::SyncSummary> {
            std::unique_lock lock(mutex);
            threads.push_back(std::this_thread::get_id());
            passwordGiven = password;
            remindersSeen.push_back(local.reminders().size());
            if (holdSyncs) {
                // The wait gives up the mutex, so the test can still call syncCount() or
                // offGuiThread() during a hold. The predicate also covers a release() that came
                // before the sync got here, and spurious wake-ups.
                released.wait(lock, [this] { return letGo; });
                letGo = false;
            }
            if (!downloads.empty()) {
                const auto changes = downloads;
                // If apply waits for the GUI thread while the test there is blocked on this mutex
                // in syncCount(), keeping the lock would be a deadlock. The changes are copied
                // first because `downloads` is unguarded in the meantime.
                lock.unlock();
                const auto applied = local.apply(changes);
                lock.lock();
                EXPECT_TRUE(applied.has_value());
            }
            // What the real sync records for the status line and the conflicts.
            sync::SyncState state = sync::loadState(directory);
            state.lastAttempt = syncedAt;
            if (outcome) {
                state.lastSuccess = syncedAt;
                state.lastError.reset();
            } else {
                // `lastSuccess` keeps the value loaded from the file, which is why the status line
                // after a failure still shows the time of the earlier sync next to the error.
                state.lastError = outcome.error().description();
            }
            EXPECT_TRUE(sync::saveState(directory, state));
            if (!conflicts.empty()) {
                EXPECT_TRUE(sync::appendConflicts(directory, conflicts));
            }
            ++syncs;
            return outcome;
        };
        return s;
    }
    void release()
    {
        std::lock_guard lock(mutex);
        letGo = true;
        released.notify_all();
    }
    int syncCount()
    {
        std::lock_guard lock(mutex);
        return syncs;
    }
};

// The controller and the views are built on first use, and the controller loads the account when
// it starts. A test therefore puts the account, the files on disk and the server's answers in
// place before it calls controller(), view() or a helper that goes through view().
class SyncControllerTest : public ::testing::Test, public test::AppFixture
{
  protected:
    SyncControllerTest()
    {
        storeServices.credentials = &credentials;
        // Recorded as the time of each sync, so the status line can be compared with a fixed text,
        // "今天 21:00", whatever the real time is.
        server.syncedAt = clock.now();
    }
    ~SyncControllerTest() override
    {
        // A test that ends early can leave a sync held on a pool thread. It must be released
        // before waitForDone, which would otherwise never return, and both must happen before the
        // members that thread uses are destroyed.
        server.release();
        QThreadPool::globalInstance()->waitForDone();
    }

    // A saved account, as an earlier 连接 left it.
    void setUpAccount(bool autoSync)
    {
        sync::SyncAccount account{
            "https://dav.example.com", "li", "https://dav.example.com/calendars/li/work/", "工作", autoSync, {}};
        // A failed ASSERT here leaves only this helper, not the test that called it.
        ASSERT_TRUE(sync::saveAccount(store().dataDirectory(), account));
        ASSERT_TRUE(sync::writePassword(credentials, kPassword));
    }
    SyncController& controller()
    {
        if (!m_controller) {
            m_signals = std::make_unique<StoreSignals>(store());
            SyncController::Triggers triggers;
            // 40 ms is short enough for a test to wait out. The periodic timers are set to an hour
            // and the network trigger is off, so the syncs a test counts come from the start, from
            // local changes or from its own request.
            triggers.afterChange = std::chrono::milliseconds(40);
            triggers.every = std::chrono::hours(1);
            triggers.wakeCheck = std::chrono::hours(1);
            triggers.followNetwork = false;
            m_controller = std::make_unique<SyncController>(store(), *m_signals, server.services(), nullptr, triggers);
            m_controller->start();
            // Loading finishes through the event loop; waiting here lets callers check the
            // account's state straight away.
            EXPECT_TRUE(QTest::qWaitFor([this] { return m_controller->loaded(); }, 5000));
        }
        return *m_controller;
    }
    SettingsView& view()
    {
        if (!m_view) {
            SettingsServices s;
            // Has to come before the view is made: controller() also creates `m_signals`, which
            // the next line dereferences.
            s.sync = &controller();
            m_view = std::make_unique<SettingsView>(store(), *m_signals, std::move(s));
            // A widget on a tab page that is not current reports isVisible() as false, so the
            // tests' visibility checks need this page in front and the view shown.
            m_view->setCurrentWidget(m_view->findChild<QWidget*>(QStringLiteral("syncTab")));
            m_view->show();
            m_navigation = std::make_unique<AppNavigationState>();
            m_sidebar = std::make_unique<Sidebar>(store(), *m_navigation);
            m_sidebar->setSync(&controller());
            m_sidebar->show();
            settle();
        }
        return *m_view;
    }
    // Looks in the settings view first and then in the sidebar, so a test can name a widget of
    // either. The first call builds both.
    template <typename W> W* get(const char* name)
    {
        W* w = view().findChild<W*>(QString::fromLatin1(name));
        if (!w) {
            w = m_sidebar->findChild<W*>(QString::fromLatin1(name));
        }
        EXPECT_NE(w, nullptr) << name;
        return w;
    }
    QString text(const char* name)
    {
        return get<QLabel>(name)->text();
    }
    void type(const char* field, const QString& value)
    {
        auto* f = get<QLineEdit>(field);
        f->clear();
        QTest::keyClicks(f, value);
    }
    void press(const char* name)
    {
        // Sent as a mouse event, which a disabled button ignores. Work the click starts on the
        // pool may still be running when this returns, so tests wait for its visible result.
        QTest::mouseClick(get<QAbstractButton>(name), Qt::LeftButton);
        settle();
    }
    QString sidebarState()
    {
        return get<QToolButton>("syncStateButton")->property("syncState").toString();
    }
    bool offGuiThread()
    {
        std::lock_guard lock(server.mutex);
        // An empty list counts as a failure, so a test in which the server was never asked cannot
        // pass. The list grows over the whole test and covers connecting as well as syncing.
        return !server.threads.empty() &&
               std::none_of(server.threads.begin(), server.threads.end(), [](std::thread::id id) {
                   return id == std::this_thread::get_id();
               });
    }
    // Every byte of every file in the data directory.
    std::string everyFile()
    {
        std::string all;
        for (const auto& e : std::filesystem::recursive_directory_iterator(store().dataDirectory())) {
            if (e.is_regular_file()) {
                all += test::readFile(e.path());
            }
        }
        return all;
    }
    ReminderItem downloaded(const char* title)
    {
        ReminderItem r;
        r.id = Uuid::random();
        r.title = title;
        r.createdAt = clock.now();
        r.category = "默认";
        return r;
    }

    InMemoryCredentialStore credentials;
    FakeServer server;

  private:
    // Members are destroyed in reverse order: the sidebar and the settings view go before the
    // controller they point to, and the controller goes before the signals, the server and the
    // credentials declared above it.
    std::unique_ptr<StoreSignals> m_signals;
    std::unique_ptr<SyncController> m_controller;
    std::unique_ptr<SettingsView> m_view;
    std::unique_ptr<AppNavigationState> m_navigation;
    std::unique_ptr<Sidebar> m_sidebar;
};

TEST_F(SyncControllerTest, ConnectListsTheTodoCalendarsAndSavesTheAccountWithThePasswordInTheCredentialStore)
{
    view();
    EXPECT_FALSE(get<QToolButton>("syncStateButton")->isVisible()); // not set up: nothing in the sidebar
    type("syncServerField", QStringLiteral("https://dav.example.com"));
    type("syncUserField", QStringLiteral("li"));
    type("syncPasswordField", QString::fromLatin1(kPassword));
    press("syncConnectButton");
    ASSERT_TRUE(QTest::qWaitFor([this] { return get<QLabel>("syncConnectMessage")->isVisible(); }, 5000));
    EXPECT_EQ(text("syncConnectMessage"), QStringLiteral("已连接，找到 2 个存放待办的日历。"));
    EXPECT_TRUE(offGuiThread());
    ASSERT_TRUE(server.discoveredWith);
    EXPECT_EQ(server.discoveredWith->serverUrl, "https://dav.example.com");
    EXPECT_EQ(server.discoveredWith->userName, "li");
    EXPECT_EQ(server.passwordGiven, kPassword);

    auto* picker = get<QComboBox>("syncCalendarPicker");
    // The two calendars the server lists, plus the entry that creates a new one.
    ASSERT_EQ(picker->count(), 3);
    EXPECT_EQ(picker->itemText(0), QStringLiteral("工作"));
    EXPECT_EQ(picker->itemText(1), QStringLiteral("个人"));
    EXPECT_EQ(picker->itemText(2), QStringLiteral("新建「塔维备忘」"));
    EXPECT_EQ(picker->currentIndex(), -1); // nothing chosen for the user
    picker->setCurrentIndex(1);
    // setCurrentIndex does not emit activated, which QComboBox keeps for a choice made by the
    // user, so the test emits it itself.
    emit picker->activated(1);
    settle();

    const auto saved = [this] {
        const auto account = sync::loadAccount(store().dataDirectory());
        // Two levels to check: the outer result says that the file could be read, the inner
        // optional that it holds an account.
        return account && *account && (*account)->calendarUrl == "https://dav.example.com/calendars/li/home/";
    };
    ASSERT_TRUE(QTest::qWaitFor(saved, 5000));
    const auto account = **sync::loadAccount(store().dataDirectory());
    EXPECT_EQ(account.serverUrl, "https://dav.example.com");
    EXPECT_EQ(account.userName, "li");
    EXPECT_EQ(account.calendarName, "个人");
    EXPECT_FALSE(account.autoSync);
    const auto password = credentials.readSecret(CredentialStore::kSyncPasswordSecret);
    ASSERT_TRUE(password && *password);
    EXPECT_EQ(**password, kPassword);
    EXPECT_EQ(everyFile().find(kPassword), std::string::npos); // in no file of the data directory
    EXPECT_TRUE(get<QToolButton>("syncStateButton")->isVisible());
    EXPECT_EQ(sidebarState(), QStringLiteral("idle"));

    // 新建「塔维备忘」: made under the calendar home, then chosen.
    emit picker->activated(3 - 1);
    const auto created = [this] {
        const auto a = sync::loadAccount(store().dataDirectory());
        return a && *a && (*a)->calendarUrl == "https://dav.example.com/calendars/li/tavrix/";
    };
    ASSERT_TRUE(QTest::qWaitFor(created, 5000));
    EXPECT_EQ(picker->currentText(), QStringLiteral("塔维备忘"));
}

TEST_F(SyncControllerTest, AFailedConnectionSaysWhyInChinese)
{
    const std::pair<SyncError, const char*> cases[] = {
        {{SyncError::Kind::unauthorized, 401, {}}, "用户名或密码错误。"},
        {{SyncError::Kind::cannotConnect, 0, {}}, "无法连接到服务器。"},
        {{SyncError::Kind::notCalDav, 0, {}}, "这个地址不是 CalDAV 服务器（找不到日历主目录）。"},
    };
    view();
    type("syncServerField", QStringLiteral("dav.example.com"));
    type("syncUserField", QStringLiteral("li"));
    type("syncPasswordField", QStringLiteral("wrong"));
    for (const auto& [error, said] : cases) {
        server.discovery = tl::make_unexpected(error);
        // The label is still visible from the previous case; without hiding it the wait below
        // would return at once with the old text.
        get<QLabel>("syncConnectMessage")->hide();
        press("syncConnectButton");
        ASSERT_TRUE(QTest::qWaitFor([this] { return get<QLabel>("syncConnectMessage")->isVisible(); }, 5000));
        EXPECT_EQ(text("syncConnectMessage"), QString::fromUtf8(said));
        // The next case presses the same button, so a failed attempt must leave it enabled.
        EXPECT_TRUE(get<QPushButton>("syncConnectButton")->isEnabled());
    }
    EXPECT_FALSE(sync::loadAccount(store().dataDirectory()).value().has_value()); // nothing saved
    const auto password = credentials.readSecret(CredentialStore::kSyncPasswordSecret);
    EXPECT_FALSE(password && *password);
}

TEST_F(SyncControllerTest, SyncNowRunsOffTheGuiThreadAndTheStatusLineAndSidebarFollow)
{
    setUpAccount(/*autoSync=*/false);
    add("本地的提醒");
    server.holdSyncs = true;
    server.downloads = {{Uuid::random(), std::nullopt, downloaded("手机上加的提醒")}};
    // downloaded() makes its own random id, so the change takes over that one; otherwise its id
    // and its reminder's id would differ.
    server.downloads[0].id = server.downloads[0].after->id;
    view();
    EXPECT_EQ(sidebarState(), QStringLiteral("idle"));
    EXPECT_EQ(text("syncStatusLine"), QStringLiteral("尚未同步"));

    press("syncNowButton");
    // The sync holds on the server; the window goes on.
    EXPECT_EQ(controller().state(), SyncController::State::syncing);
    EXPECT_TRUE(get<QWidget>("syncStateSpinner")->isVisible());
    EXPECT_FALSE(get<QToolButton>("syncStateButton")->isVisible());
    EXPECT_TRUE(get<QWidget>("syncNowSpinner")->isVisible());
    EXPECT_FALSE(get<QPushButton>("syncNowButton")->isEnabled());
    EXPECT_EQ(text("syncStatusLine"), QStringLiteral("正在同步…"));
    server.release();

    ASSERT_TRUE(QTest::qWaitFor([this] { return get<QLabel>("syncNowMessage")->isVisible(); }, 5000));
    EXPECT_TRUE(offGuiThread());
    EXPECT_EQ(server.passwordGiven, kPassword);
    // Only the local reminder: the size is noted before the download is applied, after which the
    // store holds 2.
    EXPECT_EQ(server.remindersSeen, std::vector<std::size_t>{1});
    EXPECT_EQ(text("syncNowMessage"), QStringLiteral("上传 1 条，下载 1 条，删除 0 条"));
    EXPECT_EQ(text("syncStatusLine"), QStringLiteral("上次同步：今天 21:00 · 已是最新"));
    EXPECT_EQ(sidebarState(), QStringLiteral("idle"));
    EXPECT_EQ(get<QToolButton>("syncStateButton")->toolTip(), QStringLiteral("上次同步：今天 21:00 · 已是最新"));
    EXPECT_FALSE(get<QWidget>("syncStateSpinner")->isVisible());
    // What the server brought went through the store.
    ASSERT_EQ(store().reminders().size(), 2u);
    EXPECT_NE(stored(server.downloads[0].id), nullptr);

    // A failure: the sidebar and the status line say it.
    server.holdSyncs = false;
    server.downloads.clear();
    server.outcome = tl::make_unexpected(SyncError{SyncError::Kind::unauthorized, 401, {}});
    press("syncNowButton");
    // Waits for the sidebar's state, since the message label can still be visible from the first
    // sync and would prove nothing.
    ASSERT_TRUE(QTest::qWaitFor([this] { return sidebarState() == QStringLiteral("failed"); }, 5000));
    EXPECT_EQ(text("syncStatusLine"), QStringLiteral("上次同步：今天 21:00 · 用户名或密码错误。"));
    EXPECT_EQ(text("syncNowMessage"), QStringLiteral("用户名或密码错误。"));
    EXPECT_EQ(get<QToolButton>("syncStateButton")->toolTip(), text("syncStatusLine"));
}

TEST_F(SyncControllerTest, AutomaticSyncAtStartAndOnceAfterABurstOfLocalChanges)
{
    setUpAccount(/*autoSync=*/true);
    server.downloads = {{Uuid::random(), std::nullopt, downloaded("服务器上的提醒")}};
    server.downloads[0].id = server.downloads[0].after->id;
    controller();
    ASSERT_TRUE(QTest::qWaitFor([this] { return server.syncCount() == 1; }, 5000)); // at start
    // The count rises on the pool thread before the controller has the result. Waiting for idle as
    // well means the first sync is over before the timer is checked and `downloads` is cleared.
    ASSERT_TRUE(QTest::qWaitFor([this] { return controller().state() == SyncController::State::idle; }, 5000));
    auto* afterChange = controller().findChild<QTimer*>(QStringLiteral("syncAfterChangeTimer"));
    ASSERT_NE(afterChange, nullptr);
    // The server's change reached the store without counting as a local one.
    EXPECT_EQ(store().reminders().size(), 1u);
    // If applied downloads counted as local changes, each sync that brought something would start
    // another.
    EXPECT_FALSE(afterChange->isActive());
    server.downloads.clear();

    add("一");
    add("二");
    add("三");
    EXPECT_EQ(server.syncCount(), 1); // not at once
    EXPECT_TRUE(afterChange->isActive());
    ASSERT_TRUE(QTest::qWaitFor([this] { return server.syncCount() == 2; }, 5000));
    // 200 ms is five times the 40 ms delay set in controller(), so a second or third sync from the
    // same burst would have been counted by now.
    QTest::qWait(200); // several debounce intervals: the three changes made one sync
    EXPECT_EQ(server.syncCount(), 2);
    EXPECT_FALSE(afterChange->isActive());
    EXPECT_TRUE(offGuiThread());

    // 自动同步 off: a change syncs nothing.
    controller().setAutoSync(false);
    add("四");
    // The timer is not even started, so there is no need to wait for a sync that does not come.
    EXPECT_FALSE(afterChange->isActive());
}

// The sync at start compares the server with every local reminder: while they are read, it waits
// for them (a sync of the few added meanwhile would take the others for deleted).
TEST_F(SyncControllerTest, TheSyncAtStartWaitsForTheRemindersToBeRead)
{
    std::filesystem::create_directories(temp.path() / "Tavrix");
    ReminderItem onDisk = downloaded("文件里的提醒");
    test::writeFile(temp.path() / "Tavrix" / "reminders.json", encodeReminders({onDisk}));
    // Set before setUpAccount, whose call of store() is the first in this test. The reminder added
    // below then joins a list that does not yet have the one from the file.
    storeServices.loadRemindersLater = true;
    setUpAccount(/*autoSync=*/true);
    add("刚加的提醒");
    controller();
    bool answered = false;
    controller().syncNow([&](const sync::SyncResult<sync::SyncSummary>&) { answered = true; });
    // More than twice the 40 ms delay, with the event loop running: a sync that did not wait for
    // the reminders would have shown up in the count.
    QTest::qWait(100);
    EXPECT_EQ(server.syncCount(), 0);
    EXPECT_FALSE(answered);

    store().finishLoading(ReminderStore::readReminders(store().remindersPath()));
    ASSERT_TRUE(QTest::qWaitFor([&] { return answered; }, 5000));
    EXPECT_EQ(server.syncCount(), 1); // the one asked for and the one at start, together
    // One reminder from the file and one added while it was unread. A 1 here would mean that the
    // sync ran on the incomplete list.
    EXPECT_EQ(server.remindersSeen, std::vector<std::size_t>{2});
}

TEST_F(SyncControllerTest, AConflictIsSaidOnceAndTheOtherVersionCanBeSeen)
{
    setUpAccount(/*autoSync=*/false);
    sync::SyncConflict conflict;
    conflict.at = clock.now();
    conflict.reminderId = Uuid::random();
    conflict.title = "交电费";
    // Names the side whose version was dropped; the dialog shows it as "服务器的版本", followed by the
    // title and notes of `lost`.
    conflict.lostSide = "server";
    conflict.lost = downloaded("交电费和水费");
    conflict.lost.notes = "手机上改的";
    server.conflicts = {conflict};
    server.outcome = sync::SyncSummary{0, 0, 0, 1, 3};
    view();
    press("syncNowButton");
    ASSERT_TRUE(QTest::qWaitFor([this] { return get<QPushButton>("syncConflictsButton")->isVisible(); }, 5000));
    // With no toast the comparison is made with an empty text and fails, instead of reading an
    // empty optional.
    EXPECT_EQ(store().statusToast().value_or(""), "1 条提醒在两处都被修改，已保留较新的版本");
    press("syncConflictsButton");
    QWidget* dialog = view().findChild<QWidget*>(QStringLiteral("syncConflictsDialog"));
    ASSERT_NE(dialog, nullptr);
    // The dialog exists right after the click, but its entries may be filled in later, so the
    // label is waited for.
    ASSERT_TRUE(QTest::qWaitFor([dialog] { return dialog->findChild<QLabel*>("syncConflictLost") != nullptr; }, 5000));
    const QString lost = dialog->findChild<QLabel*>("syncConflictLost")->text();
    EXPECT_TRUE(lost.contains(QStringLiteral("服务器的版本：交电费和水费"))) << lost.toStdString();
    EXPECT_TRUE(lost.contains(QStringLiteral("备注：手机上改的"))) << lost.toStdString();
    dialog->close();
}

TEST_F(SyncControllerTest, AForwardedSyncIsTheAppsOwnAndAnswersWithTheSummary)
{
    setUpAccount(/*autoSync=*/false);
    CommandClock commandClock;
    StoreCommandService service(store(), nullptr, commandClock);
    service.setSync(&controller());
    std::optional<std::tuple<int, QString, QString>> answered;
    ApplicationService::Handlers::Reply reply;
    reply.answer = [&](int status, const QString& out, const QString& err) { answered.emplace(status, out, err); };
    // A refusal is recorded too, with -1, so it fails the comparison below with its name shown
    // instead of running into the timeout.
    reply.refuse = [&](const QString& name, const QString&) { answered.emplace(-1, name, QString()); };
    QVariantMap options{{QStringLiteral("dataDirectory"), QString::fromStdString(store().dataDirectory().string())}};

    service.run(QStringLiteral("sync"), {}, options, reply);
    ASSERT_TRUE(QTest::qWaitFor([&] { return answered.has_value(); }, 5000));
    EXPECT_EQ(*answered, std::make_tuple(0, QStringLiteral("上传 1 条，下载 1 条，删除 0 条\n"), QString()));
    EXPECT_TRUE(offGuiThread());

    // Without the reset the second wait would end at once on the first answer. On failure the
    // streams swap: status 1, nothing in `out` and the message in `err`.
    answered.reset();
    server.outcome = tl::make_unexpected(SyncError{SyncError::Kind::timedOut, 0, {}});
    service.run(QStringLiteral("sync"), {}, options, reply);
    ASSERT_TRUE(QTest::qWaitFor([&] { return answered.has_value(); }, 5000));
    EXPECT_EQ(*answered, std::make_tuple(1, QString(), QStringLiteral("tavrix-cli: 同步失败：服务器响应超时。\n")));
}

} // namespace
} // namespace tavrix
