#pragma once

#include <map>
#include <string>

#include <QDBusConnection>
#include <QObject>
#include <QTimer>

#include "core/notifications/NotificationCenter.h"
#include "core/time/Clock.h"

class QDBusPendingCallWatcher;

namespace tavrix {

// Desktop notifications through org.freedesktop.Notifications on the session bus. The service
// shows a notification when it is sent, so pending requests wait here, keyed by request id, on
// wall-clock fire times checked at least every 30 seconds. A request found more than two minutes
// late (the machine slept, the process was stopped) went unseen at its time: it goes to the due
// handler, which shows the missed ones together, instead of being sent here.
class FreedesktopNotificationCenter final : public QObject, public NotificationCenter
{
    Q_OBJECT

  public:
    static constexpr const char* kService = "org.freedesktop.Notifications";
    static constexpr const char* kPath = "/org/freedesktop/Notifications";
    static constexpr const char* kInterface = "org.freedesktop.Notifications";
    static constexpr const char* kAppName = "塔维备忘";
    static constexpr const char* kDesktopEntry = "app.tavrix.Tavrix";
    static constexpr const char* kSoundName = "message-new-instant";

    explicit FreedesktopNotificationCenter(QDBusConnection bus = QDBusConnection::sessionBus(),
                                           const Clock& clock = SystemClock::shared(),
                                           QObject* parent = nullptr);

    bool isAvailable() override;
    void setCategory(const std::string& identifier, const std::vector<NotificationAction>& actions) override;
    void setResponseHandler(ResponseHandler handler) override;
    bool requestAuthorization() override;
    Result<void> add(const NotificationRequest& request) override;
    void removePending(const std::vector<std::string>& identifiers) override;
    void removeAllPending() override;
    void removeDelivered(const std::vector<std::string>& identifiers) override;
    void setDueHandler(DueHandler handler) override;

    // Later than this after its time a request counts as missed: the timer wakes every 30 s.
    static constexpr std::chrono::seconds kOnTime{120};

    // Sends every request whose time has come; runs on the timer, callable directly.
    void checkDue();
    std::size_t pendingCount() const
    {
        return m_pending.size();
    }

  private slots:
    void onActionInvoked(uint id, const QString& actionKey);
    void onNotificationClosed(uint id, uint reason);

  private:
    struct Delivered
    {
        std::string requestId;
        std::map<std::string, std::string> userInfo;
    };

    void send(const NotificationRequest& request);
    void arm();

    QDBusConnection m_bus;
    const Clock& m_clock;
    QTimer m_timer;
    std::map<std::string, std::vector<NotificationAction>> m_categories;
    ResponseHandler m_handler;
    DueHandler m_dueHandler;
    struct Pending
    {
        NotificationRequest request; // fireAt always set
        std::uint64_t added = 0;     // requests of one time go in the order they came
    };
    std::map<std::string, Pending> m_pending;
    std::uint64_t m_additions = 0;
    std::map<uint, Delivered> m_delivered;
};

} // namespace tavrix
