#include "platform/PortalScreenshotProvider.h"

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

PortalScreenshotProvider::PortalScreenshotProvider(QDBusConnection bus)
    : m_bus(std::move(bus))
{}

bool PortalScreenshotProvider::isAvailable() const
{
    if (!m_bus.isConnected() || ownerOf(m_bus, kService).isEmpty()) {
        return false;
    }
    QDBusMessage get = QDBusMessage::createMethodCall(kService, kPath, "org.freedesktop.DBus.Properties", "Get");
    get << QString(kInterface) << QString("version");
    const QDBusMessage reply = m_bus.call(get, QDBus::Block, 3000);
    return reply.type() == QDBusMessage::ReplyMessage;
}

bool PortalScreenshotProvider::capture(const std::filesystem::path& output)
{
    const QString owner = ownerOf(m_bus, kService);
    if (owner.isEmpty()) {
        return false;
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
    options.insert("interactive", true);
    options.insert("modal", true);
    call << QString() << options;
    const QDBusMessage reply = m_bus.call(call, QDBus::Block, 10000);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
        listen(false);
        return false;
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
    if (!listener.answered || listener.code != 0) {
        return false; // cancelled, failed, or the portal went away
    }
    const QUrl uri(listener.results.value("uri").toString());
    if (!uri.isLocalFile()) {
        return false;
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
    return moved;
}

std::unique_ptr<CaptureProvider> defaultCaptureProvider()
{
    auto portal = std::make_unique<PortalScreenshotProvider>();
    if (portal->isAvailable()) {
        return portal;
    }
    return ScreenCaptureService::firstInstalledProgram(ScreenCaptureService::knownCapturePrograms());
}

} // namespace tavrix

#include "PortalScreenshotProvider.moc"
