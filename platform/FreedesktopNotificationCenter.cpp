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
}

bool FreedesktopNotificationCenter::isAvailable()
{
    QDBusConnectionInterface* bus = m_bus.isConnected() ? m_bus.interface() : nullptr;
    return bus && bus->isServiceRegistered(QString::fromLatin1(kService)).value();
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

Result<void> FreedesktopNotificationCenter::add(const NotificationRequest& request)
{
    NotificationRequest r = request;
    if (!r.fireAt) {
        const double delay = std::max(0.0, r.afterSeconds.value_or(0.0));
        r.fireAt = m_clock.now() + duration_cast<Instant::duration>(duration<double>(delay));
    }
    const std::string id = r.identifier;
    m_pending[id] = Pending{std::move(r), ++m_additions};
    arm();
    return {};
}

void FreedesktopNotificationCenter::removePending(const std::vector<std::string>& identifiers)
{
    for (const auto& id : identifiers) {
        m_pending.erase(id);
    }
    arm();
}

void FreedesktopNotificationCenter::removeAllPending()
{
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
    std::vector<Pending> dueNow;
    for (auto it = m_pending.begin(); it != m_pending.end();) {
        if (*it->second.request.fireAt > now) {
            ++it;
            continue;
        }
        dueNow.push_back(std::move(it->second));
        it = m_pending.erase(it);
    }
    // In the order they fell due, and of one time in the order they came.
    std::sort(dueNow.begin(), dueNow.end(), [](const Pending& a, const Pending& b) {
        return *a.request.fireAt != *b.request.fireAt ? *a.request.fireAt < *b.request.fireAt : a.added < b.added;
    });
    std::vector<NotificationRequest> due;
    std::vector<NotificationRequest> late;
    for (auto& p : dueNow) {
        const bool missed = m_dueHandler && now - *p.request.fireAt > kOnTime;
        (missed ? late : due).push_back(std::move(p.request));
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
        return;
    }
    Instant next = Instant::max();
    for (const auto& [id, p] : m_pending) {
        next = std::min(next, *p.request.fireAt);
    }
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
