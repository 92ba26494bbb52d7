/*
 * Checks what happens when the application is started or called while it already runs, over a
 * private session bus. One ApplicationService claims the name in the test, another connection or
 * process calls it, and the handlers note what they are given, so that both content and order can
 * be compared. The first service answers on the test's own thread, so a test that waits for
 * another party must keep processing events; blocking there would leave the caller without its
 * reply. The last test needs no bus and stands outside the fixture.
 */
#include <future>
#include <thread>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QElapsedTimer>
#include <QProcess>

#include <gtest/gtest.h>

#include "app/shell/ApplicationService.h"
#include "tests/platform/QtTestApplication.h"
#include "tests/support/TestSupport.h"

namespace tavrix {
namespace {

// Runs on a private session bus (with-session-bus.sh); never the user's.
class SingleInstance : public ::testing::Test
{
  protected:
    // A connected bus is not enough, since on a desktop it would be the user's own; the variable
    // marks the private one. Skipping here also keeps the test's body from running. The
    // application object comes first because the bus connection depends on it.
    void SetUp() override
    {
        test::ensureQtApplication<QCoreApplication>();
        if (!qEnvironmentVariableIsSet("TAVRIX_PRIVATE_BUS") || !QDBusConnection::sessionBus().isConnected()) {
            GTEST_SKIP() << "needs a private session bus (dbus-run-session)";
        }
    }
};

// The second launch is the real program in its own process, so its exit code and the data
// directory it was given can be checked as well.
TEST_F(SingleInstance, ASecondLaunchActivatesTheFirstAndExitsZero)
{
    ApplicationService first(QDBusConnection::sessionBus());
    ASSERT_EQ(first.claim(), ApplicationService::Claim::primary);
    int activations = 0;
    QStringList actions;
    // By position: activation, a desktop action by name, addresses to open, and a fourth handler
    // left empty.
    first.setHandlers({[&] { ++activations; }, [&](const QString& a) { actions << a; }, [](const QStringList&) {}, {}});

    test::TempDir data;
    QProcess second;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    // A data directory of its own: a reminders file appearing there would show that the second
    // process went on to start fully.
    env.insert(QStringLiteral("XDG_DATA_HOME"), QString::fromStdString(data.path().string()));
    second.setProcessEnvironment(env);
    second.start(QStringLiteral(TAVRIX_APP_BINARY), {});
    ASSERT_TRUE(second.waitForStarted(10000));
    QElapsedTimer clock;
    clock.start();
    // Processes events instead of blocking in waitForFinished: the second process waits for an
    // answer that only this thread can give, and would not leave before it. The clock ends the
    // loop after 30 seconds if it hangs.
    while (second.state() != QProcess::NotRunning && clock.elapsed() < 30000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    ASSERT_EQ(second.state(), QProcess::NotRunning) << "the second launch did not leave";
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.exitCode(), 0);
    EXPECT_EQ(activations, 1);
    // It never opened the data directory of the first.
    EXPECT_FALSE(std::filesystem::exists(data.path() / "Tavrix" / "reminders.json"));

    // The desktop actions arrive the same way.
    QDBusMessage call = QDBusMessage::createMethodCall(QString::fromLatin1(ApplicationService::kServiceName),
                                                       QString::fromLatin1(ApplicationService::kObjectPath),
                                                       QString::fromLatin1(ApplicationService::kInterface),
                                                       QStringLiteral("ActivateAction"));
    // The action's name, an empty list of parameters and empty platform data, in the order the
    // method takes them.
    call << QStringLiteral("new-reminder") << QVariant::fromValue(QVariantList()) << QVariantMap();
    // Sent without waiting, because the service that answers runs on this same thread, in the loop
    // below.
    QDBusConnection::sessionBus().asyncCall(call);
    for (int i = 0; i < 200 && actions.isEmpty(); ++i) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    EXPECT_EQ(actions, QStringList{QStringLiteral("new-reminder")});
}

// Requests made before there are handlers are kept and served in order of arrival, inside
// setHandlers itself: no events are processed before `seen` is compared.
TEST_F(SingleInstance, RequestsBeforeTheAppIsReadyWaitForIt)
{
    ApplicationService service(QDBusConnection::sessionBus());
    service.activate();
    service.activateAction(QStringLiteral("clipboard-import"));
    QStringList seen;
    service.setHandlers({[&] { seen << QStringLiteral("activate"); },
                         [&](const QString& a) { seen << a; },
                         [](const QStringList&) {},
                         {}});
    EXPECT_EQ(seen, (QStringList{QStringLiteral("activate"), QStringLiteral("clipboard-import")}));
}

// A launcher's activation token comes in the request's platform data; the app takes it just
// before it serves the request, so that the window it brings up is activated with it.
TEST_F(SingleInstance, ARequestsActivationTokenIsHandedBeforeItIsServed)
{
    ApplicationService first(QDBusConnection::sessionBus());
    ASSERT_EQ(first.claim(), ApplicationService::Claim::primary);
    QStringList seen;
    ApplicationService::Handlers handlers{[&] { seen << QStringLiteral("activate"); },
                                          [&](const QString& a) { seen << a; },
                                          [&](const QStringList& uris) { seen << uris; },
                                          {}};
    // Set by name, as the braces above fill only the first four handlers.
    handlers.activationToken = [&](const QString& token) { seen << QStringLiteral("token ") + token; };
    first.setHandlers(std::move(handlers));

    const auto call = [](const char* member) {
        return QDBusMessage::createMethodCall(QString::fromLatin1(ApplicationService::kServiceName),
                                              QString::fromLatin1(ApplicationService::kObjectPath),
                                              QString::fromLatin1(ApplicationService::kInterface),
                                              QString::fromLatin1(member));
    };
    // Takes a QVariant rather than a string so that a case can send 42, which must be ignored and
    // not turned into the text "42".
    const auto withToken = [](const QVariant& token) {
        return QVariantMap{{QString::fromLatin1(ApplicationService::kActivationTokenKey), token}};
    };
    const struct
    {
        // Each case pairs a request with everything the handlers must note, in order: t2 with
        // new-reminder gives "token t2" and then "new-reminder".
        QDBusMessage request;
        QStringList served;
    } cases[] = {
        {call("Activate") << withToken(QStringLiteral("t1")), {QStringLiteral("token t1"), QStringLiteral("activate")}},
        {call("ActivateAction") << QStringLiteral("new-reminder") << QVariant::fromValue(QVariantList())
                                << withToken(QStringLiteral("t2")),
         {QStringLiteral("token t2"), QStringLiteral("new-reminder")}},
        {call("Open") << QStringList{QStringLiteral("file:///tmp/a.png")} << withToken(QStringLiteral("t3")),
         {QStringLiteral("token t3"), QStringLiteral("file:///tmp/a.png")}},
        // No token, an empty one or one that is not a string: the request only.
        {call("Activate") << QVariantMap(), {QStringLiteral("activate")}},
        {call("Activate") << withToken(QString()), {QStringLiteral("activate")}},
        {call("Activate") << withToken(42), {QStringLiteral("activate")}},
    };
    // Another connection, as another process would call.
    QDBusConnection other = QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("launcher"));
    for (const auto& c : cases) {
        seen.clear();
        QDBusPendingCall pending = other.asyncCall(c.request);
        // Served once the bus has named the caller's user.
        QElapsedTimer clock;
        clock.start();
        // Waits for both the reply and the handlers' notes, so neither is checked too early
        // whichever comes first; ten seconds end the wait if one never comes.
        while ((!pending.isFinished() || seen.size() < c.served.size()) && clock.elapsed() < 10000) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            // processEvents returns at once when nothing is pending; the pause keeps the loop from
            // using a whole core.
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        EXPECT_FALSE(pending.isError()) << pending.error().message().toStdString();
        EXPECT_EQ(seen, c.served) << c.request.member().toStdString();
    }
    QDBusConnection::disconnectFromBus(QStringLiteral("launcher"));
}

// A launch that finds Tavrix running hands over the token it was given or asked for; a start in
// the background activates nothing and asks for no token.
TEST_F(SingleInstance, AHandingOverLaunchSendsItsActivationToken)
{
    ApplicationService first(QDBusConnection::sessionBus());
    ASSERT_EQ(first.claim(), ApplicationService::Claim::primary);
    QStringList seen;
    ApplicationService::Handlers handlers{
        [&] { seen << QStringLiteral("activate"); }, [](const QString&) {}, [](const QStringList&) {}, {}};
    handlers.activationToken = [&](const QString& token) { seen << QStringLiteral("token ") + token; };
    first.setHandlers(std::move(handlers));

    for (const bool inBackground : {false, true}) {
        seen.clear();
        int asked = 0;
        // The launch blocks on its call: it runs beside the first one's event loop.
        auto launch = std::async(std::launch::async, [&] {
            // A connection under its own name, used from the launching thread, so that the call
            // goes over the bus as another process's would.
            const QString name = QStringLiteral("second-launch");
            ApplicationService::Claim claim = ApplicationService::Claim::noBus;
            {
                // The inner block ends the service before its connection is closed by name below.
                ApplicationService second(QDBusConnection::connectToBus(QDBusConnection::SessionBus, name));
                claim = second.claim({}, !inBackground, {}, [&] {
                    // Counted on the launching thread and read only after launch.get(), which
                    // orders the two accesses.
                    ++asked;
                    return QStringLiteral("launch-token");
                });
            }
            QDBusConnection::disconnectFromBus(name);
            return claim;
        });
        // Asks without waiting, so this thread is free to serve the call that the launch is
        // blocked on.
        while (launch.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        }
        EXPECT_EQ(launch.get(), ApplicationService::Claim::handedOver);
        EXPECT_EQ(asked, inBackground ? 0 : 1);
        // A normal launch brings its token first and then the activation; one in the background
        // must leave the list empty.
        const QStringList served = inBackground
                                       ? QStringList()
                                       : QStringList{QStringLiteral("token launch-token"), QStringLiteral("activate")};
        EXPECT_EQ(seen, served);
    }
}

TEST(SingleInstanceWithoutBus, NoBusLeavesItToTheDataDirectoryLock)
{
    test::ensureQtApplication<QCoreApplication>();
    // No connection was opened under this name, so the object is a disconnected one and claim()
    // reports that instead of failing.
    ApplicationService service(QDBusConnection(QStringLiteral("not-connected")));
    EXPECT_EQ(service.claim(), ApplicationService::Claim::noBus);
}

} // namespace
} // namespace tavrix
