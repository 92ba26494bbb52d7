#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/notifications/NotificationCenter.h"
#include "core/notifications/ReminderNotifier.h"
#include "core/store/TimerScheduler.h"
#include "core/time/Calendar.h"
#include "core/time/Clock.h"

namespace tavrix {

// A failure of the test notification, with its Chinese description.
struct NotificationError
{
    int code = 0; // 1: no notification service; 2: not permitted; 3: the service refused
    std::string description;
};

// Puts every due, open reminder into the system's notifications at its due time, with complete
// and snooze actions and a default action (a click on the notification) that opens it, and hands
// the user's choice back. Completing or snoozing from the notification closes it.
class NotificationManager final : public ReminderNotifier
{
  public:
    static constexpr const char* kCategoryId = "TAVRIX_ACTION";
    static constexpr const char* kCompleteActionId = "COMPLETE_REMINDER";
    static constexpr const char* kSnooze15ActionId = "SNOOZE_15M";
    static constexpr const char* kSnooze60ActionId = "SNOOZE_60M";
    // The desktop's action for a click on the notification itself.
    static constexpr const char* kOpenActionId = "default";
    static constexpr const char* kReminderIdKey = "reminderId";
    // The summary of reminders missed while nobody could see them; its default action opens the
    // main window on 今天 and closes it.
    static constexpr const char* kSummaryCategoryId = "TAVRIX_SUMMARY";
    static constexpr const char* kShowKey = "show";
    static constexpr const char* kShowToday = "today";
    // Missed reminders up to this many are shown one by one, more as one summary.
    static constexpr std::size_t kMostShownOneByOne = 3;

    // `calendar` gives the user's current calendar (default: Calendar::current()).
    NotificationManager(NotificationCenter& center, const Clock& clock, std::function<Calendar()> calendar = {});
    // With `timers`: only a window of the upcoming notifications is in the centre at a time.
    NotificationManager(NotificationCenter& center,
                        const Clock& clock,
                        TimerScheduler& timers,
                        std::function<Calendar()> calendar = {});
    ~NotificationManager() override;
    NotificationManager(const NotificationManager&) = delete;
    NotificationManager& operator=(const NotificationManager&) = delete;

    static constexpr std::chrono::hours kWindow{24};
    static constexpr std::size_t kWindowCount = 512;
    // With a source to read the reminders again, at most about this many wait here at a time
    // beyond the window; the later ones are read again when these are used up.
    static constexpr std::size_t kHeldWaiting = 2048;
    static constexpr std::chrono::minutes kLead{5};
    static constexpr std::chrono::seconds kLongestWait{60};
    // Later than this after its time a notification counts as missed, as the centre counts it.
    static constexpr std::chrono::seconds kOnTime{120};

    bool isAvailable() const;

    void configure() override;
    void setHandlers(CompleteHandler onComplete, SnoozeHandler onSnooze) override;
    void rescheduleAll(const std::vector<ReminderItem>& items, int defaultHour, bool enabled) override;
    void schedule(const ReminderItem& item, int defaultHour, bool enabled) override;
    void cancel(const Uuid& reminderId) override;
    void setReminderSource(ReminderSource source) override
    {
        m_source = std::move(source);
    }

    bool requestAuthorization();
    // A notification in 1.5 seconds, "test-" + a fresh UUID.
    tl::expected<void, NotificationError> sendTestNotification();

    // The request a reminder gets, or nothing when it gets none (done, undated, already past).
    std::optional<NotificationRequest> requestFor(const ReminderItem& item, int defaultHour) const;
    // The user acted on the delivered notification of request `identifier`.
    void didReceive(const std::string& identifier,
                    const std::map<std::string, std::string>& userInfo,
                    const std::string& actionIdentifier);

    // Shows now what fell due while the app was not running: every open reminder whose
    // notification time lies after `since` and not after now, and those of `shownAtQuit` that
    // are still open and due. Then reports the check.
    void catchUp(const std::vector<ReminderItem>& items,
                 int defaultHour,
                 bool enabled,
                 Instant since,
                 const std::vector<Uuid>& shownAtQuit = {});
    // At quit: withdraws every notification still on screen (its buttons would reach nobody) and
    // returns the reminders they stood for, a summary standing for the reminders it counted.
    std::vector<Uuid> withdrawAll();
    // Shows requests that fell due while nobody could see them: up to three one by one, more as
    // one summary 「有 N 条提醒已到期」.
    void deliverMissed(const std::vector<NotificationRequest>& missed);
    // The notification time of a reminder, whether past or not; nothing for a done or undated one.
    std::optional<Instant> fireTime(const ReminderItem& item, int defaultHour) const;

    // The notifications waiting beyond the window (not in the centre yet); of those not held here,
    // as many as were counted when the reminders were last read.
    std::size_t waitingCount() const
    {
        return m_waitingById.size() + m_beyondCount;
    }

    // Of those, the ones held here with what their requests say.
    std::size_t heldWaitingCount() const
    {
        return m_waitingById.size();
    }

    // Called with the time of each check after which everything due until then has been shown
    // (start, wake, each delivery), to be recorded.
    void setCheckedHandler(std::function<void(Instant)> handler)
    {
        m_onChecked = std::move(handler);
    }
    // Called when the user opens the summary of missed reminders.
    void setShowTodayHandler(std::function<void()> handler)
    {
        m_onShowToday = std::move(handler);
    }
    // Called when the user opens the notification of a reminder.
    void setShowReminderHandler(std::function<void(const Uuid&)> handler)
    {
        m_onShowReminder = std::move(handler);
    }

  private:
    NotificationCenter& m_center;
    const Clock& m_clock;
    std::function<Calendar()> m_calendar;
    NotificationRequest contentFor(const ReminderItem& item) const;
    Calendar calendar() const;
    std::optional<Instant> fireTime(const ReminderItem& item, int defaultHour, const Calendar& calendar) const;

    CompleteHandler m_onComplete;
    SnoozeHandler m_onSnooze;
    std::function<void(Instant)> m_onChecked;
    std::function<void()> m_onShowToday;
    std::function<void(const Uuid&)> m_onShowReminder;
    // The request identifiers each delivered summary counted.
    std::map<std::string, std::vector<std::string>> m_summaries;

    // A notification beyond the window: what its request says, made when it enters.
    struct Waiting
    {
        std::string title;
        std::string body;
    };
    using WaitingKey = std::pair<Instant, Uuid>;
    void clearWindow();
    void forget(const Uuid& id);
    // Adds a request to the centre, or keeps it here when it lies beyond the window.
    void place(const ReminderItem& item, Instant fireAt);
    static NotificationRequest requestOf(const WaitingKey& key, Waiting&& waiting);
    // Moves what has entered the window (at `now`) to the centre; those whose time passed more
    // than kOnTime before `now` go to `late` instead when given. Then arms the timer.
    void advanceWindow(Instant now, std::vector<NotificationRequest>* late = nullptr);
    // Reads the reminders again for the next that wait after the horizon.
    void refill();
    bool beyondHorizon(const WaitingKey& key) const
    {
        return m_horizon && *m_horizon < key;
    }
    void addWindowed(NotificationRequest request);
    // Arms the timer for the window's next move.
    void arm(Instant now);

    TimerScheduler* m_timers = nullptr;
    std::optional<TimerScheduler::TaskId> m_task;
    std::map<WaitingKey, Waiting> m_waiting;
    std::unordered_map<Uuid, Instant> m_waitingById;
    // Where the reminders are read again, and the default hour they were planned with.
    ReminderSource m_source;
    int m_defaultHour = 9;
    // Set while not every future notification is planned: those later than this are neither in
    // the centre nor held here; the reminders are read again for them (m_beyondCount of them
    // when last read).
    std::optional<WaitingKey> m_horizon;
    std::size_t m_beyondCount = 0;
    // Those put in the centre by the window, by time, until their time has passed.
    std::set<WaitingKey> m_windowed;
    std::unordered_map<Uuid, Instant> m_windowedById;
};

} // namespace tavrix
