// The screenshot portal against a portal written here, on a private session bus: the test's
// process owns org.freedesktop.portal.Desktop on a second connection and answers like the real one.
#include <future>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QFile>
#include <QObject>
#include <QTimer>
#include <QUrl>
#include <QVariantMap>

#include <gtest/gtest.h>

#include "core/capture/ScreenCaptureService.h"
#include "platform/PortalScreenshotProvider.h"
#include "tests/platform/QtTestApplication.h"
#include "tests/support/TestSupport.h"

namespace tavrix {
namespace {

namespace fs = std::filesystem;

// What the fake portal does with the next Screenshot call.
enum class Answer
{
    // Ends with code 0 and the address of a fresh copy of the fixture picture.
    image,
    // Ends with code 1 and an empty result map, so no file is written.
    cancel,
    impostorFirst, // an impostor sends a success with its own file first, then the portal cancels
    noPicker,      // ends an interactive request with 2 and gives the whole screen otherwise (wlroots)
    refuse,        // ends every request with 2
};

// Stands in for the portal in two steps: the slot records the request and returns its path, and a
// timer later sends the Response signal on that path. Both steps run in the test's thread, and
// only while that thread processes Qt events, as onWorker does.
class FakePortal final : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Screenshot")
    Q_PROPERTY(uint version READ version)

  public:
    FakePortal(QDBusConnection portal, QDBusConnection impostor, fs::path folder)
        : m_portal(portal)
        , m_impostor(impostor)
        , m_folder(std::move(folder))
    {}
    uint version() const
    {
        return 2;
    }
    Answer answer = Answer::image;
    QVariantMap lastOptions;
    QString lastParent;
    // Grows by one entry per call, so {true, false} means a picker was asked for first and then a
    // request without one followed.
    std::vector<bool> interactive; // of each request
    QString savedFile;

  public Q_SLOTS:
    // The last parameter is not a D-Bus argument. Qt fills it with the call itself, which is how
    // the slot learns the caller's unique bus name.
    QDBusObjectPath Screenshot(const QString& parent, const QVariantMap& options, const QDBusMessage& message)
    {
        lastOptions = options;
        lastParent = parent;
        interactive.push_back(options.value("interactive").toBool());
        QString sender = message.service();
        // The request path holds the caller's name without its colon and with underscores for
        // dots: ":1.42" becomes "1_42", and with the token "abc" the path ends in
        // request/1_42/abc.
        sender.remove(0, 1).replace('.', '_');
        const QString path = QString("/org/freedesktop/portal/desktop/request/%1/%2")
                                 .arg(sender, options.value("handle_token").toString());
        // The delay lets the method's reply, with the path in it, leave before the Response. The
        // picker flag is copied because a later call may have changed the vector by then.
        QTimer::singleShot(50, this, [this, path, picker = interactive.back()] { respond(path, picker); });
        return QDBusObjectPath(path);
    }

  private:
    void send(QDBusConnection& bus, const QString& path, uint code, const QString& file)
    {
        QDBusMessage signal = QDBusMessage::createSignal(path, "org.freedesktop.portal.Request", "Response");
        QVariantMap results;
        if (!file.isEmpty()) {
            results.insert("uri", QUrl::fromLocalFile(file).toString());
        }
        // The order and types form the signal's signature: an unsigned code, then the map. An int
        // in place of the uint would give a different signature.
        signal << code << results;
        bus.send(signal);
    }
    QString writeShot(const char* name)
    {
        const QString file = QString::fromStdString((m_folder / name).string());
        // QFile::copy does not overwrite, so an earlier shot of the same name has to be gone from
        // the folder first.
        QFile::copy(QString(TAVRIX_OCR_FIXTURES) + "/chat-light.png", file);
        return file;
    }
    void respond(const QString& path, bool picker)
    {
        // With noPicker only the interactive request ends here. The following plain one falls
        // through to the image at the bottom.
        if (answer == Answer::refuse || (answer == Answer::noPicker && picker)) {
            send(m_portal, path, 2, {});
            return;
        }
        if (answer == Answer::impostorFirst) {
            // Path, signal name and arguments are just what the portal would send. Only the
            // sending connection differs, so the receiver has to check the sender to tell them
            // apart.
            send(m_impostor, path, 0, writeShot("impostor.png"));
            // Another 50 ms puts the portal's cancel behind the forged success, so a receiver that
            // takes the first answer would return the wrong picture.
            QTimer::singleShot(50, this, [this, path] { send(m_portal, path, 1, {}); });
            return;
        }
        if (answer == Answer::cancel) {
            send(m_portal, path, 1, {});
            return;
        }
        savedFile = writeShot("Screenshot.png");
        send(m_portal, path, 0, savedFile);
    }

    QDBusConnection m_portal;
    QDBusConnection m_impostor;
    fs::path m_folder;
};

// Gives each test its own portal and folders. The capture runs on a worker thread, while the
// test's thread plays the portal.
class PortalScreenshot : public testing::Test
{
  protected:
    static void SetUpTestSuite()
    {
        test::ensureQtApplication<QCoreApplication>();
    }
    void SetUp() override
    {
        // A skip here keeps the test body from running, but TearDown still runs, with the pointers
        // null.
        if (!std::getenv("TAVRIX_PRIVATE_BUS")) {
            GTEST_SKIP() << "needs a private session bus (with-session-bus.sh)";
        }
        // Each named connection has its own unique name on the bus, also apart from the shared
        // sessionBus() connection, so portal, impostor and client are three different peers.
        portalBus =
            std::make_unique<QDBusConnection>(QDBusConnection::connectToBus(QDBusConnection::SessionBus, "portal"));
        impostorBus =
            std::make_unique<QDBusConnection>(QDBusConnection::connectToBus(QDBusConnection::SessionBus, "impostor"));
        portal = std::make_unique<FakePortal>(*portalBus, *impostorBus, portalFiles.path());
        // The object goes up before the service name is claimed, so whoever sees the name also
        // finds the object.
        ASSERT_TRUE(portalBus->registerObject(PortalScreenshotProvider::kPath,
                                              portal.get(),
                                              QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllProperties));
        // Fails when another process already owns the name, which is one reason for the private
        // bus.
        ASSERT_TRUE(portalBus->registerService(PortalScreenshotProvider::kService));
    }
    void TearDown() override
    {
        if (portalBus) {
            portalBus->unregisterService(PortalScreenshotProvider::kService);
            portalBus->unregisterObject(PortalScreenshotProvider::kPath);
            // Qt keeps connections by name. Dropping both lets the next SetUp open new ones
            // instead of getting these back.
            QDBusConnection::disconnectFromBus("portal");
            QDBusConnection::disconnectFromBus("impostor");
        }
    }
    // Runs `work` on a worker thread while this thread serves the portal.
    template <typename F> static auto onWorker(F work)
    {
        // The async policy is needed: a deferred task would never report ready, and the loop below
        // would not end.
        auto pending = std::async(std::launch::async, work);
        // Waits at most 5 ms at a time, then delivers D-Bus calls and due timers. If this thread
        // simply blocked, the fake portal could not answer the worker.
        while (pending.wait_for(std::chrono::milliseconds(5)) != std::future_status::ready) {
            QCoreApplication::processEvents();
        }
        return pending.get();
    }
    std::optional<std::string> capture()
    {
        return onWorker([this] {
            PortalScreenshotProvider provider;
            // Far above the 50 to 100 ms the fake portal takes, yet it bounds a test whose answer
            // is missed.
            provider.setTimeout(std::chrono::seconds(10));
            return ScreenCaptureService::captureInteractiveArea(&provider, out.path());
        });
    }
    ScreenCaptureService::CaptureResult captureArea(const QString& parent = {})
    {
        // The parent is copied into the task, and the provider is built and used on the worker
        // alone.
        return onWorker([this, parent] {
            PortalScreenshotProvider provider(QDBusConnection::sessionBus(), parent);
            provider.setTimeout(std::chrono::seconds(10));
            return ScreenCaptureService::captureArea(&provider, out.path());
        });
    }

    test::TempDir portalFiles;
    test::TempDir out;
    std::unique_ptr<QDBusConnection> portalBus;
    std::unique_ptr<QDBusConnection> impostorBus;
    // The bus registration holds only a plain pointer to this object, so TearDown unregisters it
    // before the fixture's members are destroyed.
    std::unique_ptr<FakePortal> portal;
};

TEST_F(PortalScreenshot, AnsweredImageIsTakenAndNoFileIsLeft)
{
    EXPECT_TRUE(onWorker([] { return PortalScreenshotProvider().isAvailable(); }));
    portal->answer = Answer::image;
    const auto image = capture();
    ASSERT_TRUE(image.has_value());
    // Byte equality shows that the file is passed on as it is, not decoded and encoded again.
    EXPECT_EQ(*image, test::readFile(std::string(TAVRIX_OCR_FIXTURES) + "/chat-light.png"));
    EXPECT_EQ(portal->lastOptions.value("interactive").toBool(), true);
    EXPECT_TRUE(test::listDirectory(out.path()).empty());
    EXPECT_TRUE(test::listDirectory(portalFiles.path()).empty()); // the portal's copy moved, not left
}

TEST_F(PortalScreenshot, CancelGivesNothing)
{
    portal->answer = Answer::cancel;
    EXPECT_EQ(capture(), std::nullopt);
    // The same cancel seen through the richer call, which names the outcome where capture() can
    // only give nothing.
    EXPECT_EQ(captureArea().outcome, CaptureOutcome::cancelled);
    EXPECT_TRUE(test::listDirectory(out.path()).empty());
}

TEST_F(PortalScreenshot, WithoutARegionPickerTheWholeScreenComesToBeCut)
{
    portal->answer = Answer::noPicker;
    const auto result = captureArea("x11:4a00007");
    EXPECT_EQ(result.outcome, CaptureOutcome::wholeScreen);
    EXPECT_EQ(result.bytes, test::readFile(std::string(TAVRIX_OCR_FIXTURES) + "/chat-light.png"));
    // The first request, with a picker, ended with 2. The second, without one, brought the
    // picture, so the outcome says wholeScreen and the region is still to be cut.
    EXPECT_EQ(portal->interactive, (std::vector<bool>{true, false}));
    EXPECT_EQ(portal->lastParent, "x11:4a00007");
    EXPECT_TRUE(test::listDirectory(out.path()).empty());
    EXPECT_TRUE(test::listDirectory(portalFiles.path()).empty());
}

TEST_F(PortalScreenshot, ARefusedRequestIsToldApartFromACancel)
{
    portal->answer = Answer::refuse;
    EXPECT_EQ(captureArea().outcome, CaptureOutcome::refused);
    // The fallback is tried here too, and only after both requests end with 2 is the outcome
    // refused.
    EXPECT_EQ(portal->interactive, (std::vector<bool>{true, false}));
}

TEST_F(PortalScreenshot, AnImpostorsAnswerIsIgnored)
{
    portal->answer = Answer::impostorFirst;
    EXPECT_EQ(capture(), std::nullopt); // the impostor's "success" would have been an image
    // An accepted answer has its file taken out of this folder, as the image test shows. The
    // impostor's file still lying here means its answer was not acted on.
    EXPECT_EQ(test::listDirectory(portalFiles.path()), std::vector<std::string>{"impostor.png"});
}

TEST_F(PortalScreenshot, NoPortalIsNotAvailable)
{
    // The object stays registered on the connection, but with no owner of the service name a
    // client cannot reach it.
    portalBus->unregisterService(PortalScreenshotProvider::kService);
    EXPECT_FALSE(onWorker([] { return PortalScreenshotProvider().isAvailable(); }));
    EXPECT_EQ(capture(), std::nullopt);
    EXPECT_EQ(captureArea().outcome, CaptureOutcome::unavailable);
}

} // namespace
} // namespace tavrix

#include "PortalScreenshotTest.moc"
