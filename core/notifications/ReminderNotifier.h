#pragma once

#include <functional>
#include <vector>

#include "core/model/ReminderItem.h"

namespace tavrix {

// What the store asks of the notification manager. The manager decides by itself whether a
// reminder needs a notification (open, dated, in the future, notifications enabled).
class ReminderNotifier
{
  public:
    using CompleteHandler = std::function<void(const Uuid& reminderId)>;
    using SnoozeHandler = std::function<void(const Uuid& reminderId, double seconds)>;

    virtual ~ReminderNotifier() = default;

    virtual void configure() = 0;
    // Called back on the main thread when the user acts on a delivered notification.
    virtual void setHandlers(CompleteHandler onComplete, SnoozeHandler onSnooze) = 0;
    // Replaces every pending notification of the application.
    virtual void rescheduleAll(const std::vector<ReminderItem>& items, int defaultHour, bool enabled) = 0;
    virtual void schedule(const ReminderItem& item, int defaultHour, bool enabled) = 0;
    // Removes pending and delivered notifications of the reminder.
    virtual void cancel(const Uuid& reminderId) = 0;
    // Where the reminders can be read again later (the store's list as it is then, nothing once
    // it is gone): rescheduleAll given that very list need not keep all of it planned at once.
    using ReminderSource = std::function<const std::vector<ReminderItem>*()>;
    virtual void setReminderSource(ReminderSource source) = 0;
};

// Schedules nothing; used where no notification service exists.
class NullReminderNotifier final : public ReminderNotifier
{
  public:
    void configure() override {}
    void setHandlers(CompleteHandler, SnoozeHandler) override {}
    void rescheduleAll(const std::vector<ReminderItem>&, int, bool) override {}
    void schedule(const ReminderItem&, int, bool) override {}
    void cancel(const Uuid&) override {}
    void setReminderSource(ReminderSource) override {}
};

} // namespace tavrix
