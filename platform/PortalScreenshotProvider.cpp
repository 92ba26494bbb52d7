#include "platform/PortalScreenshotProvider.h"

#include <mutex>

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusReply>
#include <QDBusServiceWatcher>
#include <QEventLoop>
#include <QFile>
#include <QObject>
#include <QTimer>
#include <QUrl>
#include <QVariantMap>

#include "core/capture/CaptureProgram.h"
#include "core/text/Uuid.h"

namespace tavrix {

namespace {

// Receives the portal's Response on the request path and checks who sent it.
class ResponseListener final : public QObject
{
    Q_OBJECT

  public:
    QString expectedSender;
    bool answered = false;
    uint code = 2;
    QVariantMap results;
    QEventLoop* loop = nullptr;

  public Q_SLOTS:
    void onResponse(const QDBusMessage& message)
    {
        if (message.service() != expectedSender || message.arguments().size() < 2) {
            return; // not from the portal: ignored
        }
        answered = true;
        code = message.arguments().at(0).toUInt();
        results = qdbus_cast<QVariantMap>(message.arguments().at(1));
        if (loop) {
            loop->quit();
        }
    }
};

QString ownerOf(const QDBusConnection& bus, const QString& name)
{
    const QDBusReply<QString> owner = bus.interface() ? bus.interface()->serviceOwner(name) : QDBusReply<QString>();
    return owner.isValid() ? owner.value() : QString();
}

} // namespace

PortalScreenshotProvider::PortalScreenshotProvider(QDBusConnection bus, QString parentWindow)
    : m_bus(std::move(bus))
    , m_parentWindow(std::move(parentWindow))
{}

bool PortalScreenshotProvider::isAvailable() const
{
    if (!m_bus.isConnected() || !m_bus.interface()) {
        return false;
    }
    // The portal is started by the bus on the first call: a name it can activate counts as one
    // that answers.
    if (ownerOf(m_bus, kService).isEmpty()) {
        const QDBusReply<QStringList> activatable = m_bus.interface()->activatableServiceNames();
        if (!activatable.isValid() || !activatable.value().contains(QString::fromLatin1(kService))) {
            return false;
        }
    }
    QDBusMessage get = QDBusMessage::createMethodCall(kService, kPath, "org.freedesktop.DBus.Properties", "Get");
    get << QString(kInterface) << QString("version");
    const QDBusMessage reply = m_bus.call(get, QDBus::Block, 25000);
    return reply.type() == QDBusMessage::ReplyMessage;
}

void PortalScreenshotProvider::registerApplication()
{
    // Newer portals learn an unsandboxed caller's id from this registry (before any other call of
    // the connection); older ones have no registry and take the id from the calling process.
    static std::once_flag once;
    std::call_once(once, [this] {
        QDBusMessage call =
            QDBusMessage::createMethodCall(kService, kPath, "org.freedesktop.host.portal.Registry", "Register");
        call << QString::fromLatin1(kApplicationId) << QVariantMap();
        (void)m_bus.call(call, QDBus::Block, 5000);
    });
}

std::optional<PortalScreenshotProvider::Response> PortalScreenshotProvider::request(bool interactive)
{
    const QString owner = ownerOf(m_bus, kService);
    if (owner.isEmpty()) {
        return std::nullopt;
    }
    QString token = QString::fromStdString("tavrix" + Uuid::random().toString());
    token.remove('-');
    QString sender = m_bus.baseService();
    sender.remove(0, 1).replace('.', '_');
    QString requestPath = QString("/org/freedesktop/portal/desktop/request/%1/%2").arg(sender, token);

    QEventLoop loop;
    ResponseListener listener;
    listener.expectedSender = owner;
    listener.loop = &loop;
    const auto listen = [&](bool on) {
        const char* iface = "org.freedesktop.portal.Request";
        const char* slot = SLOT(onResponse(QDBusMessage));
        on ? m_bus.connect(kService, requestPath, iface, "Response", &listener, slot)
           : m_bus.disconnect(kService, requestPath, iface, "Response", &listener, slot);
    };
    listen(true); // before the call, so an immediate answer is not missed

    QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kInterface, "Screenshot");
    QVariantMap options;
    options.insert("handle_token", token);
    options.insert("interactive", interactive);
    options.insert("modal", true);
    call << m_parentWindow << options;
    const QDBusMessage reply = m_bus.call(call, QDBus::Block, 10000);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
        listen(false);
        return std::nullopt;
    }
    const QString handle = qdbus_cast<QDBusObjectPath>(reply.arguments().at(0)).path();
    if (!handle.isEmpty() && handle != requestPath) { // an older portal picks its own path
        listen(false);
        requestPath = handle;
        listen(true);
    }

    QDBusServiceWatcher watcher(kService, m_bus, QDBusServiceWatcher::WatchForUnregistration);
    QObject::connect(&watcher, &QDBusServiceWatcher::serviceUnregistered, &loop, &QEventLoop::quit);
    QTimer::singleShot(m_timeout, &loop, &QEventLoop::quit);
    if (!listener.answered) {
        loop.exec();
    }
    listen(false);
    if (!listener.answered) {
        return std::nullopt; // the portal went away, or took too long
    }
    return Response{listener.code, listener.results.value("uri").toString()};
}

CaptureOutcome PortalScreenshotProvider::capture(const std::filesystem::path& output)
{
    if (!m_bus.isConnected() || !m_bus.interface()) {
        return CaptureOutcome::unavailable;
    }
    if (ownerOf(m_bus, kService).isEmpty()) {
        (void)m_bus.interface()->startService(QString::fromLatin1(kService)); // activatable, not running yet
        if (ownerOf(m_bus, kService).isEmpty()) {
            return CaptureOutcome::unavailable;
        }
    }
    registerApplication();
    auto response = request(true);
    bool wholeScreen = false;
    if (response && response->code == kOtherEnd) {
        // A desktop without a region picker of its own (wlroots) ends an interactive request at
        // once: the whole screen then, and the region is picked over it.
        response = request(false);
        wholeScreen = true;
    }
    if (!response) {
        return CaptureOutcome::failed;
    }
    if (response->code == kCancelled) {
        return CaptureOutcome::cancelled;
    }
    if (response->code != 0) {
        return CaptureOutcome::refused;
    }
    const QUrl uri(response->uri);
    if (!uri.isLocalFile()) {
        return CaptureOutcome::failed;
    }
    const QString file = uri.toLocalFile();
    // The portal saved the file for us alone: it moves to the capture path (copied across file
    // systems) and is not left behind.
    const QString target = QString::fromStdString(output.string());
    bool moved = QFile::rename(file, target);
    if (!moved) {
        moved = QFile::copy(file, target);
        QFile::remove(file);
    }
    if (!moved) {
        return CaptureOutcome::failed;
    }
    return wholeScreen ? CaptureOutcome::wholeScreen : CaptureOutcome::taken;
}

std::unique_ptr<CaptureProvider> defaultCaptureProvider(const QString& parentWindow)
{
    auto portal = std::make_unique<PortalScreenshotProvider>(QDBusConnection::sessionBus(), parentWindow);
    if (portal->isAvailable()) {
        return portal;
    }
    return ScreenCaptureService::firstInstalledProgram(
        ScreenCaptureService::knownCapturePrograms(), {}, ScreenCaptureService::isWaylandSession());
}

} // namespace tavrix

#include "PortalScreenshotProvider.moc"
