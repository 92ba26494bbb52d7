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
    void SetUp() override
    {
        test::ensureQtApplication<QCoreApplication>();
        if (!qEnvironmentVariableIsSet("TAVRIX_PRIVATE_BUS") || !QDBusConnection::sessionBus().isConnected()) {
            GTEST_SKIP() << "needs a private session bus (dbus-run-session)";
        }
    }
};

TEST_F(SingleInstance, ASecondLaunchActivatesTheFirstAndExitsZero)
{
    ApplicationService first(QDBusConnection::sessionBus());
    ASSERT_EQ(first.claim(), ApplicationService::Claim::primary);
    int activations = 0;
    QStringList actions;
    first.setHandlers({[&] { ++activations; }, [&](const QString& a) { actions << a; }, [](const QStringList&) {}, {}});

    test::TempDir data;
    QProcess second;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("XDG_DATA_HOME"), QString::fromStdString(data.path().string()));
    second.setProcessEnvironment(env);
    second.start(QStringLiteral(TAVRIX_APP_BINARY), {});
    ASSERT_TRUE(second.waitForStarted(10000));
    QElapsedTimer clock;
    clock.start();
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
    call << QStringLiteral("new-reminder") << QVariant::fromValue(QVariantList()) << QVariantMap();
    QDBusConnection::sessionBus().asyncCall(call);
    for (int i = 0; i < 200 && actions.isEmpty(); ++i) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    EXPECT_EQ(actions, QStringList{QStringLiteral("new-reminder")});
}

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

TEST(SingleInstanceWithoutBus, NoBusLeavesItToTheDataDirectoryLock)
{
    test::ensureQtApplication<QCoreApplication>();
    ApplicationService service(QDBusConnection(QStringLiteral("not-connected")));
    EXPECT_EQ(service.claim(), ApplicationService::Claim::noBus);
}

} // namespace
} // namespace tavrix
