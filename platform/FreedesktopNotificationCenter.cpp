/*
 * Holds notification requests in a queue ordered by time and sends them to the desktop's
 * notification service over D-Bus when they fall due. A request goes from the queue through
 * checkDue and send to the table of shown ones, where onShown records the id the service answers
 * with; that id leads later signals back to the request. The answer comes asynchronously, so an
 * entry may be withdrawn or replaced while its id is unknown, and onShown then catches up. The
 * queue and its index by identifier change together, and arm follows to set the one timer.
 */
#include "platform/FreedesktopNotificationCenter.h"

#include <algorithm>

#include <QDBusConnectionInterface>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QStringList>
#include <QVariantMap>

namespace tavrix {

namespace {

using namespace std::chrono;

// The timer never sleeps longer than this, even for a request hours away. Each waking reads the
// clock afresh, so a clock that was changed is noticed at the next waking.
constexpr auto kLongestSleep = seconds(30);
// How long quitting waits for the service to take each withdrawal.
constexpr auto kQuitCallTimeout = milliseconds(1000);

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
    // The timer fires once; checkDue ends by arming it again.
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
    // A failed query reads as false, the same as a service that is not there.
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
    // Queued requests are kept, as they live here and not in the service.
    if (!available) {
        // A service that left took its notifications with it; a new one knows none of their ids.
        m_shown.clear();
        m_requestOf.clear();
    }
    emit availabilityChanged(available);
}

void FreedesktopNotificationCenter::setCategory(const std::string& identifier,
                                                const std::vector<NotificationAction>& actions)
{
    // The actions are looked up when a request is sent, so a change reaches later notifications
    // but not those on screen.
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
    // A given time wins over a delay. A missing or negative delay counts as 0, which makes the
    // request due at once.
    if (!request.fireAt) {
        const double delay = std::max(0.0, request.afterSeconds.value_or(0.0));
        request.fireAt = m_clock.now() + duration_cast<Instant::duration>(duration<double>(delay));
    }
    // A request with the same identifier replaces the queued one instead of standing beside it.
    if (const auto old = m_pendingById.find(request.identifier); old != m_pendingById.end()) {
        const auto replaced = old->second;
        m_pendingById.erase(old); // its key views the request about to go
        m_pending.erase(replaced);
    }
    // The running count makes keys unique and keeps requests of one time in order of arrival: two
    // for 09:00 become (09:00, 4) and (09:00, 5). The time must be read before the request is
    // moved below.
    const PendingKey key{*request.fireAt, ++m_additions};
    const auto it = m_pending.emplace_hint(m_pending.end(), key, std::move(request));
    // The index key views the identifier inside the queue's node. Map nodes do not move, so it
    // stays valid until that node is erased.
    m_pendingById.emplace(it->second.identifier, it);
    arm();
    return {};
}

void FreedesktopNotificationCenter::removePending(const std::vector<std::string>& identifiers)
{
    for (const auto& id : identifiers) {
        if (const auto it = m_pendingById.find(id); it != m_pendingById.end()) {
            // The queue position is copied out first, since erasing the index entry destroys it;
            // the index entry goes first because its key views the request.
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
    for (const auto& id : identifiers) {
        const auto it = m_shown.find(id);
        if (it == m_shown.end()) {
            continue;
        }
        Shown& shown = it->second;
        if (shown.awaiting) {
            // The entry stays until the answer comes; onShown then closes the notification. A
            // replacement still waiting is dropped too.
            shown.withdrawn = true; // its id is not known yet
            shown.next.reset();
            continue;
        }
        // Forgotten before it is closed, so the closing signal that follows finds no request and
        // is ignored.
        m_requestOf.erase(shown.notificationId);
        close(shown.notificationId);
        m_shown.erase(it);
    }
}

std::vector<std::string> FreedesktopNotificationCenter::removeAllDelivered()
{
    // Nothing new may fall due while the waits below run.
    m_timer.stop();
    // Gathered first because waiting runs onShown, which may erase entries of m_shown and would
    // upset a loop over it. The pointers turn null if a watcher is deleted meanwhile.
    std::vector<QPointer<QDBusPendingCallWatcher>> awaiting;
    for (auto& [id, shown] : m_shown) {
        // Otherwise onShown would send the waiting replacement during the withdrawal.
        shown.next.reset();
        if (shown.awaiting) {
            awaiting.push_back(shown.awaiting);
        }
    }
    for (const auto& w : awaiting) {
        if (w) {
            w->waitForFinished(); // its answer is handled: the notification's id is known
        }
    }
    std::vector<std::string> withdrawn;
    bool answering = true;
    for (const auto& [id, shown] : m_shown) {
        if (shown.notificationId == 0) {
            continue;
        }
        withdrawn.push_back(id);
        QDBusMessage message =
            QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("CloseNotification"));
        message << shown.notificationId;
        if (answering) {
            // One at a time, waited for: the process may end right after. A service that does
            // not answer in time is not waited for again.
            const QDBusError error(m_bus.call(message, QDBus::Block, int(kQuitCallTimeout.count())));
            // Any other error still shows a service that answers, so the next call is waited for
            // as well. If the second of five calls times out, the last three are sent without
            // waiting.
            answering = !error.isValid() ||
                        (error.type() != QDBusError::NoReply && error.type() != QDBusError::Timeout &&
                         error.type() != QDBusError::ServiceUnknown && error.type() != QDBusError::Disconnected);
        } else {
            m_bus.send(message);
        }
    }
    m_shown.clear();
    m_requestOf.clear();
    return withdrawn;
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
        // The index entry goes while the request its key views is still in the queue.
        m_pendingById.erase(m_pending.begin()->second.identifier);
        // Taking the whole node out allows the request to be moved instead of copied.
        auto node = m_pending.extract(m_pending.begin());
        // Without a due handler nothing counts as late: an overdue request is then shown like the
        // others.
        const bool missed = m_dueHandler && now - node.key().first > kOnTime;
        (missed ? late : due).push_back(std::move(node.mapped()));
    }
    for (const auto& r : due) {
        send(r);
    }
    const bool anything = !due.empty() || !late.empty();
    // Called even when nothing was late, as long as something was due. The queue is no longer
    // being walked here, so the handler may add or remove requests.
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
    // A request 12 s away waits 12 s, one 10 minutes away 30 s, an overdue one 0. Fractions of a
    // millisecond are cut off, so the timer may fire a little early; checkDue then finds nothing
    // due and arms again.
    const auto wait = std::clamp(
        duration_cast<milliseconds>(next - m_clock.now()), milliseconds(0), duration_cast<milliseconds>(kLongestSleep));
    m_timer.start(wait);
}

void FreedesktopNotificationCenter::send(const NotificationRequest& r)
{
    // A new entry starts here; an existing one keeps its notification id, so that the service
    // replaces what is on screen.
    Shown& shown = m_shown[r.identifier];
    if (shown.awaiting) {
        // The id to replace is not known yet: this one goes when it is.
        shown.next = r;
        shown.withdrawn = false;
        return;
    }
    shown.userInfo = r.userInfo;
    QStringList actions;
    if (const auto it = m_categories.find(r.categoryIdentifier); it != m_categories.end()) {
        for (const auto& a : it->second) {
            // The service takes a flat list in which each key is followed by its label.
            actions << q(a.identifier) << q(a.title);
        }
    }
    QVariantMap hints;
    hints.insert(QStringLiteral("desktop-entry"), QString::fromLatin1(kDesktopEntry));
    if (r.sound) {
        hints.insert(QStringLiteral("sound-name"), QString::fromLatin1(kSoundName));
    }
    QDBusMessage notify = QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("Notify"));
    // The second argument is the id to replace, where 0 asks for a new notification. The final -1
    // leaves the time on screen to the service.
    notify << QString::fromUtf8(kAppName) << shown.notificationId << QString::fromLatin1(kDesktopEntry) << q(r.title)
           << q(r.body) << actions << hints << int(-1);
    auto* watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(notify), this);
    shown.awaiting = watcher;
    // The identifier is captured by copy because the request may be gone when the answer arrives.
    // An error is passed on as no id.
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, id = r.identifier](QDBusPendingCallWatcher* w) {
        const QDBusPendingReply<uint> reply = *w;
        w->deleteLater();
        onShown(id, reply.isError() ? std::nullopt : std::optional<uint>(reply.value()));
    });
}

void FreedesktopNotificationCenter::onShown(const std::string& requestId, std::optional<uint> notificationId)
{
    const auto it = m_shown.find(requestId);
    if (it == m_shown.end()) {
        return; // the service left meanwhile
    }
    Shown& shown = it->second;
    shown.awaiting = nullptr;
    if (notificationId) {
        if (shown.notificationId != 0 && shown.notificationId != *notificationId) {
            // The service showed a new one instead of replacing: the old one goes.
            m_requestOf.erase(shown.notificationId);
            close(shown.notificationId);
        }
        shown.notificationId = *notificationId;
        m_requestOf[*notificationId] = requestId;
    }
    // Withdrawn while the call was under way: now that the answer is here, whatever is on screen
    // can be closed.
    if (shown.withdrawn) {
        if (shown.notificationId != 0) {
            m_requestOf.erase(shown.notificationId);
            close(shown.notificationId);
        }
        m_shown.erase(it);
        return;
    }
    if (shown.next) {
        // Moved out first, since send works on this same entry and may fill it again. With the id
        // now known, the request replaces the notification on screen.
        const NotificationRequest next = std::move(*shown.next);
        shown.next.reset();
        send(next);
        return;
    }
    // After a failed replacement the id is still that of the earlier notification, whose entry
    // therefore stays.
    if (shown.notificationId == 0) {
        m_shown.erase(it); // refused: nothing of it is on screen
    }
}

void FreedesktopNotificationCenter::close(uint notificationId)
{
    QDBusMessage message =
        QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("CloseNotification"));
    message << notificationId;
    m_bus.asyncCall(message);
}

void FreedesktopNotificationCenter::onActionInvoked(uint id, const QString& actionKey)
{
    const auto request = m_requestOf.find(id);
    if (request == m_requestOf.end()) {
        return; // not one of ours
    }
    // The identifier and user info are copied because the handler may remove this notification,
    // which would erase the entries they come from.
    const std::string requestId = request->second;
    const auto shown = m_shown.find(requestId);
    const std::map<std::string, std::string> userInfo =
        shown == m_shown.end() ? std::map<std::string, std::string>{} : shown->second.userInfo;
    if (m_handler) {
        m_handler(requestId, userInfo, actionKey.toStdString());
    }
}

void FreedesktopNotificationCenter::onNotificationClosed(uint id, uint /*reason*/)
{
    const auto request = m_requestOf.find(id);
    if (request == m_requestOf.end()) {
        return;
    }
    const auto shown = m_shown.find(request->second);
    // Erased after its last use in the lookup above, as it holds the identifier.
    m_requestOf.erase(request);
    // The closed one may be an older notification that has since been replaced under another id;
    // the current entry is then left alone.
    if (shown == m_shown.end() || shown->second.notificationId != id) {
        return;
    }
    shown->second.notificationId = 0;
    // With a replacement under way the entry must stay for its answer. Its id is 0 by now, so
    // onShown drops it if that replacement fails.
    if (!shown->second.awaiting) {
        m_shown.erase(shown);
    }
}

} // namespace tavrix
