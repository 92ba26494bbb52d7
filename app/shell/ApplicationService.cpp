/*
 * Makes one process the primary instance on the session's D-Bus name and routes requests from
 * later launches and other callers to the application's handlers. claim either takes the name or
 * sends this launch's request to its owner. Incoming calls pass from the adaptors through a check
 * of the caller's user id and then reach the handlers. Requests that come before setHandlers wait
 * in m_waiting and run once it is called. Activation and open calls are answered as soon as they
 * are accepted, while a store command is answered by its handler.
 */
#include "app/shell/ApplicationService.h"

#include <unistd.h>

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>

namespace tavrix {

// The adaptors become children of this object, which owns them and is where Qt looks for them.
// They must exist before claim registers the object with ExportAdaptors.
ApplicationService::ApplicationService(QDBusConnection bus, QObject* parent)
    : QObject(parent)
    , m_bus(std::move(bus))
{
    new ApplicationAdaptor(this);
    new RemindersAdaptor(this);
}

// Only the primary instance has anything to withdraw; a claim that lost the name has already
// unregistered its object.
ApplicationService::~ApplicationService()
{
    if (m_registered) {
        m_bus.unregisterObject(QString::fromLatin1(kObjectPath));
        m_bus.unregisterService(QString::fromLatin1(kServiceName));
    }
}

// Returns primary when this process now owns the name, handedOver when the owner answered this
// launch's request, and noBus when there is no usable bus or the owner gave no proper reply.
ApplicationService::Claim ApplicationService::claim(const QStringList& openUris,
                                                    bool activateOther,
                                                    const QString& action,
                                                    const std::function<QString()>& activationToken)
{
    if (!m_bus.isConnected() || !m_bus.interface()) {
        return Claim::noBus;
    }
    const QString name = QString::fromLatin1(kServiceName);
    const auto owned = m_bus.interface()->isServiceRegistered(name);
    if (!owned.isValid()) {
        return Claim::noBus;
    }
    // The object is exported before the name is taken, so a caller that sees the name finds
    // something behind it.
    if (!owned.value()) {
        if (!m_bus.registerObject(QString::fromLatin1(kObjectPath), this, QDBusConnection::ExportAdaptors)) {
            return Claim::noBus;
        }
        // DontQueueService makes a lost race fail at once instead of leaving this process in line
        // for the name, and DontAllowReplacement keeps a later launch from taking it over.
        const auto reply = m_bus.interface()->registerService(
            name, QDBusConnectionInterface::DontQueueService, QDBusConnectionInterface::DontAllowReplacement);
        if (reply.isValid() && reply.value() == QDBusConnectionInterface::ServiceRegistered) {
            m_registered = true;
            return Claim::primary;
        }
        m_bus.unregisterObject(QString::fromLatin1(kObjectPath));
        // Another launch took the name a moment ago: hand over to it.
    }
    const auto method = [&](const QString& interface, const char* member) {
        return QDBusMessage::createMethodCall(
            name, QString::fromLatin1(kObjectPath), interface, QString::fromLatin1(member));
    };
    const QString application = QString::fromLatin1(kInterface);
    // Called only in the branches that send a real request, so a launch that becomes primary or
    // merely pings never asks for an activation token.
    const auto platformData = [&] {
        QVariantMap data;
        if (const QString token = activationToken ? activationToken() : QString(); !token.isEmpty()) {
            data.insert(QString::fromLatin1(kActivationTokenKey), token);
        }
        return data;
    };
    QDBusMessage call;
    // The order is a precedence: a non-empty action wins over URIs, and URIs over a plain
    // activation. An action given together with two URIs sends ActivateAction alone. The empty
    // list fills the parameter argument that ActivateAction declares.
    if (!action.isEmpty()) {
        call = method(application, "ActivateAction") << action << QVariant::fromValue(QVariantList()) << platformData();
    } else if (!openUris.isEmpty()) {
        call = method(application, "Open") << openUris << platformData();
    } else if (activateOther) {
        call = method(application, "Activate") << platformData();
    } else {
        call = method(QStringLiteral("org.freedesktop.DBus.Peer"), "Ping"); // only: is it there
    }
    // The first instance may still be starting; its object answers as soon as it is exported.
    const QDBusMessage reply = m_bus.call(call, QDBus::Block, 10000);
    // An error reply, including the one Qt produces after the 10000 ms timeout, counts as noBus.
    return reply.type() == QDBusMessage::ReplyMessage ? Claim::handedOver : Claim::noBus;
}

// Until this is called, requests are only collected. m_ready has to be set before the waiting ones
// run, because each calls its method again and would otherwise queue itself once more. They run in
// order of arrival, from a local list, so m_waiting is not changed while it is walked.
void ApplicationService::setHandlers(Handlers handlers)
{
    m_handlers = std::move(handlers);
    m_ready = true;
    auto waiting = std::move(m_waiting);
    m_waiting.clear();
    for (auto& request : waiting) {
        request();
    }
}

// Called before the request's own handler, so the token is already there when that handler brings
// up a window. A value that is missing, empty or not a string is ignored.
void ApplicationService::handActivationToken(const QVariantMap& platformData) const
{
    const QVariant token = platformData.value(QString::fromLatin1(kActivationTokenKey));
    if (m_handlers.activationToken && token.typeId() == QMetaType::QString && !token.toString().isEmpty()) {
        m_handlers.activationToken(token.toString());
    }
}

void ApplicationService::activate(const QVariantMap& platformData)
{
    if (!m_ready) {
        // The data is copied, since the bus call that brought it is over by the time the request
        // runs.
        m_waiting.emplace_back([this, platformData] { activate(platformData); });
        return;
    }
    handActivationToken(platformData);
    if (m_handlers.activate) {
        m_handlers.activate();
    }
}

void ApplicationService::activateAction(const QString& name, const QVariantMap& platformData)
{
    if (!m_ready) {
        m_waiting.emplace_back([this, name, platformData] { activateAction(name, platformData); });
        return;
    }
    handActivationToken(platformData);
    if (m_handlers.activateAction) {
        m_handlers.activateAction(name);
    }
}

void ApplicationService::open(const QStringList& uris, const QVariantMap& platformData)
{
    if (!m_ready) {
        m_waiting.emplace_back([this, uris, platformData] { open(uris, platformData); });
        return;
    }
    handActivationToken(platformData);
    if (m_handlers.open) {
        m_handlers.open(uris);
    }
}

// Compares the sender's unique connection name with this connection's own.
bool ApplicationService::isOwnCall(const QDBusMessage& message) const
{
    return message.service() == m_bus.baseService();
}

// Asks the bus without blocking, so serve runs later from the event loop, or not at all when the
// caller is refused. The refusal is sent here; after a success the reply is up to serve. The
// message must already be marked for a delayed reply, or Qt would answer it as soon as the slot
// returns.
void ApplicationService::whenCallerIsThisUser(const QDBusMessage& message, std::function<void()> serve)
{
    QDBusConnection bus = m_bus;
    // The bus names the caller's user; a bus that cannot (anonymous peers) or a caller that left
    // meanwhile is refused like another user.
    auto* user = new QDBusPendingCallWatcher(
        m_bus.interface()->asyncCall(QStringLiteral("GetConnectionUnixUser"), message.service()), this);
    connect(user,
            &QDBusPendingCallWatcher::finished,
            this,
            [bus, message, serve = std::move(serve)](QDBusPendingCallWatcher* call) mutable {
                // The watcher is still emitting its signal here, so it cannot be deleted directly.
                call->deleteLater();
                const QDBusPendingReply<uint> answer = *call;
                // The error is tested first because a failed reply yields the value 0, which would
                // match a process running as root.
                if (answer.isError() || answer.value() != ::getuid()) {
                    bus.send(message.createErrorReply(QStringLiteral("org.freedesktop.DBus.Error.AccessDenied"),
                                                      QStringLiteral("Tavrix serves only its own user")));
                    return;
                }
                serve();
            });
}

void ApplicationService::serveThisUser(const QDBusMessage& message, const std::function<void()>& serve)
{
    // This process calling itself (Qt delivers such a call in-process, where a reply cannot wait).
    if (isOwnCall(message)) {
        serve();
        return;
    }
    // Stops Qt's automatic reply; the empty one below is sent once serve has run. Before
    // setHandlers, serve only queues the request, so a launch handing over is not kept waiting for
    // the startup to finish.
    message.setDelayedReply(true);
    whenCallerIsThisUser(message, [bus = m_bus, message, serve]() mutable {
        serve();
        bus.send(message.createReply());
    });
}

void ApplicationService::activateFromBus(const QVariantMap& platformData, const QDBusMessage& message)
{
    serveThisUser(message, [this, platformData] { activate(platformData); });
}

void ApplicationService::activateActionFromBus(const QString& name,
                                               const QVariantMap& platformData,
                                               const QDBusMessage& message)
{
    serveThisUser(message, [this, name, platformData] { activateAction(name, platformData); });
}

void ApplicationService::openFromBus(const QStringList& uris,
                                     const QVariantMap& platformData,
                                     const QDBusMessage& message)
{
    // Opening reads files with this user's rights: only this user may ask for it.
    serveThisUser(message, [this, uris, platformData] { open(uris, platformData); });
}

void ApplicationService::runStoreCommand(const QString& command,
                                         const QStringList& arguments,
                                         const QVariantMap& options,
                                         const QDBusMessage& message)
{
    // Store commands read and change the user's reminders.
    whenCallerIsThisUser(message, [this, command, arguments, options, message] {
        // The caller has been checked by now, so the queued request goes straight to
        // runCheckedStoreCommand. Unlike an activation, it stays unanswered until the handlers are
        // set and the command has run.
        if (!m_ready) {
            m_waiting.emplace_back([this, command, arguments, options, message] {
                runCheckedStoreCommand(command, arguments, options, message);
            });
            return;
        }
        runCheckedStoreCommand(command, arguments, options, message);
    });
}

void ApplicationService::runCheckedStoreCommand(const QString& command,
                                                const QStringList& arguments,
                                                const QVariantMap& options,
                                                const QDBusMessage& message)
{
    QDBusConnection bus = m_bus;
    Handlers::Reply reply;
    // Both callbacks hold copies of the connection and the message, so the handler may keep them
    // and answer after this method has returned. It should use one of them, once, as a call takes
    // a single reply. The three values match Run's return value and its two output strings, in
    // that order.
    reply.answer = [bus, message](int status, const QString& out, const QString& err) mutable {
        bus.send(message.createReply({status, out, err}));
    };
    reply.refuse = [bus, message](const QString& name, const QString& text) mutable {
        bus.send(message.createErrorReply(name, text));
    };
    if (!m_handlers.runStoreCommand) {
        reply.refuse(QStringLiteral("org.freedesktop.DBus.Error.NotSupported"), QStringLiteral("not ready"));
        return;
    }
    m_handlers.runStoreCommand(command, arguments, options, std::move(reply));
}

ApplicationAdaptor::ApplicationAdaptor(ApplicationService* service)
    : QDBusAbstractAdaptor(service)
    , m_service(service)
{}

void ApplicationAdaptor::Activate(const QVariantMap& platformData, const QDBusMessage& message)
{
    m_service->activateFromBus(platformData, message);
}

// The action's parameter list is accepted for the interface's sake and dropped.
void ApplicationAdaptor::ActivateAction(const QString& actionName,
                                        const QVariantList&,
                                        const QVariantMap& platformData,
                                        const QDBusMessage& message)
{
    m_service->activateActionFromBus(actionName, platformData, message);
}

void ApplicationAdaptor::Open(const QStringList& uris, const QVariantMap& platformData, const QDBusMessage& message)
{
    m_service->openFromBus(uris, platformData, message);
}

RemindersAdaptor::RemindersAdaptor(ApplicationService* service)
    : QDBusAbstractAdaptor(service)
    , m_service(service)
{}

int RemindersAdaptor::Run(const QString& command,
                          const QStringList& arguments,
                          const QVariantMap& options,
                          const QDBusMessage& message,
                          QString& /*out*/,
                          QString& /*err*/)
{
    // Set before the check starts, because the real answer is sent later as a message of its own.
    // The 0 returned below and the untouched output strings therefore never reach the caller.
    message.setDelayedReply(true);
    m_service->runStoreCommand(command, arguments, options, message);
    return 0;
}

} // namespace tavrix
