#include "core/notifications/NotificationManager.h"

#include <algorithm>
#include <unordered_set>

namespace tavrix {

namespace {

// Texts naming the reference platform read here as the freedesktop desktop has it.
constexpr const char* kNoServiceText = "未检测到系统通知服务，无法发送桌面通知。";
constexpr const char* kNotPermittedText = "未获得通知权限，请在系统设置的通知选项中允许「塔维备忘」发送通知。";

std::string bodyFor(const ReminderItem& item)
{
    if (!item.notes.empty()) {
        return item.notes;
    }
    if (item.source.kind != ReminderSourceKind::manual) {
        return "来源：" + item.source.badgeText();
    }
    return "塔维备忘 · 点击查看或处理";
}

// A date-only reminder's notification: the default hour of its day.
Instant atTheDefaultHour(Instant due, int defaultHour, const Calendar& calendar)
{
    const DateComponents c = calendar.components(due);
    return calendar.makeDate(c.year, c.month, c.day, defaultHour, 0);
}

// The notification times of many reminders. Date-only ones mostly share a few due values (a day's
// start), and the calendar's arithmetic is the costly part: each value is worked out once.
class FireTimes
{
  public:
    FireTimes(int defaultHour, const Calendar& calendar)
        : m_defaultHour(defaultHour)
        , m_calendar(calendar)
    {}
    std::optional<Instant> operator()(const ReminderItem& item)
    {
        if (item.isCompleted || !item.dueDate) {
            return std::nullopt;
        }
        if (item.hasTime) {
            return *item.dueDate;
        }
        const auto [known, added] = m_known.try_emplace(item.dueDate->time_since_epoch().count());
        if (added) {
            if (m_known.size() > kMostKnown) {
                m_known.clear(); // bounded: as many distinct values as reminders would be costly to keep
                return atTheDefaultHour(*item.dueDate, m_defaultHour, m_calendar);
            }
            known->second = atTheDefaultHour(*item.dueDate, m_defaultHour, m_calendar);
        }
        return known->second;
    }

  private:
    static constexpr std::size_t kMostKnown = 4096;
    int m_defaultHour;
    const Calendar& m_calendar;
    std::unordered_map<Instant::rep, Instant> m_known;
};

// A reminder to plan: its notification's time and identifier, its place in the list.
struct Upcoming
{
    std::pair<Instant, Uuid> key;
    std::size_t index = 0;
};

// Puts the first `count` of `upcoming` (by time, then identifier) in order in front; returns how
// many that are. A partial selection: the rest need no order.
std::size_t firstInOrder(std::vector<Upcoming>& upcoming, std::size_t count)
{
    const auto before = [](const Upcoming& a, const Upcoming& b) { return a.key < b.key; };
    count = std::min(count, upcoming.size());
    const auto cut = upcoming.begin() + static_cast<std::ptrdiff_t>(count);
    if (cut != upcoming.end()) {
        std::nth_element(upcoming.begin(), cut, upcoming.end(), before);
    }
    std::sort(upcoming.begin(), cut, before);
    return count;
}

} // namespace

NotificationManager::NotificationManager(NotificationCenter& center,
                                         const Clock& clock,
                                         std::function<Calendar()> calendar)
    : m_center(center)
    , m_clock(clock)
    , m_calendar(std::move(calendar))
{}

NotificationManager::NotificationManager(NotificationCenter& center,
                                         const Clock& clock,
                                         TimerScheduler& timers,
                                         std::function<Calendar()> calendar)
    : m_center(center)
    , m_clock(clock)
    , m_calendar(std::move(calendar))
    , m_timers(&timers)
{}

NotificationManager::~NotificationManager()
{
    if (m_task) {
        m_timers->cancel(*m_task);
    }
}

bool NotificationManager::isAvailable() const
{
    return m_center.isAvailable();
}

void NotificationManager::configure()
{
    if (!isAvailable()) {
        return;
    }
    m_center.setResponseHandler([this](const std::string& identifier,
                                       const std::map<std::string, std::string>& userInfo,
                                       const std::string& action) { didReceive(identifier, userInfo, action); });
    m_center.setCategory(kCategoryId,
                         {{kOpenActionId, "查看"},
                          {kCompleteActionId, "标为已完成"},
                          {kSnooze15ActionId, "推迟 15 分钟"},
                          {kSnooze60ActionId, "推迟 1 小时"}});
    m_center.setCategory(kSummaryCategoryId, {{kOpenActionId, "查看今天"}});
    m_center.setDueHandler([this](std::vector<NotificationRequest> late, Instant checkedAt) {
        if (m_timers && (!m_waiting.empty() || m_horizon)) {
            // What slept beyond the window is missed with what the centre missed, in one summary.
            advanceWindow(checkedAt, &late);
            std::stable_sort(
                late.begin(), late.end(), [](const auto& a, const auto& b) { return *a.fireAt < *b.fireAt; });
        }
        deliverMissed(late);
        if (m_onChecked) {
            m_onChecked(checkedAt);
        }
    });
}

void NotificationManager::setHandlers(CompleteHandler onComplete, SnoozeHandler onSnooze)
{
    m_onComplete = std::move(onComplete);
    m_onSnooze = std::move(onSnooze);
}

Calendar NotificationManager::calendar() const
{
    return m_calendar ? m_calendar() : Calendar::current();
}

std::optional<Instant> NotificationManager::fireTime(const ReminderItem& item, int defaultHour) const
{
    if (item.isCompleted || !item.dueDate) {
        return std::nullopt;
    }
    if (item.hasTime) {
        return *item.dueDate;
    }
    return fireTime(item, defaultHour, calendar());
}

std::optional<Instant>
NotificationManager::fireTime(const ReminderItem& item, int defaultHour, const Calendar& calendar) const
{
    if (item.isCompleted || !item.dueDate) {
        return std::nullopt;
    }
    if (item.hasTime) {
        return *item.dueDate;
    }
    return atTheDefaultHour(*item.dueDate, defaultHour, calendar);
}

std::optional<NotificationRequest> NotificationManager::requestFor(const ReminderItem& item, int defaultHour) const
{
    const auto fireAt = fireTime(item, defaultHour);
    if (!fireAt || *fireAt <= m_clock.now()) {
        return std::nullopt; // done, undated, or its time has passed
    }
    NotificationRequest r = contentFor(item);
    r.fireAt = *fireAt;
    return r;
}

NotificationRequest NotificationManager::contentFor(const ReminderItem& item) const
{
    return requestOf({Instant{}, item.id}, Waiting{item.title, bodyFor(item)});
}

NotificationRequest NotificationManager::requestOf(const WaitingKey& key, Waiting&& waiting)
{
    NotificationRequest r;
    r.identifier = key.second.toString();
    r.title = std::move(waiting.title);
    r.body = std::move(waiting.body);
    r.sound = true;
    r.categoryIdentifier = kCategoryId;
    r.userInfo.emplace(kReminderIdKey, r.identifier); // one copy (a braced list makes two)
    return r;
}

void NotificationManager::catchUp(const std::vector<ReminderItem>& items,
                                  int defaultHour,
                                  bool enabled,
                                  Instant since,
                                  const std::vector<Uuid>& shownAtQuit)
{
    if (!isAvailable()) {
        return; // nothing is checked: what is due stays due for the next check
    }
    const Instant now = m_clock.now();
    if (enabled) {
        const std::unordered_set<Uuid> again(shownAtQuit.begin(), shownAtQuit.end());
        const Calendar cal = calendar();
        std::vector<NotificationRequest> missed;
        for (const auto& item : items) {
            const auto at = fireTime(item, defaultHour, cal);
            if (at && *at <= now && (*at > since || again.contains(item.id))) {
                missed.push_back(contentFor(item));
                missed.back().fireAt = *at;
            }
        }
        std::stable_sort(
            missed.begin(), missed.end(), [](const auto& a, const auto& b) { return *a.fireAt < *b.fireAt; });
        deliverMissed(missed);
    }
    if (m_onChecked) {
        m_onChecked(now);
    }
}

void NotificationManager::deliverMissed(const std::vector<NotificationRequest>& missed)
{
    if (missed.empty()) {
        return;
    }
    if (missed.size() <= kMostShownOneByOne) {
        // Now, in the order they fell due (the centre sends requests of one time in the order added).
        for (NotificationRequest r : missed) {
            r.fireAt.reset();
            r.afterSeconds = 0.0;
            (void)m_center.add(std::move(r));
        }
        return;
    }
    NotificationRequest summary;
    summary.identifier = "missed-" + Uuid::random().toString();
    summary.title = "有 " + std::to_string(missed.size()) + " 条提醒已到期";
    // The first titles, in the order they fell due.
    std::string body;
    for (std::size_t i = 0; i < missed.size() && i < kMostShownOneByOne; ++i) {
        body += (i ? "、" : "") + (missed[i].title.empty() ? std::string("（无标题）") : missed[i].title);
    }
    summary.body = body + "等，点击查看今天的提醒事项";
    summary.sound = true;
    summary.categoryIdentifier = kSummaryCategoryId;
    summary.userInfo = {{kShowKey, kShowToday}};
    summary.afterSeconds = 0.0;
    std::vector<std::string>& counted = m_summaries[summary.identifier];
    for (const auto& r : missed) {
        counted.push_back(r.identifier);
    }
    (void)m_center.add(std::move(summary));
}

std::vector<Uuid> NotificationManager::withdrawAll()
{
    std::vector<Uuid> reminders;
    if (!isAvailable()) {
        return reminders;
    }
    const auto addReminder = [&](const std::string& identifier) {
        if (const auto id = Uuid::parse(identifier)) {
            reminders.push_back(*id); // a test notification's identifier is none
        }
    };
    for (const std::string& identifier : m_center.removeAllDelivered()) {
        if (const auto summary = m_summaries.find(identifier); summary != m_summaries.end()) {
            std::for_each(summary->second.begin(), summary->second.end(), addReminder);
        } else {
            addReminder(identifier);
        }
    }
    m_summaries.clear();
    std::sort(reminders.begin(), reminders.end());
    reminders.erase(std::unique(reminders.begin(), reminders.end()), reminders.end());
    return reminders;
}

void NotificationManager::schedule(const ReminderItem& item, int defaultHour, bool enabled)
{
    if (!isAvailable()) {
        return;
    }
    m_center.removePending({item.id.toString()});
    if (m_timers) {
        forget(item.id);
        const Instant now = m_clock.now();
        if (const auto at = enabled ? fireTime(item, defaultHour) : std::nullopt;
            at && *at > now && !beyondHorizon({*at, item.id})) {
            place(item, *at); // beyond the horizon it is found when the reminders are read again
        }
        arm(now);
        return;
    }
    if (!enabled) {
        return;
    }
    if (auto request = requestFor(item, defaultHour)) {
        (void)m_center.add(std::move(*request));
    }
}

void NotificationManager::cancel(const Uuid& reminderId)
{
    if (!isAvailable()) {
        return;
    }
    const std::string id = reminderId.toString();
    m_center.removePending({id});
    m_center.removeDelivered({id});
    if (m_timers) {
        forget(reminderId);
        arm(m_clock.now());
    }
}

void NotificationManager::rescheduleAll(const std::vector<ReminderItem>& items, int defaultHour, bool enabled)
{
    clearWindow();
    if (!isAvailable()) {
        return;
    }
    m_center.removeAllPending();
    if (!enabled) {
        return;
    }
    // As schedule() for each item, with what it asks once: no pending request is left to remove.
    const Calendar cal = calendar();
    const Instant now = m_clock.now();
    if (m_timers) {
        // The window from the reminders in the order of their times: the first kWindowCount of
        // the next kWindow (and all of the next kLead) to the centre, the others wait here. When
        // the list can be read again, only the first kHeldWaiting of the others are held.
        const bool rereadable = m_source && m_source() == &items;
        m_defaultHour = defaultHour;
        std::vector<Upcoming> upcoming;
        std::size_t lead = 0;
        FireTimes times(defaultHour, cal);
        for (std::size_t i = 0; i < items.size(); ++i) {
            if (const auto at = times(items[i]); at && *at > now) {
                upcoming.push_back({{*at, items[i].id}, i});
                lead += *at <= now + kLead ? 1 : 0;
            }
        }
        const std::size_t keep = rereadable ? firstInOrder(upcoming, lead + kWindowCount + kHeldWaiting)
                                            : firstInOrder(upcoming, upcoming.size());
        const Instant end = now + kWindow;
        for (std::size_t k = 0; k < keep; ++k) {
            const auto& [key, i] = upcoming[k];
            const ReminderItem& item = items[i];
            const Instant at = key.first;
            if (at <= now + kLead || (k < kWindowCount && at <= end)) {
                NotificationRequest request = contentFor(item);
                request.fireAt = at;
                addWindowed(std::move(request));
                continue;
            }
            if (m_waitingById.emplace(item.id, at).second) {
                m_waiting.emplace_hint(m_waiting.end(), key, Waiting{item.title, bodyFor(item)});
            }
        }
        if (keep < upcoming.size()) {
            m_horizon = upcoming[keep - 1].key;
            m_beyondCount = upcoming.size() - keep;
        }
        arm(now);
        return;
    }
    for (const auto& item : items) {
        const auto at = fireTime(item, defaultHour, cal);
        if (!at || *at <= now) {
            continue;
        }
        NotificationRequest request = contentFor(item);
        request.fireAt = *at;
        (void)m_center.add(std::move(request));
    }
}

void NotificationManager::clearWindow()
{
    if (m_task) {
        m_timers->cancel(*m_task);
        m_task.reset();
    }
    m_waiting.clear();
    m_waitingById.clear();
    m_horizon.reset();
    m_beyondCount = 0;
    m_windowed.clear();
    m_windowedById.clear();
}

void NotificationManager::forget(const Uuid& id)
{
    if (const auto it = m_waitingById.find(id); it != m_waitingById.end()) {
        m_waiting.erase({it->second, id});
        m_waitingById.erase(it);
    }
    if (const auto it = m_windowedById.find(id); it != m_windowedById.end()) {
        m_windowed.erase({it->second, id});
        m_windowedById.erase(it);
    }
}

void NotificationManager::addWindowed(NotificationRequest request)
{
    const auto id = Uuid::parse(request.identifier);
    if (id && m_windowedById.emplace(*id, *request.fireAt).second) {
        m_windowed.emplace(*request.fireAt, *id);
    }
    (void)m_center.add(std::move(request));
}

void NotificationManager::place(const ReminderItem& item, Instant fireAt)
{
    // In the window: before all that waits, within kWindow (kLead ahead whatever the window).
    const Instant now = m_clock.now();
    const bool beforeTheWaiting = m_waiting.empty() || fireAt < m_waiting.begin()->first.first;
    if (fireAt <= now + kLead || (fireAt <= now + kWindow && beforeTheWaiting)) {
        NotificationRequest request = contentFor(item);
        request.fireAt = fireAt;
        addWindowed(std::move(request));
        return;
    }
    m_waitingById.emplace(item.id, fireAt);
    m_waiting.emplace(WaitingKey{fireAt, item.id}, Waiting{item.title, bodyFor(item)});
}

void NotificationManager::advanceWindow(Instant now, std::vector<NotificationRequest>* late)
{
    // Those whose time has passed are out of the centre's queue: they free their places.
    while (!m_windowed.empty() && m_windowed.begin()->first <= now) {
        m_windowedById.erase(m_windowed.begin()->second);
        m_windowed.erase(m_windowed.begin());
    }
    if (isAvailable()) {
        const Instant end = now + kWindow;
        while (!m_waiting.empty() || m_horizon) {
            if (m_waiting.empty()) {
                refill();
                continue;
            }
            const Instant at = m_waiting.begin()->first.first;
            if (at > now + kLead && (at > end || m_windowed.size() >= kWindowCount)) {
                break;
            }
            auto node = m_waiting.extract(m_waiting.begin());
            m_waitingById.erase(node.key().second);
            NotificationRequest request = requestOf(node.key(), std::move(node.mapped()));
            request.fireAt = at;
            if (late && now - at > kOnTime) {
                late->push_back(std::move(request));
            } else {
                addWindowed(std::move(request)); // one already due is the centre's to show or call missed
            }
        }
    }
    arm(now);
}

void NotificationManager::refill()
{
    const std::vector<ReminderItem>* items = m_horizon && m_source ? m_source() : nullptr;
    const WaitingKey after = m_horizon.value_or(WaitingKey{});
    m_horizon.reset();
    m_beyondCount = 0;
    if (!items) {
        return; // the list is gone: nothing more to plan
    }
    // What was not planned yet: those after the horizon, by the reminders as they are now (a
    // change or a removal since has been told to schedule() or cancel()).
    FireTimes times(m_defaultHour, calendar());
    std::vector<Upcoming> upcoming;
    for (std::size_t i = 0; i < items->size(); ++i) {
        if (const auto at = times((*items)[i]); at && after < WaitingKey{*at, (*items)[i].id}) {
            upcoming.push_back({{*at, (*items)[i].id}, i});
        }
    }
    const std::size_t keep = firstInOrder(upcoming, kHeldWaiting);
    for (std::size_t k = 0; k < keep; ++k) {
        const ReminderItem& item = (*items)[upcoming[k].index];
        if (m_waitingById.emplace(item.id, upcoming[k].key.first).second) {
            m_waiting.emplace_hint(m_waiting.end(), upcoming[k].key, Waiting{item.title, bodyFor(item)});
        }
    }
    if (keep < upcoming.size()) {
        m_horizon = upcoming[keep - 1].key;
        m_beyondCount = upcoming.size() - keep;
    }
}

void NotificationManager::arm(Instant now)
{
    if (m_task) {
        m_timers->cancel(*m_task);
        m_task.reset();
    }
    if (m_waiting.empty() && !m_horizon) {
        return;
    }
    // It enters when it comes within the window while the window has room, kLead before its time
    // anyway; a wake or a changed clock is seen within kLongestWait. When the held ones are used
    // up, the next are read at once, in a turn of their own.
    Instant enters = now;
    if (!m_waiting.empty()) {
        const Instant first = m_waiting.begin()->first.first;
        enters = m_windowed.size() < kWindowCount ? first - kWindow : first - kLead;
    }
    const auto wait = std::clamp(std::chrono::duration_cast<std::chrono::nanoseconds>(enters - now),
                                 std::chrono::nanoseconds(isAvailable() ? std::chrono::seconds(0) : kLongestWait),
                                 std::chrono::nanoseconds(kLongestWait));
    m_task = m_timers->postAfter(wait, [this] {
        m_task.reset();
        advanceWindow(m_clock.now());
    });
}

bool NotificationManager::requestAuthorization()
{
    return isAvailable() && m_center.requestAuthorization();
}

tl::expected<void, NotificationError> NotificationManager::sendTestNotification()
{
    if (!isAvailable()) {
        return tl::make_unexpected(NotificationError{1, kNoServiceText});
    }
    if (!m_center.requestAuthorization()) {
        return tl::make_unexpected(NotificationError{2, kNotPermittedText});
    }
    NotificationRequest r;
    r.identifier = "test-" + Uuid::random().toString();
    r.title = "塔维备忘 · 测试通知";
    r.body = "系统通知已就绪！到期事项会准时在这里提醒你。";
    r.sound = true;
    r.categoryIdentifier = kCategoryId;
    r.afterSeconds = 1.5;
    if (auto added = m_center.add(r); !added) {
        return tl::make_unexpected(NotificationError{3, "发送测试通知失败（" + added.error().message + "）"});
    }
    return {};
}

void NotificationManager::didReceive(const std::string& identifier,
                                     const std::map<std::string, std::string>& userInfo,
                                     const std::string& action)
{
    if (const auto show = userInfo.find(kShowKey); show != userInfo.end()) {
        if (show->second == kShowToday && action == kOpenActionId) {
            // 今天 is open now: the summary has said what it had to say.
            m_center.removeDelivered({identifier});
            m_summaries.erase(identifier);
            if (m_onShowToday) {
                m_onShowToday();
            }
        }
        return;
    }
    const auto it = userInfo.find(kReminderIdKey);
    if (it == userInfo.end()) {
        return;
    }
    const auto id = Uuid::parse(it->second);
    if (!id) {
        return;
    }
    if (action == kCompleteActionId) {
        m_center.removeDelivered({identifier}); // handled: off the screen, whatever the service does
        if (m_onComplete) {
            m_onComplete(*id);
        }
    } else if (action == kSnooze15ActionId || action == kSnooze60ActionId) {
        m_center.removeDelivered({identifier}); // it comes back at the new time
        if (m_onSnooze) {
            m_onSnooze(*id, action == kSnooze15ActionId ? 900.0 : 3600.0);
        }
    } else if (action == kOpenActionId && m_onShowReminder) {
        m_onShowReminder(*id);
    }
}

} // namespace tavrix
