#pragma once

#include <functional>
#include <optional>
#include <string>

#include "core/notifications/NotificationCenter.h"
#include "core/notifications/ReminderNotifier.h"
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
// and snooze actions, and hands the user's choice back.
class NotificationManager final : public ReminderNotifier
{
  public:
    static constexpr const char* kCategoryId = "TAVRIX_ACTION";
    static constexpr const char* kCompleteActionId = "COMPLETE_REMINDER";
    static constexpr const char* kSnooze15ActionId = "SNOOZE_15M";
    static constexpr const char* kSnooze60ActionId = "SNOOZE_60M";
    static constexpr const char* kReminderIdKey = "reminderId";

    // `calendar` gives the user's current calendar (default: Calendar::current()).
    NotificationManager(NotificationCenter& center, const Clock& clock, std::function<Calendar()> calendar = {});

    bool isAvailable() const;

    void configure() override;
    void setHandlers(CompleteHandler onComplete, SnoozeHandler onSnooze) override;
    void rescheduleAll(const std::vector<ReminderItem>& items, int defaultHour, bool enabled) override;
    void schedule(const ReminderItem& item, int defaultHour, bool enabled) override;
    void cancel(const Uuid& reminderId) override;

    bool requestAuthorization();
    // A notification in 1.5 seconds, "test-" + a fresh UUID.
    tl::expected<void, NotificationError> sendTestNotification();

    // The request a reminder gets, or nothing when it gets none (done, undated, already past).
    std::optional<NotificationRequest> requestFor(const ReminderItem& item, int defaultHour) const;
    // The user acted on a delivered notification.
    void didReceive(const std::map<std::string, std::string>& userInfo, const std::string& actionIdentifier);

  private:
    NotificationCenter& m_center;
    const Clock& m_clock;
    std::function<Calendar()> m_calendar;
    CompleteHandler m_onComplete;
    SnoozeHandler m_onSnooze;
};

} // namespace tavrix
