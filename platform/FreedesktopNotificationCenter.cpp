#include "platform/FreedesktopNotificationCenter.h"

#include <algorithm>

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QStringList>
#include <QVariantMap>

namespace tavrix {

namespace {

using namespace std::chrono;

constexpr auto kLongestSleep = seconds(30);

QString q(const std::string& s)
{
    return QString::fromStdString(s);
}

} // namespace

FreedesktopNotificationCenter::FreedesktopNotificationCenter(QDBusConnection bus, const Clock& clock, QObject* parent)
    : QObject(parent)
    , m_bus(std::move(bus))
    , m_clock(clock)
    , m_serviceWatcher(QString::fromLatin1(kService), m_bus, QDBusServiceWatcher::WatchForOwnerChange)
{
    m_timer.setSingleShot(true);
    m_timer.setTimerType(Qt::CoarseTimer);
    connect(&m_timer, &QTimer::timeout, this, &FreedesktopNotificationCenter::checkDue);
    // Only the owner of the service name is listened to: no other program on the bus can act
    // on a reminder by sending these signals.
    m_bus.connect(
        kService, kPath, kInterface, QStringLiteral("ActionInvoked"), this, SLOT(onActionInvoked(uint, QString)));
    m_bus.connect(kService,
                  kPath,
                  kInterface,
                  QStringLiteral("NotificationClosed"),
                  this,
                  SLOT(onNotificationClosed(uint, uint)));
    // Followed from now on, then asked once: a change in between is not missed.
    connect(&m_serviceWatcher,
            &QDBusServiceWatcher::serviceOwnerChanged,
            this,
            [this](const QString&, const QString&, const QString& newOwner) { setAvailable(!newOwner.isEmpty()); });
    QDBusConnectionInterface* daemon = m_bus.isConnected() ? m_bus.interface() : nullptr;
    m_available = daemon && daemon->isServiceRegistered(QString::fromLatin1(kService)).value();
}

bool FreedesktopNotificationCenter::isAvailable()
{
    return m_available;
}

void FreedesktopNotificationCenter::setAvailable(bool available)
{
    if (available == m_available) {
        return;
    }
    m_available = available;
    if (!available) {
        // A service that left took its notifications with it; a new one knows none of their ids.
        m_delivered.clear();
    }
    emit availabilityChanged(available);
}

void FreedesktopNotificationCenter::setCategory(const std::string& identifier,
                                                const std::vector<NotificationAction>& actions)
{
    m_categories[identifier] = actions;
}

void FreedesktopNotificationCenter::setResponseHandler(ResponseHandler handler)
{
    m_handler = std::move(handler);
}

bool FreedesktopNotificationCenter::requestAuthorization()
{
    // The freedesktop service has no permission of its own: it shows what it is sent.
    return isAvailable();
}

Result<void> FreedesktopNotificationCenter::add(NotificationRequest request)
{
    if (!request.fireAt) {
        const double delay = std::max(0.0, request.afterSeconds.value_or(0.0));
        request.fireAt = m_clock.now() + duration_cast<Instant::duration>(duration<double>(delay));
    }
    if (const auto old = m_pendingById.find(request.identifier); old != m_pendingById.end()) {
        const auto replaced = old->second;
        m_pendingById.erase(old); // its key views the request about to go
        m_pending.erase(replaced);
    }
    const PendingKey key{*request.fireAt, ++m_additions};
    const auto it = m_pending.emplace_hint(m_pending.end(), key, std::move(request));
    m_pendingById.emplace(it->second.identifier, it);
    arm();
    return {};
}

void FreedesktopNotificationCenter::removePending(const std::vector<std::string>& identifiers)
{
    for (const auto& id : identifiers) {
        if (const auto it = m_pendingById.find(id); it != m_pendingById.end()) {
            const auto request = it->second;
            m_pendingById.erase(it);
            m_pending.erase(request);
        }
    }
    arm();
}

void FreedesktopNotificationCenter::removeAllPending()
{
    m_pendingById.clear();
    m_pending.clear();
    arm();
}

void FreedesktopNotificationCenter::removeDelivered(const std::vector<std::string>& identifiers)
{
    for (auto it = m_delivered.begin(); it != m_delivered.end();) {
        if (std::find(identifiers.begin(), identifiers.end(), it->second.requestId) == identifiers.end()) {
            ++it;
            continue;
        }
        QDBusMessage close =
            QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("CloseNotification"));
        close << it->first;
        m_bus.asyncCall(close);
        it = m_delivered.erase(it);
    }
}

void FreedesktopNotificationCenter::setDueHandler(DueHandler handler)
{
    m_dueHandler = std::move(handler);
}

void FreedesktopNotificationCenter::checkDue()
{
    const Instant now = m_clock.now();
    // The queue is in the order they fell due, and of one time in the order they came.
    std::vector<NotificationRequest> due;
    std::vector<NotificationRequest> late;
    while (!m_pending.empty() && m_pending.begin()->first.first <= now) {
        m_pendingById.erase(m_pending.begin()->second.identifier);
        auto node = m_pending.extract(m_pending.begin());
        const bool missed = m_dueHandler && now - node.key().first > kOnTime;
        (missed ? late : due).push_back(std::move(node.mapped()));
    }
    for (const auto& r : due) {
        send(r);
    }
    const bool anything = !due.empty() || !late.empty();
    if (anything && m_dueHandler) {
        m_dueHandler(std::move(late), now);
    }
    arm();
}

void FreedesktopNotificationCenter::arm()
{
    if (m_pending.empty()) {
        m_timer.stop();
        m_armedFor.reset();
        return;
    }
    const Instant next = m_pending.begin()->first.first;
    if (m_timer.isActive() && m_armedFor == next) {
        return; // the first request is the same: the timer stands
    }
    m_armedFor = next;
    const auto wait = std::clamp(
        duration_cast<milliseconds>(next - m_clock.now()), milliseconds(0), duration_cast<milliseconds>(kLongestSleep));
    m_timer.start(wait);
}

void FreedesktopNotificationCenter::send(const NotificationRequest& r)
{
    QStringList actions;
    if (const auto it = m_categories.find(r.categoryIdentifier); it != m_categories.end()) {
        for (const auto& a : it->second) {
            actions << q(a.identifier) << q(a.title);
        }
    }
    QVariantMap hints;
    hints.insert(QStringLiteral("desktop-entry"), QString::fromLatin1(kDesktopEntry));
    if (r.sound) {
        hints.insert(QStringLiteral("sound-name"), QString::fromLatin1(kSoundName));
    }
    QDBusMessage notify = QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("Notify"));
    notify << QString::fromUtf8(kAppName) << uint(0) << QString::fromLatin1(kDesktopEntry) << q(r.title) << q(r.body)
           << actions << hints << int(-1);
    auto* watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(notify), this);
    const Delivered delivered{r.identifier, r.userInfo};
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, delivered](QDBusPendingCallWatcher* w) {
        const QDBusPendingReply<uint> reply = *w;
        if (!reply.isError()) {
            m_delivered[reply.value()] = delivered;
        }
        w->deleteLater();
    });
}

void FreedesktopNotificationCenter::onActionInvoked(uint id, const QString& actionKey)
{
    const auto it = m_delivered.find(id);
    if (it == m_delivered.end()) {
        return; // not one of ours
    }
    const Delivered delivered = it->second;
    if (m_handler) {
        m_handler(delivered.userInfo, actionKey.toStdString());
    }
}

void FreedesktopNotificationCenter::onNotificationClosed(uint id, uint /*reason*/)
{
    m_delivered.erase(id);
}

} // namespace tavrix
