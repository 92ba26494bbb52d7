// A notification server for the app bench's private session bus: it takes the name
// org.freedesktop.Notifications and answers as a desktop's server does (ids, replacing, closing),
// showing nothing.
#include <cstdio>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QSet>
#include <QStringList>
#include <QVariantMap>

namespace {

// The exported slots answer the D-Bus calls, and the only state is a set of ids taken to be on
// screen plus the last id issued. Notify adds to that set, and CloseNotification takes from it and
// signals only when something was there. main exports the object before claiming the bus name,
// then runs the event loop that delivers the calls.
class Server final : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")

  public slots:
    uint Notify(const QString&,
                uint replacesId,
                const QString&,
                const QString&,
                const QString&,
                const QStringList&,
                const QVariantMap&,
                int)
    {
        // An id is reused only while it is on screen; otherwise the counter is raised first, so
        // ids start at 1. Once 1 is closed, a Notify that replaces 1 gets 2.
        const uint id = m_onScreen.contains(replacesId) ? replacesId : ++m_lastId;
        m_onScreen.insert(id);
        return id;
    }
    void CloseNotification(uint id)
    {
        if (m_onScreen.remove(id)) {
            QDBusMessage signal = QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/Notifications"),
                                                             QStringLiteral("org.freedesktop.Notifications"),
                                                             QStringLiteral("NotificationClosed"));
            // In the notification specification reason 3 means closed by a CloseNotification call.
            // The cast keeps the argument an unsigned D-Bus integer.
            signal << id << uint(3);
            QDBusConnection::sessionBus().send(signal);
        }
    }
    QStringList GetCapabilities()
    {
        return {QStringLiteral("actions"), QStringLiteral("body")};
    }
    // Qt D-Bus sends the return value as the first output and the non-const references after it,
    // so the parameter order is part of the reply.
    QString GetServerInformation(QString& vendor, QString& version, QString& specVersion)
    {
        vendor = QStringLiteral("Tavrix bench");
        version = QStringLiteral("1");
        specVersion = QStringLiteral("1.2");
        return QStringLiteral("fake-notification-server");
    }

  private:
    QSet<uint> m_onScreen;
    uint m_lastId = 0;
};

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    Server server;
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.registerObject(
            QStringLiteral("/org/freedesktop/Notifications"), &server, QDBusConnection::ExportAllSlots) ||
        !bus.registerService(QStringLiteral("org.freedesktop.Notifications"))) {
        std::fprintf(stderr, "fake_notification_server: cannot take org.freedesktop.Notifications\n");
        return 1;
    }
    return QCoreApplication::exec();
}

#include "fake_notification_server.moc"
