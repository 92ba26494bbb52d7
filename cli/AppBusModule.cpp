// The session-bus module of tavrix-cli (libtavrix-appbus.so: QtDBus), opened only when the app
// holds the data directory; its one export is its table of functions.
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QVariantMap>

#include "cli/AppBusModuleTable.h"
#include "core/commands/RemindersInterface.h"
#include "core/model/SmartFilter.h"

namespace {

using namespace tavrix;
using namespace tavrix::cli;
namespace remindersBus = tavrix::commands::remindersBus;

Forwarded forward(const StoreRequest& request, const AppForwarding& forwarding)
{
    // QtDBus wants an application object; the tool has none of its own. It lives as long as the
    // process (QtDBus's thread may still deliver after the call), and Qt's own messages stay off
    // the tool's standard error, which carries only what the command says.
    if (!QCoreApplication::instance()) {
        qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
        static int argc = 1;
        static char name[] = "tavrix-cli";
        static char* argv[] = {name, nullptr};
        static QCoreApplication* app = new QCoreApplication(argc, argv);
        (void)app;
    }
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        return {};
    }
    QStringList arguments;
    for (const auto& a : request.arguments) {
        arguments << QString::fromStdString(a);
    }
    QVariantMap options;
    options.insert(QStringLiteral("dataDirectory"), QString::fromStdString(forwarding.dataDirectory.string()));
    const std::string_view filter = rawValue(request.filter);
    options.insert(QStringLiteral("filter"), QString::fromUtf8(filter.data(), qsizetype(filter.size())));
    options.insert(QStringLiteral("search"), QString::fromStdString(request.search));
    options.insert(QStringLiteral("json"), request.json);
    if (!request.input.empty()) {
        options.insert(QStringLiteral("input"), QByteArray::fromStdString(request.input));
    }
    if (forwarding.now) {
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(forwarding.now->time_since_epoch());
        options.insert(QStringLiteral("now"), QVariant::fromValue(qlonglong(ms.count())));
    }
    if (forwarding.zoneId) {
        options.insert(QStringLiteral("zone"), QString::fromStdString(*forwarding.zoneId));
    }
    QDBusMessage call = QDBusMessage::createMethodCall(QString::fromLatin1(remindersBus::kService),
                                                       QString::fromLatin1(remindersBus::kPath),
                                                       QString::fromLatin1(remindersBus::kInterface),
                                                       QString::fromLatin1(remindersBus::kRun));
    call << QString::fromStdString(request.name) << arguments << options;
    // No auto-start: a command for a running app never starts one.
    call.setAutoStartService(false);
    const QDBusMessage reply =
        bus.call(call,
                 QDBus::Block,
                 request.name == remindersBus::kSyncCommand ? remindersBus::kSyncTimeoutMs : remindersBus::kTimeoutMs);
    Forwarded forwarded;
    if (reply.type() == QDBusMessage::ErrorMessage) {
        // No reply: the app took the call and left without answering (the bus says so when it
        // quits or is killed), or the answer did not come in time. Either way the command
        // reached the app; whether the app is still there tells the two apart.
        const QString name = reply.errorName();
        if (name == QLatin1String("org.freedesktop.DBus.Error.NoReply") ||
            name == QLatin1String("org.freedesktop.DBus.Error.Timeout") ||
            name == QLatin1String("org.freedesktop.DBus.Error.TimedOut")) {
            const auto owner = bus.interface()->isServiceRegistered(QString::fromLatin1(remindersBus::kService));
            forwarded.kind = owner.isValid() && owner.value() ? Forwarded::Kind::noAnswer : Forwarded::Kind::appQuit;
        }
        return forwarded;
    }
    const QVariantList values = reply.arguments();
    if (reply.type() != QDBusMessage::ReplyMessage || values.size() != 3) {
        return forwarded;
    }
    forwarded.kind = Forwarded::Kind::answered;
    forwarded.outcome.status = values[0].toInt();
    forwarded.outcome.out = values[1].toString().toStdString();
    forwarded.outcome.err = values[2].toString().toStdString();
    return forwarded;
}

const AppBusModuleTable kTable{AppBusModuleTable::kVersion, &forward};

} // namespace

extern "C" __attribute__((visibility("default"))) const void* tavrix_appbus_module_v1()
{
    return &kTable;
}
