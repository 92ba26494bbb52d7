#pragma once

#include <functional>

#include <QDBusAbstractAdaptor>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QObject>
#include <QStringList>
#include <QVariantMap>

namespace tavrix {

// One Tavrix per user: the first owns the session-bus name app.tavrix.Tavrix and answers the
// standard org.freedesktop.Application interface on /app/tavrix/Tavrix (the launcher's D-Bus
// activation and desktop actions); a later launch asks it to come to the front, or to open its
// files, and leaves. The same object answers app.tavrix.Tavrix.Reminders, tavrix-cli's store
// commands while the app holds the data directory. A session bus may admit other users (or peers
// it cannot name): every method is served only to a caller the bus knows to be this process's
// Unix user; anyone else gets org.freedesktop.DBus.Error.AccessDenied and nothing happens.
class ApplicationService final : public QObject
{
    Q_OBJECT

  public:
    static constexpr const char* kServiceName = "app.tavrix.Tavrix";
    static constexpr const char* kObjectPath = "/app/tavrix/Tavrix";
    static constexpr const char* kInterface = "org.freedesktop.Application";

    enum class Claim
    {
        primary,    // this process owns the name and answers on the bus
        handedOver, // another Tavrix owns it and was asked to activate
        noBus,      // no session bus (or it refused): the data-directory lock decides
    };

    explicit ApplicationService(QDBusConnection bus, QObject* parent = nullptr);
    ~ApplicationService() override;

    // Exports the object and takes the name. When another instance has it, hands over:
    // ActivateAction with `action` when one is named, else Open with `openUris` when there are
    // any, else Activate when `activateOther` (a start in the background leaves the running one
    // as it is). What `activationToken` gives (asked only when handing over, and not for a start
    // in the background) goes with the request as its platform data's "activation-token", as a
    // desktop launcher sends it: the running instance brings its window to the front with it.
    Claim claim(const QStringList& openUris = {},
                bool activateOther = true,
                const QString& action = {},
                const std::function<QString()>& activationToken = {});

    // The platform data's key for an xdg-activation token.
    static constexpr const char* kActivationTokenKey = "activation-token";

    // What the requests do. Requests that arrive before the handlers are set wait for them.
    struct Handlers
    {
        std::function<void()> activate;
        std::function<void(const QString& action)> activateAction;
        std::function<void(const QStringList& uris)> open;
        // A store command of tavrix-cli; `reply` answers the caller (status, output, errors), or
        // `refuse` with a D-Bus error name and message.
        struct Reply
        {
            std::function<void(int status, const QString& out, const QString& err)> answer;
            std::function<void(const QString& errorName, const QString& message)> refuse;
        };
        std::function<void(
            const QString& command, const QStringList& arguments, const QVariantMap& options, Reply reply)>
            runStoreCommand;
        // The activation token a request of the three above brought, given just before it is served.
        std::function<void(const QString& token)> activationToken = {};
    };
    void setHandlers(Handlers handlers);

    // What the requests do once the caller is known to be this user; also called in-process.
    // `platformData` is the request's (org.freedesktop.Application): its activation token, if any,
    // goes to the handler first.
    void activate(const QVariantMap& platformData = {});
    void activateAction(const QString& name, const QVariantMap& platformData = {});
    void open(const QStringList& uris, const QVariantMap& platformData = {});

    // Called by the bus adaptors with the request's message: each asks the bus for the caller's
    // Unix user first, and answers once it has served it.
    void activateFromBus(const QVariantMap& platformData, const QDBusMessage& message);
    void activateActionFromBus(const QString& name, const QVariantMap& platformData, const QDBusMessage& message);
    void openFromBus(const QStringList& uris, const QVariantMap& platformData, const QDBusMessage& message);
    void runStoreCommand(const QString& command,
                         const QStringList& arguments,
                         const QVariantMap& options,
                         const QDBusMessage& message);

  private:
    bool isOwnCall(const QDBusMessage& message) const;
    void handActivationToken(const QVariantMap& platformData) const;
    // Runs `serve` when the bus says the caller of `message` is this user; else answers
    // AccessDenied.
    void whenCallerIsThisUser(const QDBusMessage& message, std::function<void()> serve);
    // The same for a method without results: answers it once served.
    void serveThisUser(const QDBusMessage& message, const std::function<void()>& serve);
    void runCheckedStoreCommand(const QString& command,
                                const QStringList& arguments,
                                const QVariantMap& options,
                                const QDBusMessage& message);

    QDBusConnection m_bus;
    Handlers m_handlers;
    bool m_ready = false;
    bool m_registered = false;
    std::vector<std::function<void()>> m_waiting;
};

// org.freedesktop.Application on the service's object: each method answers once the caller is
// known to be this user.
class ApplicationAdaptor final : public QDBusAbstractAdaptor
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Application")

  public:
    explicit ApplicationAdaptor(ApplicationService* service);

  public slots:
    void Activate(const QVariantMap& platformData, const QDBusMessage& message);
    void ActivateAction(const QString& actionName,
                        const QVariantList& parameter,
                        const QVariantMap& platformData,
                        const QDBusMessage& message);
    void Open(const QStringList& uris, const QVariantMap& platformData, const QDBusMessage& message);

  private:
    ApplicationService* m_service;
};

// app.tavrix.Tavrix.Reminders on the service's object: Run answers later, once the command's
// writes are done.
class RemindersAdaptor final : public QDBusAbstractAdaptor
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "app.tavrix.Tavrix.Reminders")

  public:
    explicit RemindersAdaptor(ApplicationService* service);

  public slots:
    int Run(const QString& command,
            const QStringList& arguments,
            const QVariantMap& options,
            const QDBusMessage& message,
            QString& out,
            QString& err);

  private:
    ApplicationService* m_service;
};

} // namespace tavrix
