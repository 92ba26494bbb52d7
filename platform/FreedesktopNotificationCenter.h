#pragma once

#include <map>
#include <memory_resource>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

#include <QDBusConnection>
#include <QDBusServiceWatcher>
#include <QObject>
#include <QPointer>
#include <QTimer>

#include "core/notifications/NotificationCenter.h"
#include "core/time/Clock.h"

class QDBusPendingCallWatcher;

namespace tavrix {

// Desktop notifications through org.freedesktop.Notifications on the session bus. The service
// shows a notification when it is sent, so pending requests wait here in the order of their
// wall-clock fire times, under one timer that wakes at the first of them and at least every
// 30 seconds. A request found more than two minutes late (the machine slept, the process was
// stopped) went unseen at its time: it goes to the due handler, which shows the missed ones
// together, instead of being sent here.
//
// Whether the service is there is known from its name's owner on the bus, followed as it
// changes: asking costs no round trip. Each request identifier has at most one notification on
// screen: sending it again replaces the one shown (`replaces_id`).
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
    Result<void> add(NotificationRequest request) override;
    void removePending(const std::vector<std::string>& identifiers) override;
    void removeAllPending() override;
    void removeDelivered(const std::vector<std::string>& identifiers) override;
    // Waits for the service's answer to what was just sent and closes each notification with a
    // call of its own, so that the service has them all before the process ends.
    std::vector<std::string> removeAllDelivered() override;
    void setDueHandler(DueHandler handler) override;

    // Later than this after its time a request counts as missed: the timer wakes every 30 s.
    static constexpr std::chrono::seconds kOnTime{120};

    // Sends every request whose time has come; runs on the timer, callable directly.
    void checkDue();
    std::size_t pendingCount() const
    {
        return m_pending.size();
    }

  signals:
    // The notification service appeared on the bus or left it.
    void availabilityChanged(bool available);

  private slots:
    void onActionInvoked(uint id, const QString& actionKey);
    void onNotificationClosed(uint id, uint reason);

  private:
    // Pending requests by fire time, those of one time in the order they came.
    using PendingKey = std::pair<Instant, std::uint64_t>;
    using PendingQueue = std::pmr::map<PendingKey, NotificationRequest>;

    // The notification of one request identifier.
    struct Shown
    {
        uint notificationId = 0; // the service's id; 0 before its first answer
        std::map<std::string, std::string> userInfo;
        QPointer<QDBusPendingCallWatcher> awaiting; // a Notify not answered yet
        std::optional<NotificationRequest> next;    // sent again while awaiting: goes after the answer
        bool withdrawn = false;                     // removed while awaiting: closed on the answer
    };

    void send(const NotificationRequest& request);
    void onShown(const std::string& requestId, std::optional<uint> notificationId);
    void close(uint notificationId);
    void arm();
    void setAvailable(bool available);

    QDBusConnection m_bus;
    const Clock& m_clock;
    QTimer m_timer;
    std::optional<Instant> m_armedFor; // the first fire time when the timer was started
    QDBusServiceWatcher m_serviceWatcher;
    bool m_available = false;
    std::map<std::string, std::vector<NotificationAction>> m_categories;
    ResponseHandler m_handler;
    DueHandler m_dueHandler;
    // The queue's and the index's nodes come from a pool of their own: a reschedule of ten
    // thousand reminders frees ten thousand nodes and makes as many again.
    std::pmr::unsynchronized_pool_resource m_pendingPool;
    PendingQueue m_pending{&m_pendingPool};
    // By identifier, the key viewing the identifier held in the queue.
    std::pmr::unordered_map<std::string_view, PendingQueue::iterator> m_pendingById{&m_pendingPool};
    std::uint64_t m_additions = 0;
    std::unordered_map<std::string, Shown> m_shown;
    std::unordered_map<uint, std::string> m_requestOf; // the service's id -> request identifier
};

} // namespace tavrix
