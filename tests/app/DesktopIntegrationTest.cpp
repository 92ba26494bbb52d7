// The running app as the desktop and tavrix-cli reach it, on a private session bus
// (with-session-bus.sh): the launcher's actions and Open, and the store commands of tavrix-cli.
#include <csignal>
#include <regex>
#include <sys/resource.h>
#include <sys/stat.h>

#include <QDBusConnection>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QListView>
#include <QProcess>

#include <gtest/gtest.h>

#include "app/shell/ApplicationService.h"
#include "app/shell/StoreCommandService.h"
#include "app/state/AppNavigationState.h"
#include "app/state/BackgroundFileWriter.h"
#include "core/model/StoredForm.h"
#include "core/store/DataDirectoryLock.h"
#include "tests/app/AppTestSupport.h"

namespace tavrix {
namespace {

// What one run of the tool leaves behind: its exit code and both output streams, kept apart so
// that a test can require one of them to be empty.
struct CliRun
{
    int status = -1;
    std::string out;
    std::string err;
};

// IDs are made afresh by every run: compared without them.
std::string withoutIds(std::string text)
{
    // `full` matches a whole ID anywhere in the text, `prefix` the eight digits that begin a line
    // and are followed by two spaces. With multiline, ^ matches at each line and not just at the
    // start: "0A1B2C3D  买牛奶" becomes "<id>  买牛奶" on every row of a list.
    static const std::regex full("[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}");
    static const std::regex prefix("^[0-9A-F]{8}  ", std::regex::multiline);
    return std::regex_replace(std::regex_replace(text, full, "<id>"), prefix, "<id>  ");
}

// tavrix-cli as a user runs it, while this process's event loop serves the app.
CliRun cli(const QStringList& arguments, const std::filesystem::path& dataDirectory)
{
    QProcess p;
    p.start(QStringLiteral(TAVRIX_CLI_BINARY),
            QStringList(arguments) << QStringLiteral("--data-dir") << QString::fromStdString(dataDirectory.string()));
    EXPECT_TRUE(p.waitForStarted(10000));
    // Polls with qWait() because the tool may be waiting for a D-Bus answer that this same thread
    // has to give; waitForFinished() would block the loop, and neither side would get on. The
    // limit is 3000 rounds of 5 ms, about 15 seconds.
    for (int i = 0; i < 3000 && p.state() != QProcess::NotRunning; ++i) {
        QTest::qWait(5);
    }
    EXPECT_EQ(p.state(), QProcess::NotRunning) << "tavrix-cli did not finish";
    return {p.exitCode(), p.readAllStandardOutput().toStdString(), p.readAllStandardError().toStdString()};
}

// Both conditions count. A connected session bus alone could be the user's own desktop, where the
// tests would claim the app's service name.
bool privateBus()
{
    return qEnvironmentVariableIsSet("TAVRIX_PRIVATE_BUS") && QDBusConnection::sessionBus().isConnected();
}

// Plays the running app inside the test process: it holds the directory's lock, owns the service
// name on the bus and passes forwarded commands to the store. The tool is a real separate process,
// so a test goes through the lock, the bus and the background writer together.
class DesktopIntegration : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        test::ensureQtApplication<QApplication>();
        if (!privateBus()) {
            GTEST_SKIP() << "needs a private session bus (dbus-run-session)";
        }
        // Set before the first call of fixture.store(), which builds the store from these
        // services. The store and the command service share one clock, so both read the same time
        // and calendar, and one writer, so both see the same queue of saves.
        fixture.storeServices.clock = &clock;
        fixture.storeServices.calendar = [this] { return clock.calendar(); };
        fixture.storeServices.writer = &writer;
        // Taken as `app`, which is how the tool learns that the directory is in use and that the
        // command belongs on the bus.
        auto taken = DataDirectoryLock::acquire(directory(), DataDirectoryLock::Holder::app);
        ASSERT_TRUE(taken);
        lock.emplace(std::move(*taken));
        // Anything but primary would mean that another process on this bus owns the name and would
        // receive the commands meant for this fixture.
        ASSERT_EQ(service.claim(), ApplicationService::Claim::primary);
        commands = std::make_unique<StoreCommandService>(fixture.store(), &writer, clock);
        TavrixApp& app = fixture.app();
        // The handlers are given by position: activate, action, open, store command. The last one
        // moves `reply` on, since the answer may be given after the handler has returned, once the
        // change is written.
        service.setHandlers({[&app] { app.activate(); },
                             [&app](const QString& action) { app.activateAction(action); },
                             [&app](const QStringList& uris) { app.open(uris); },
                             [this](const QString& command,
                                    const QStringList& arguments,
                                    const QVariantMap& options,
                                    ApplicationService::Handlers::Reply reply) {
                                 commands->run(command, arguments, options, std::move(reply));
                             }});
    }

    std::filesystem::path directory()
    {
        return fixture.temp.path() / "Tavrix";
    }

    // Members are destroyed in reverse order, so `commands` goes first, while the store, writer
    // and clock it was given still exist. The fixture's time is the same moment as the 10:00
    // +08:00 that the tests pass with --now.
    test::AppFixture fixture{"2026-12-21T02:00:00Z"};
    CommandClock clock;
    BackgroundFileWriter writer;
    std::optional<DataDirectoryLock> lock;
    ApplicationService service{QDBusConnection::sessionBus()};
    std::unique_ptr<StoreCommandService> commands;
};

// Runs each command twice, once on plain files and once through the app, and requires the same
// status, output and errors. Both directories start empty and see the same sequence, so any
// difference comes from the route taken.
TEST_F(DesktopIntegration, CliStoreCommandsRunOnTheAppsStoreAndPrintWhatTheyWouldOnTheFiles)
{
    // A fixed time and zone make the relative dates repeatable: now is 21 December, 10:00 in
    // Shanghai, so 明天下午3点 is 22 December, 15:00, and the list prints it as 明天 15:00.
    const QStringList at{QStringLiteral("--now"),
                         QStringLiteral("2026-12-21T10:00:00+08:00"),
                         QStringLiteral("--tz"),
                         QStringLiteral("Asia/Shanghai")};
    test::TempDir alone; // the same commands on a directory no app holds
    const auto both = [&](QStringList arguments) {
        // This directory has no lock holder, so the tool works on the files itself. The result
        // returned is the app's, after it has been compared with this one.
        const CliRun files = cli(arguments, alone.path() / "Tavrix");
        const CliRun app = cli(arguments, directory());
        EXPECT_EQ(app.status, files.status) << arguments.join(' ').toStdString();
        EXPECT_EQ(withoutIds(app.out), withoutIds(files.out)) << arguments.join(' ').toStdString();
        EXPECT_EQ(app.err, files.err) << arguments.join(' ').toStdString();
        return app;
    };
    const CliRun added = both(QStringList{QStringLiteral("add"), QStringLiteral("明天下午3点开评审会 !高")} + at);
    EXPECT_EQ(added.status, 0);
    EXPECT_NE(added.out.find("开评审会"), std::string::npos) << added.out;
    const CliRun listed = both(QStringList{QStringLiteral("list")} + at);
    EXPECT_NE(listed.out.find("明天 15:00"), std::string::npos) << listed.out;
    both(QStringList{QStringLiteral("list"), QStringLiteral("--filter"), QStringLiteral("completed")} + at);
    both(QStringList{QStringLiteral("done"), QStringLiteral("ZZZZ")} + at); // no such reminder: 1
    both(QStringList{QStringLiteral("delete"), QStringLiteral("")} + at);   // empty id
    // Nothing is completed yet, so this removes nothing and the one reminder is still there for
    // the window check below.
    both(QStringList{QStringLiteral("clear-completed")} + at);

    // The app's window shows it, the selected list and search stayed as they were.
    auto* list = fixture.find<QListView>("reminderList");
    ASSERT_NE(list, nullptr);
    // The change came in over the bus; the loop has to turn before the list's model is sure to
    // show it.
    fixture.settle();
    ASSERT_EQ(list->model()->rowCount(), 1);
    EXPECT_EQ(list->model()->index(0, 0).data().toString(), QStringLiteral("开评审会"));
    // `list --filter completed` also ran in the app, and must not have moved the user's own
    // selection to that filter.
    EXPECT_EQ(fixture.store().selectedFilter(), SmartFilter::all);
    EXPECT_EQ(fixture.store().searchText(), "");

    // Six characters of the ID are enough for `done`, as there is one reminder and the prefix can
    // match no other.
    const std::string id = fixture.store().reminders().front().id.toString();
    const CliRun done =
        cli(QStringList{QStringLiteral("done"), QString::fromStdString(id.substr(0, 6))} + at, directory());
    EXPECT_EQ(done.status, 0);
    EXPECT_EQ(done.out, "已完成：开评审会\n");
    EXPECT_TRUE(fixture.store().reminders().front().isCompleted);
    const CliRun badSnooze = cli(
        QStringList{QStringLiteral("snooze"), QString::fromStdString(id), QStringLiteral("soon")} + at, directory());
    // Status 2 is for a command that is written wrongly and comes with the hint about --help. A
    // command that is understood but cannot be carried out ends with 1, as for the unknown ID
    // above.
    EXPECT_EQ(badSnooze.status, 2);
    EXPECT_EQ(badSnooze.err, "tavrix-cli: SECONDS 需要一个正的秒数\n运行 tavrix-cli --help 查看用法。\n");

    // One writer: the app still holds the directory, and the answer came after the file was written.
    const auto holder = DataDirectoryLock::currentHolder(directory());
    ASSERT_TRUE(holder);
    EXPECT_EQ(holder->holder, DataDirectoryLock::Holder::app);
    // Read without a flush() first: the reminder must already be completed on disk when the tool
    // has its answer.
    const auto saved = decodeReminders(test::readFile(directory() / "reminders.json"));
    ASSERT_TRUE(saved);
    ASSERT_EQ(saved->size(), 1u);
    EXPECT_TRUE(saved->front().isCompleted);
}

TEST_F(DesktopIntegration, WithoutAnAnswerTheCliSaysTheAppIsRunning)
{
    // Only the handlers go. The service name stays claimed and the directory stays locked, so the
    // tool still finds a running app and must not write to the files itself.
    service.setHandlers({}); // the app answers nothing any more
    const CliRun run = cli({QStringLiteral("add"), QStringLiteral("买牛奶")}, directory());
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "tavrix-cli: 塔维备忘正在运行，请在应用中操作。\n");
    // The refused command must not have reached the store by another way.
    EXPECT_TRUE(fixture.store().reminders().empty());
    // A list can still be read from the files.
    EXPECT_EQ(cli({QStringLiteral("list")}, directory()).out, "（没有提醒事项）\n");
    // A command for another directory is refused by the app.
    test::TempDir other;
    auto taken = DataDirectoryLock::acquire(other.path(), DataDirectoryLock::Holder::app);
    ASSERT_TRUE(taken);
    EXPECT_EQ(cli({QStringLiteral("add"), QStringLiteral("买牛奶")}, other.path()).err,
              "tavrix-cli: 塔维备忘正在运行，请在应用中操作。\n");
}

// A full disk for this process's writes (the app's), as a file size limit plays it; the tool
// the app answers writes nothing.
class FileSizeLimit
{
  public:
    // Lowers the limit for the lifetime of the object. Children started meanwhile inherit it, but
    // the tool prints to pipes, and the limit applies to files.
    explicit FileSizeLimit(rlim_t bytes)
    {
        // Without this the first write past the limit would kill the process by its default
        // action. Ignored, the signal gives way to a failing write with EFBIG, which the app can
        // report. It stays ignored after the object is gone.
        std::signal(SIGXFSZ, SIG_IGN);
        ::getrlimit(RLIMIT_FSIZE, &m_old);
        // Keeps the hard limit and lowers the soft one alone; a process without privileges may
        // raise the soft limit again, so the destructor can restore it.
        rlimit limited = m_old;
        limited.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &limited);
    }
    ~FileSizeLimit()
    {
        ::setrlimit(RLIMIT_FSIZE, &m_old);
    }
    // A copy would put the old limit back when it died, while the original still counted on the
    // low one.
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

  private:
    rlimit m_old{};
};

// Follows one store through a failed save, a read and a retry. Each command has to report its own
// result: the failure must show neither in the list that follows nor in the later successful add.
TEST_F(DesktopIntegration, EachForwardedCommandHasItsOwnOutcomeAfterAFailedSave)
{
    const QStringList at{QStringLiteral("--now"),
                         QStringLiteral("2026-12-21T10:00:00+08:00"),
                         QStringLiteral("--tz"),
                         QStringLiteral("Asia/Shanghai")};
    std::vector<ReminderItem> many;
    for (int i = 0; i < 200; ++i) { // more than the limit below lets a file hold
        ReminderItem r;
        r.id = Uuid::random();
        r.title = "第" + std::to_string(i) + "件事";
        r.createdAt = fixture.clock.now();
        r.category = "默认";
        many.push_back(r);
    }
    fixture.store().setReminders(many);
    // Counts afresh at each call in the store's memory, not on disk, so it shows whether a refused
    // reminder was taken back and whether the retry added it twice.
    const auto milk = [this] {
        return std::count_if(fixture.store().reminders().begin(), fixture.store().reminders().end(), [](const auto& r) {
            return r.title == "买牛奶";
        });
    };
    {
        // 16384 bytes for 200 reminders is under 82 bytes each, less than a stored reminder with
        // its 36-character ID, title, category and time needs. The inner block ends the limit
        // before the retry.
        const FileSizeLimit full(16 * 1024);
        const CliRun refused = cli(QStringList{QStringLiteral("add"), QStringLiteral("买牛奶")} + at, directory());
        EXPECT_EQ(refused.status, 1);
        EXPECT_EQ(refused.out, "");
        EXPECT_EQ(refused.err,
                  "tavrix-cli: 保存失败：无法写入 " + (directory() / "reminders.json").string() +
                      "（文件超出了允许的大小），改动没有保存。\n");
        EXPECT_EQ(milk(), 0); // taken back, so that 「改动没有保存」 is true

        // A read is not failed by an earlier save, and shows nothing of it.
        const CliRun listed = cli(QStringList{QStringLiteral("list")} + at, directory());
        EXPECT_EQ(listed.status, 0);
        EXPECT_EQ(listed.err, "");
        EXPECT_NE(listed.out.find("第199件事"), std::string::npos) << listed.out;
    }
    // Space again: the retry adds the reminder once and prints only its own lines.
    const CliRun added = cli(QStringList{QStringLiteral("add"), QStringLiteral("买牛奶")} + at, directory());
    EXPECT_EQ(added.status, 0);
    EXPECT_EQ(added.err, "");
    // Compared as a whole, so a leftover line from the refused attempt would fail here.
    EXPECT_EQ(withoutIds(added.out), "已添加提醒：买牛奶\nID: <id>\n");
    EXPECT_EQ(milk(), 1);
    const auto saved = decodeReminders(test::readFile(directory() / "reminders.json"));
    ASSERT_TRUE(saved);
    // Compares the full lists, not just the new reminder: the successful save must also have
    // written everything the failed one could not.
    EXPECT_EQ(*saved, fixture.store().reminders());
}

// The app with a data file the user may not read, as it started: nothing a command asks is done,
// and the file is never replaced.
class DesktopIntegrationWithAFileTheUserMayNotRead : public DesktopIntegration
{
  protected:
    // The order matters: the file is written and closed to reading, then the store is built and
    // finds it so, and only then does the base class set up the lock and the bus on that same
    // store.
    void SetUp() override
    {
        test::ensureQtApplication<QApplication>();
        if (!privateBus()) {
            GTEST_SKIP() << "needs a private session bus (dbus-run-session)";
        }
        std::filesystem::create_directories(directory());
        test::writeFile(directory() / "reminders.json", kStored);
        ::chmod((directory() / "reminders.json").c_str(), 0);
        // The base class sets these too, but too late for this case: the store is built below,
        // before its SetUp() runs.
        fixture.storeServices.clock = &clock;
        fixture.storeServices.calendar = [this] { return clock.calendar(); };
        fixture.storeServices.writer = &writer;
        {
            // Mode 0 does not stop a privileged process, so the modes are made to apply while the
            // store starts. If that cannot be done, the store would simply read the file and the
            // test would prove nothing, hence the skip.
            const test::FileModesApply modes;
            if (!modes.active()) {
                GTEST_SKIP() << "this process reads files of mode 0000 and cannot stop (root without the right "
                                "to set aside its capabilities)";
            }
            (void)fixture.store(); // the app's start
        }
        DesktopIntegration::SetUp();
    }
    // A valid, empty list: it is the mode and not the content that keeps the app from loading it.
    static constexpr const char* kStored = "[]";
};

TEST_F(DesktopIntegrationWithAFileTheUserMayNotRead, NothingIsDoneAndTheFileIsNeverReplaced)
{
    const std::string denied = "tavrix-cli: 没有读取权限：" + (directory() / "reminders.json").string() +
                               "，没有做任何改动（请检查该文件的所有者和权限）。\n";
    // One command that changes and one that reads. Unlike the case where the app gives no answer,
    // `list` does not fall back to the files: both get the same refusal.
    for (const char* command : {"add", "list"}) {
        const CliRun run =
            cli(QStringList{QString::fromLatin1(command)} +
                    (std::string(command) == "add" ? QStringList{QStringLiteral("买牛奶")} : QStringList{}),
                directory());
        EXPECT_EQ(run.status, 1) << command;
        EXPECT_EQ(run.out, "") << command;
        EXPECT_EQ(run.err, denied) << command;
    }
    // The app's own change is not saved over it either, and the app says so.
    fixture.store().addQuickInput("买面包");
    // Waits for the save and delivers its outcome on this thread, so the toast is set before it is
    // read.
    writer.flush();
    EXPECT_EQ(fixture.store().statusToast(), "保存失败：无法写入 reminders.json（没有读取权限，原文件保持不变）");
    struct stat st
    {};
    ASSERT_EQ(::stat((directory() / "reminders.json").c_str(), &st), 0);
    // The mode is checked before the content, because a new file put in its place would be likely
    // to have other permissions even if it held the same text.
    EXPECT_EQ(st.st_mode & 0777, 0u);
    // No file with a longer name, such as a half-written copy or a backup, may be left next to the
    // original.
    for (const auto& name : test::listDirectory(directory())) {
        EXPECT_FALSE(name.starts_with("reminders.json.")) << name;
    }
    ::chmod((directory() / "reminders.json").c_str(), 0600);
    EXPECT_EQ(test::readFile(directory() / "reminders.json"), kStored);
}

// The app takes a command and dies before it answers (killed, or crashed): whether the change
// reached the disk is not known, and the tool says so instead of "the app is running".
TEST(DesktopIntegrationAppQuits, ACommandTheAppTookAndNeverAnsweredMayOrMayNotHaveHappened)
{
    test::ensureQtApplication<QApplication>();
    if (!privateBus()) {
        GTEST_SKIP() << "needs a private session bus (dbus-run-session)";
    }
    test::TempDir temp;
    const auto directory = temp.path() / "Tavrix";
    auto lock = DataDirectoryLock::acquire(directory, DataDirectoryLock::Holder::app);
    ASSERT_TRUE(lock);
    QProcess app;
    app.start(QStringLiteral(TAVRIX_QUITTING_APP), QStringList());
    // The helper's line has to arrive before the tool starts, or the tool could find nobody to
    // take the command and report a different failure.
    ASSERT_TRUE(app.waitForReadyRead(10000));
    ASSERT_EQ(app.readAllStandardOutput(), QByteArray("ready\n"));

    const CliRun run = cli({QStringLiteral("add"), QStringLiteral("买牛奶")}, directory);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err,
              "tavrix-cli: 塔维备忘在处理这条命令时退出了，改动可能已经保存，也可能没有保存。"
              "请运行 tavrix-cli list 查看。\n");
    // The helper may have ended already, in which case waitForFinished() returns false; so the
    // state is checked and the return value is not.
    app.waitForFinished(10000); // it took the command and went
    EXPECT_EQ(app.state(), QProcess::NotRunning);
}

// Calls the app's methods as a desktop launcher does, through the bus and not through the
// handlers, and then checks what the window shows.
TEST_F(DesktopIntegration, LauncherActionsAndOpenReachTheRunningApp)
{
    // A second connection to the same bus makes the caller a separate peer. The call is
    // asynchronous since this thread also has to serve it: a blocking call would wait for itself.
    QDBusConnection launcher = QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("launcher"));
    const auto call = [&](const char* method, const QVariantList& arguments) {
        QDBusMessage m = QDBusMessage::createMethodCall(QString::fromLatin1(ApplicationService::kServiceName),
                                                        QString::fromLatin1(ApplicationService::kObjectPath),
                                                        QString::fromLatin1(ApplicationService::kInterface),
                                                        QString::fromLatin1(method));
        m.setArguments(arguments);
        // Served: the caller is this user.
        QDBusPendingCall answer = launcher.asyncCall(m);
        EXPECT_TRUE(QTest::qWaitFor([&] { return answer.isFinished(); }, 5000)) << method;
        EXPECT_FALSE(answer.isError()) << method << ": " << answer.error().message().toStdString();
    };
    // Hidden first, so that being visible afterwards shows that the action brought the window up.
    fixture.app().mainWindow()->hide();
    call("ActivateAction", {QStringLiteral("new-reminder"), QVariant::fromValue(QVariantList()), QVariantMap()});
    EXPECT_TRUE(QTest::qWaitFor([&] { return fixture.app().navigation().showNewReminderSheet(); }, 5000));
    EXPECT_TRUE(fixture.app().mainWindow()->isVisible());
    fixture.app().navigation().setShowNewReminderSheet(false);

    // "Open With 塔维备忘" on a screenshot: the import window with the picture.
    test::TempDir files;
    // The size is unusual enough to recognise: the sheet must later hold an image of 60 by 40,
    // which shows that the file was read and not just its name passed on.
    QImage picture(60, 40, QImage::Format_RGB32);
    picture.fill(Qt::white);
    const QString path = QString::fromStdString((files.path() / "会议截图.png").string());
    ASSERT_TRUE(picture.save(path));
    call("Open", {QStringList{QUrl::fromLocalFile(path).toString()}, QVariantMap()});
    SmartImportView* sheet = nullptr;
    // The D-Bus answer does not say that the picture is loaded, so the wait goes on until the
    // sheet is both visible and has its image.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            sheet = fixture.find<SmartImportView>("smartImportSheet");
            return sheet && sheet->isVisible() && sheet->selectedImage();
        },
        5000));
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->selectedImageName(), QStringLiteral("会议截图.png"));
    EXPECT_EQ(sheet->selectedImage()->size(), QSize(60, 40));
    sheet->reject();
    fixture.recorded();
    // Named connections stay registered in the process until they are removed, so this one would
    // outlast the test.
    QDBusConnection::disconnectFromBus(QStringLiteral("launcher"));
}

// A bus that admits peers of unknown user (anonymous authentication, anonymous-bus.conf): the
// app serves nothing to a caller it cannot tell is this user.
class DesktopIntegrationOnAnonymousBus : public DesktopIntegration
{
  protected:
    void SetUp() override
    {
        if (!qEnvironmentVariableIsSet("TAVRIX_ANONYMOUS_BUS")) {
            GTEST_SKIP() << "needs the anonymous bus (anonymous-bus.conf)";
        }
        DesktopIntegration::SetUp();
    }
};

// Every method of the app's object, each refused to a caller of unknown user before it does
// anything: no window comes up, no file is read, no store command runs.
TEST_F(DesktopIntegrationOnAnonymousBus, NoMethodIsServedToAnUnknownUser)
{
    test::TempDir files;
    QImage picture(60, 40, QImage::Format_RGB32);
    picture.fill(Qt::white);
    const QString path = QString::fromStdString((files.path() / "会议截图.png").string());
    ASSERT_TRUE(picture.save(path));
    const QString application = QString::fromLatin1(ApplicationService::kInterface);
    const QString reminders = QStringLiteral("app.tavrix.Tavrix.Reminders");
    struct Case
    {
        QString interface;
        QString method;
        QVariantList arguments;
    };
    // `Run` comes twice: `list` only reads and `add` would change the store. The `add` names the
    // app's own directory, so a wrong directory cannot be the reason for its refusal; what remains
    // is the unknown caller.
    const Case cases[] = {
        {application, QStringLiteral("Activate"), {QVariantMap()}},
        {application,
         QStringLiteral("ActivateAction"),
         {QStringLiteral("new-reminder"), QVariant::fromValue(QVariantList()), QVariantMap()}},
        {application, QStringLiteral("Open"), {QStringList{QUrl::fromLocalFile(path).toString()}, QVariantMap()}},
        {reminders, QStringLiteral("Run"), {QStringLiteral("list"), QStringList(), QVariantMap()}},
        {reminders,
         QStringLiteral("Run"),
         {QStringLiteral("add"),
          QStringList{QStringLiteral("买牛奶")},
          QVariantMap{{QStringLiteral("dataDirectory"), QString::fromStdString(directory().string())}}}},
    };
    // The cases share one app, so each relies on the window still being hidden after the one
    // before.
    fixture.app().mainWindow()->hide();
    QDBusConnection caller = QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("caller"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.method.toStdString());
        QDBusMessage m = QDBusMessage::createMethodCall(QString::fromLatin1(ApplicationService::kServiceName),
                                                        QString::fromLatin1(ApplicationService::kObjectPath),
                                                        c.interface,
                                                        c.method);
        m.setArguments(c.arguments);
        QDBusPendingCall answer = caller.asyncCall(m);
        EXPECT_TRUE(QTest::qWaitFor([&] { return answer.isFinished(); }, 5000));
        EXPECT_TRUE(answer.isError());
        // The type matters: an unknown method or bad arguments would be an error as well, but
        // would not show that the caller was turned away.
        EXPECT_EQ(answer.error().type(), QDBusError::AccessDenied) << answer.error().message().toStdString();
        // Gives work queued by a call time to run; without it a window that opened late would be
        // missed by the checks below.
        fixture.settle();
        EXPECT_FALSE(fixture.app().mainWindow()->isVisible());
        EXPECT_FALSE(fixture.app().navigation().showNewReminderSheet());
        EXPECT_FALSE(fixture.app().navigation().showSmartImportSheet());
        EXPECT_EQ(fixture.find<SmartImportView>("smartImportSheet"), nullptr);
        EXPECT_TRUE(fixture.store().reminders().empty());
    }
    QDBusConnection::disconnectFromBus(QStringLiteral("caller"));

    // On this bus the tool is an unknown caller too. Its command is refused like the others, and
    // since the directory is locked it reports the running app and writes nothing.
    const CliRun added = cli({QStringLiteral("add"), QStringLiteral("买牛奶")}, directory());
    EXPECT_EQ(added.status, 1);
    EXPECT_EQ(added.err, "tavrix-cli: 塔维备忘正在运行，请在应用中操作。\n");
    EXPECT_TRUE(fixture.store().reminders().empty());
}

// Builds a second app on the fixture's store, since the launch itself is under test. The loop is
// settled before the first check, so a window shown with a delay would be caught.
TEST(BackgroundStart, ShowsNoWindowUntilAsked)
{
    test::AppFixture fixture;
    TavrixApp::Options options;
    options.tray = false;
    TavrixApp app(fixture.store(), std::move(options));
    app.launch(/*inBackground=*/true);
    test::AppFixture::settle();
    EXPECT_FALSE(app.mainWindow()->isVisible());
    app.showToday(); // the summary of missed reminders
    EXPECT_TRUE(app.mainWindow()->isVisible());
    // showToday() also changes the store's filter, so the window opens on today's reminders and
    // not on the list selected before.
    EXPECT_EQ(fixture.store().selectedFilter(), SmartFilter::today);
}

} // namespace
} // namespace tavrix
