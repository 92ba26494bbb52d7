#include <set>

#include <gtest/gtest.h>

#include "core/notifications/NotificationManager.h"
#include "tests/support/MemoryNotificationCenter.h"
#include "tests/support/TestSupport.h"

namespace tavrix {
namespace {

using test::at;

using MemoryCenter = test::MemoryNotificationCenter;

class NotificationManagerTest : public ::testing::Test
{
  protected:
    NotificationManagerTest()
    {
        manager.configure();
    }
    ReminderItem reminder(const char* due, bool hasTime = true)
    {
        ReminderItem r;
        r.id = Uuid::random();
        r.title = "开会";
        r.dueDate = at(due);
        r.hasTime = hasTime;
        return r;
    }

    MemoryCenter center;
    test::FixedClock clock{at("2025-03-05T00:00:00Z")}; // 08:00 in Shanghai
    NotificationManager manager{center, clock, [] { return *Calendar::inZone("Asia/Shanghai"); }};
};

TEST_F(NotificationManagerTest, CategoryAndRequestFormat)
{
    // A click on the notification itself is the desktop's "default" action.
    EXPECT_EQ(center.categories["TAVRIX_ACTION"],
              (std::vector<NotificationAction>{{"default", "查看"},
                                               {"COMPLETE_REMINDER", "标为已完成"},
                                               {"SNOOZE_15M", "推迟 15 分钟"},
                                               {"SNOOZE_60M", "推迟 1 小时"}}));
    const ReminderItem r = reminder("2025-03-05T06:00:00Z");
    manager.schedule(r, 9, true);
    ASSERT_EQ(center.pending.size(), 1u);
    const NotificationRequest& req = center.pending.begin()->second;
    EXPECT_EQ(req.identifier, r.id.toString());
    EXPECT_EQ(req.title, "开会");
    EXPECT_EQ(req.body, "塔维备忘 · 点击查看或处理");
    EXPECT_EQ(req.categoryIdentifier, "TAVRIX_ACTION");
    EXPECT_EQ(req.userInfo, (std::map<std::string, std::string>{{"reminderId", r.id.toString()}}));
    EXPECT_EQ(req.fireAt, r.dueDate);
    EXPECT_TRUE(req.sound);
}

TEST_F(NotificationManagerTest, BodyRules)
{
    ReminderItem noted = reminder("2025-03-05T06:00:00Z");
    noted.notes = "带上电脑";
    EXPECT_EQ(manager.requestFor(noted, 9)->body, "带上电脑");
    ReminderItem shot = reminder("2025-03-05T06:00:00Z");
    shot.source = ReminderSource::screenshot("会议截图.png");
    EXPECT_EQ(manager.requestFor(shot, 9)->body, "来源：截图: 会议截图.png");
    ReminderItem empty = reminder("2025-03-05T06:00:00Z");
    empty.title.clear();
    EXPECT_EQ(manager.requestFor(empty, 9)->title, "");
    EXPECT_EQ(manager.requestFor(empty, 9)->body, "塔维备忘 · 点击查看或处理");
}

TEST_F(NotificationManagerTest, FireTimes)
{
    // Date-only, due 10:00 today: fires at the default hour 09:00 while it is 08:00 ...
    const ReminderItem dateOnly = reminder("2025-03-05T02:00:00Z", false);
    EXPECT_EQ(manager.requestFor(dateOnly, 9)->fireAt, at("2025-03-05T01:00:00Z"));
    // ... and gets none at 09:30.
    clock.set(at("2025-03-05T01:30:00Z"));
    EXPECT_FALSE(manager.requestFor(dateOnly, 9));
    EXPECT_FALSE(manager.requestFor(reminder("2025-03-05T01:30:00Z"), 9)); // not strictly later
    ReminderItem done = reminder("2025-03-06T01:00:00Z");
    done.isCompleted = true;
    EXPECT_FALSE(manager.requestFor(done, 9));
}

TEST_F(NotificationManagerTest, ScheduleReplacesCancelRemovesBothRescheduleAll)
{
    ReminderItem r = reminder("2025-03-05T06:00:00Z");
    manager.schedule(r, 9, true);
    r.dueDate = at("2025-03-05T07:00:00Z");
    manager.schedule(r, 9, true);
    ASSERT_EQ(center.pending.size(), 1u);
    EXPECT_EQ(center.pending.begin()->second.fireAt, r.dueDate);
    manager.schedule(r, 9, false); // disabled: the old one goes, none comes
    EXPECT_TRUE(center.pending.empty());

    manager.schedule(r, 9, true);
    manager.cancel(r.id);
    EXPECT_TRUE(center.pending.empty());
    EXPECT_EQ(center.removedDelivered, std::vector<std::string>{r.id.toString()});

    const ReminderItem a = reminder("2025-03-05T06:00:00Z");
    const ReminderItem past = reminder("2025-03-04T06:00:00Z");
    center.pending["stale"] = NotificationRequest{};
    manager.rescheduleAll({a, past}, 9, true);
    EXPECT_EQ(center.pending.size(), 1u);
    EXPECT_TRUE(center.pending.contains(a.id.toString()));
    manager.rescheduleAll({a}, 9, false);
    EXPECT_TRUE(center.pending.empty());
}

// Each action reaches its handler; completing and snoozing also take the notification off the
// screen (it comes back at the snoozed time), a click on it opens the reminder and leaves it.
TEST_F(NotificationManagerTest, ActionsReachTheHandlers)
{
    std::vector<std::string> calls;
    manager.setHandlers(
        [&](const Uuid& id) { calls.push_back("complete " + id.toString()); },
        [&](const Uuid& id, double s) { calls.push_back("snooze " + id.toString() + " " + std::to_string(int(s))); });
    manager.setShowReminderHandler([&](const Uuid& id) { calls.push_back("show " + id.toString()); });
    const std::string id = Uuid::random().toString();
    const std::map<std::string, std::string> info{{"reminderId", id}};
    ASSERT_TRUE(center.handler);
    const struct
    {
        const char* action;
        std::string call; // "" = none
        bool closes;
    } cases[] = {
        {"COMPLETE_REMINDER", "complete " + id, true},
        {"SNOOZE_15M", "snooze " + id + " 900", true},
        {"SNOOZE_60M", "snooze " + id + " 3600", true},
        {"default", "show " + id, false},
        {"dismiss", "", false},
    };
    for (const auto& c : cases) {
        calls.clear();
        center.removedDelivered.clear();
        center.handler(id, info, c.action);
        EXPECT_EQ(calls, c.call.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.call}) << c.action;
        EXPECT_EQ(center.removedDelivered, c.closes ? std::vector<std::string>{id} : std::vector<std::string>{})
            << c.action;
    }
    calls.clear();
    center.handler(id, {{"reminderId", "not-a-uuid"}}, "COMPLETE_REMINDER");
    center.handler(id, {}, "default");
    EXPECT_TRUE(calls.empty());
}

// At start: what fell due after the last check and not after now, open, is shown once now; a
// summary when more than three, in the order they fell due.
TEST_F(NotificationManagerTest, CatchUpShowsWhatFellDueSinceTheLastCheck)
{
    std::vector<Instant> checks;
    manager.setCheckedHandler([&](Instant t) { checks.push_back(t); });
    const Instant since = at("2025-03-04T12:00:00Z");
    ReminderItem before = reminder("2025-03-04T11:00:00Z"); // already shown before the check
    ReminderItem missed = reminder("2025-03-04T20:00:00Z");
    ReminderItem dateOnly = reminder("2025-03-04T16:00:00Z", false); // the 5th in Shanghai
    ReminderItem done = reminder("2025-03-04T21:00:00Z");
    done.isCompleted = true;
    ReminderItem future = reminder("2025-03-05T06:00:00Z");
    ReminderItem undated = reminder("2025-03-04T21:00:00Z");
    undated.dueDate.reset();
    manager.catchUp({before, missed, dateOnly, done, future, undated}, 9, true, since);
    // The date-only one fires at 09:00 on the 5th, not yet at 08:00.
    ASSERT_EQ(center.pending.size(), 1u);
    const NotificationRequest& shown = center.pending.begin()->second;
    EXPECT_EQ(shown.identifier, missed.id.toString());
    EXPECT_EQ(shown.afterSeconds, 0.0);
    EXPECT_FALSE(shown.fireAt);
    EXPECT_EQ(shown.categoryIdentifier, "TAVRIX_ACTION");
    EXPECT_EQ(checks, std::vector<Instant>{clock.now()});

    // Disabled: nothing shown, the check is still recorded. Unavailable: not even that.
    center.pending.clear();
    manager.catchUp({missed}, 9, false, since);
    EXPECT_TRUE(center.pending.empty());
    EXPECT_EQ(checks.size(), 2u);
    center.available = false;
    manager.catchUp({missed}, 9, true, since);
    EXPECT_EQ(checks.size(), 2u);
    center.available = true;

    // Four: one summary that opens 今天.
    std::vector<ReminderItem> four;
    for (const char* due :
         {"2025-03-04T23:00:00Z", "2025-03-04T20:00:00Z", "2025-03-04T22:00:00Z", "2025-03-04T21:00:00Z"}) {
        four.push_back(reminder(due));
        four.back().title = std::string("事项") + due[12];
    }
    four[2].title.clear();
    manager.catchUp(four, 9, true, since);
    ASSERT_EQ(center.pending.size(), 1u);
    const NotificationRequest& summary = center.pending.begin()->second;
    EXPECT_TRUE(summary.identifier.starts_with("missed-"));
    EXPECT_EQ(summary.title, "有 4 条提醒已到期");
    EXPECT_EQ(summary.body, "事项0、事项1、（无标题）等，点击查看今天的提醒事项");
    EXPECT_EQ(summary.categoryIdentifier, "TAVRIX_SUMMARY");
    EXPECT_EQ(center.categories["TAVRIX_SUMMARY"], (std::vector<NotificationAction>{{"default", "查看今天"}}));
    int opened = 0;
    manager.setShowTodayHandler([&] { ++opened; });
    center.removedDelivered.clear();
    center.handler(summary.identifier, summary.userInfo, "COMPLETE_REMINDER");
    EXPECT_EQ(opened, 0);
    // Opened, 今天 says the rest: the summary closes.
    center.handler(summary.identifier, summary.userInfo, "default");
    EXPECT_EQ(opened, 1);
    EXPECT_EQ(center.removedDelivered, std::vector<std::string>{summary.identifier});

    // Late requests the centre hands over go the same way, and the round is recorded.
    center.pending.clear();
    ASSERT_TRUE(center.dueHandler);
    center.dueHandler({*manager.requestFor(future, 9)}, at("2025-03-05T06:30:00Z"));
    EXPECT_EQ(center.pending.size(), 1u);
    EXPECT_EQ(checks.back(), at("2025-03-05T06:30:00Z"));
}

// At quit the notifications on screen are withdrawn; they stand for their reminders, a summary
// for those it counted, a test notification for none. At the next start the catch-up shows
// those still open and due again, besides what fell due meanwhile.
TEST_F(NotificationManagerTest, WithdrawnAtQuitAndShownAgainAtTheNextStart)
{
    std::vector<ReminderItem> missed;
    for (const char* due :
         {"2025-03-04T20:00:00Z", "2025-03-04T21:00:00Z", "2025-03-04T22:00:00Z", "2025-03-04T23:00:00Z"}) {
        missed.push_back(reminder(due));
    }
    manager.catchUp(missed, 9, true, at("2025-03-04T12:00:00Z")); // one summary of four
    ASSERT_EQ(center.pending.size(), 1u);
    const std::string summary = center.pending.begin()->first;
    const ReminderItem shown = reminder("2025-03-04T23:30:00Z");
    center.onScreen = {shown.id.toString(), summary, "test-" + Uuid::random().toString()};

    std::vector<Uuid> withdrawn = manager.withdrawAll();
    EXPECT_TRUE(center.onScreen.empty());
    std::vector<Uuid> expected{shown.id};
    for (const auto& r : missed) {
        expected.push_back(r.id);
    }
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(withdrawn, expected);

    // The next start, an hour after the quit: of those on screen, the open and due ones come
    // back; a completed one, one moved to later and one deleted do not.
    clock.advance(std::chrono::hours(1));
    const Instant quitAt = at("2025-03-05T00:00:00Z");
    ReminderItem completed = missed[0];
    completed.isCompleted = true;
    ReminderItem later = missed[1];
    later.dueDate = clock.now() + std::chrono::hours(2);
    const ReminderItem fellDueSinceQuit = reminder("2025-03-05T00:30:00Z");
    const ReminderItem notShownBefore = reminder("2025-03-04T23:45:00Z"); // was dismissed
    center.pending.clear();
    manager.catchUp({completed, later, missed[2], shown, fellDueSinceQuit, notShownBefore},
                    9,
                    true,
                    quitAt,
                    {completed.id, later.id, missed[2].id, shown.id, missed[3].id});
    std::set<std::string> shownAgain;
    for (const auto& [id, r] : center.pending) {
        shownAgain.insert(id);
    }
    EXPECT_EQ(shownAgain,
              (std::set<std::string>{missed[2].id.toString(), shown.id.toString(), fellDueSinceQuit.id.toString()}));
}

// rescheduleAll works out the user's calendar once, not once per reminder.
TEST_F(NotificationManagerTest, RescheduleAllAsksForTheCalendarOnce)
{
    int asked = 0;
    NotificationManager counted(center, clock, [&] {
        ++asked;
        return *Calendar::inZone("Asia/Shanghai");
    });
    std::vector<ReminderItem> items;
    for (int day = 10; day < 30; ++day) {
        items.push_back(reminder(("2025-03-" + std::to_string(day) + "T02:00:00Z").c_str(), false));
    }
    counted.rescheduleAll(items, 9, true);
    EXPECT_EQ(center.pending.size(), items.size());
    EXPECT_EQ(center.pending[items[3].id.toString()].fireAt, at("2025-03-13T01:00:00Z"));
    EXPECT_EQ(asked, 1);
}

// With a timer the centre holds only a window of what comes next; the rest goes in as the window
// moves, on a fake clock here, a minute at a time, the centre ringing what has fallen due.
class NotificationWindowTest : public ::testing::Test
{
  protected:
    NotificationWindowTest()
    {
        manager.configure();
    }
    ReminderItem reminder(std::chrono::minutes fromNow)
    {
        ReminderItem r;
        r.id = Uuid::random();
        r.title = "开会";
        r.dueDate = start + fromNow;
        r.hasTime = true;
        return r;
    }
    // Moves the clock and the timers on a minute at a time; the centre rings what fell due.
    void runFor(std::chrono::minutes span)
    {
        for (auto t = std::chrono::minutes(0); t < span; t += std::chrono::minutes(1)) {
            clock.advance(std::chrono::minutes(1));
            timers.advance(std::chrono::minutes(1));
            for (auto it = center.pending.begin(); it != center.pending.end();) {
                if (it->second.fireAt && *it->second.fireAt <= clock.now()) {
                    EXPECT_GT(*it->second.fireAt, clock.now() - std::chrono::minutes(1)) << "rings late";
                    rang.emplace_back(it->first, *it->second.fireAt);
                    it = center.pending.erase(it);
                } else {
                    ++it;
                }
            }
            largestQueue = std::max(largestQueue, center.pending.size());
        }
    }

    const Instant start = at("2025-03-05T00:00:00Z");
    MemoryCenter center;
    test::FixedClock clock{start};
    test::ManualTimerScheduler timers;
    NotificationManager manager{center, clock, timers, [] { return *Calendar::inZone("Asia/Shanghai"); }};
    std::vector<std::pair<std::string, Instant>> rang; // identifier, fire time
    std::size_t largestQueue = 0;
};

TEST_F(NotificationWindowTest, EveryReminderRingsOnceAtItsTime)
{
    using std::chrono::minutes;
    constexpr int kNone = -1;
    const struct
    {
        const char* name;
        std::vector<int> dueMinutes;
        int changed = kNone;    // index of the reminder changed after the first plan
        int changedTo = kNone;  // its new due, in minutes from the start; kNone: deleted
        std::vector<int> rings; // the due minutes rung, in order
    } cases[] = {
        {"far future, rung as the window moves",
         {10, 25 * 60, 3 * 24 * 60, 30 * 24 * 60},
         kNone,
         kNone,
         {10, 25 * 60, 3 * 24 * 60, 30 * 24 * 60}},
        {"moved from beyond the window into it", {30 * 24 * 60}, 0, 120, {120}},
        {"moved from beyond the window to just ahead", {30 * 24 * 60}, 0, 3, {3}},
        {"moved from the window to beyond it", {120}, 0, 3 * 24 * 60, {3 * 24 * 60}},
        {"deleted beyond the window", {30 * 24 * 60}, 0, kNone, {}},
        {"deleted in the window", {120}, 0, kNone, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        clock.set(start);
        rang.clear();
        std::vector<ReminderItem> items;
        for (const int due : c.dueMinutes) {
            items.push_back(reminder(minutes(due)));
        }
        manager.rescheduleAll(items, 9, true);
        if (c.changed != kNone && c.changedTo != kNone) {
            ReminderItem& item = items[static_cast<std::size_t>(c.changed)];
            item.dueDate = start + minutes(c.changedTo);
            manager.schedule(item, 9, true);
        } else if (c.changed != kNone) {
            manager.cancel(items[static_cast<std::size_t>(c.changed)].id);
            EXPECT_TRUE(center.pending.empty());
            EXPECT_EQ(manager.waitingCount(), 0u);
        }
        runFor(minutes(31 * 24 * 60));
        std::vector<int> rings;
        for (const auto& [id, fireAt] : rang) {
            rings.push_back(static_cast<int>(std::chrono::duration_cast<minutes>(fireAt - start).count()));
        }
        EXPECT_EQ(rings, c.rings);
        EXPECT_TRUE(center.pending.empty());
        EXPECT_EQ(manager.waitingCount(), 0u);
        EXPECT_EQ(timers.pending(), 0u); // nothing left to wait for
    }
}

// A hundred thousand future reminders: the centre holds a bounded window, and the first three
// days of them ring at their times, each once.
TEST_F(NotificationWindowTest, TheQueueStaysBoundedWithAHundredThousandFutureReminders)
{
    std::vector<ReminderItem> items;
    for (int i = 0; i < 100000; ++i) {
        items.push_back(reminder(std::chrono::minutes(5 * i + 5)));
    }
    manager.rescheduleAll(items, 9, true);
    EXPECT_LE(center.pending.size(), NotificationManager::kWindowCount);
    EXPECT_EQ(center.pending.size() + manager.waitingCount(), items.size());
    runFor(std::chrono::minutes(3 * 24 * 60));
    EXPECT_LE(largestQueue, NotificationManager::kWindowCount);
    ASSERT_EQ(rang.size(), 3u * 24 * 12);
    for (std::size_t i = 0; i < rang.size(); ++i) {
        EXPECT_EQ(rang[i].first, items[i].id.toString());
    }
    EXPECT_EQ(center.pending.size() + manager.waitingCount() + rang.size(), items.size());
    manager.rescheduleAll(items, 9, false); // off: nothing pending, nothing waiting
    EXPECT_TRUE(center.pending.empty());
    EXPECT_EQ(manager.waitingCount(), 0u);
}

// Given the list it can read again, the manager holds only the next few thousand beyond the
// window and reads the list again when those are used up: the later ones still ring at their times,
// as changed since, a deleted one never.
TEST_F(NotificationWindowTest, BeyondTheHeldOnesTheListIsReadAgain)
{
    using std::chrono::minutes;
    constexpr std::size_t kCount = NotificationManager::kWindowCount + 2 * NotificationManager::kHeldWaiting + 40;
    std::vector<ReminderItem> items;
    for (std::size_t i = 0; i < kCount; ++i) {
        items.push_back(reminder(minutes(10 + i)));
    }
    items.push_back(reminder(minutes(5040))); // far beyond the others
    manager.setReminderSource([&] { return &items; });
    manager.rescheduleAll(items, 9, true);
    EXPECT_LE(manager.heldWaitingCount(), NotificationManager::kHeldWaiting);
    EXPECT_EQ(center.pending.size() + manager.waitingCount(), items.size());

    // Changed and deleted, where they are not held yet and where they are.
    const auto moveTo = [&](std::size_t i, int minute) {
        items[i].dueDate = start + minutes(minute);
        manager.schedule(items[i], 9, true);
    };
    moveTo(kCount - 5, 5000);                            // later, not held
    moveTo(kCount - 2, 100);                             // into the window, not held
    moveTo(NotificationManager::kWindowCount + 5, 5100); // held, to beyond the horizon
    items[kCount - 9].isCompleted = true;                // completed, not held
    manager.cancel(items[kCount - 9].id);
    const Uuid deleted = items[kCount - 3].id; // deleted, not held
    items.erase(items.begin() + static_cast<std::ptrdiff_t>(kCount - 3));
    manager.cancel(deleted);

    runFor(minutes(4 * 24 * 60));
    std::vector<std::pair<std::string, Instant>> expected;
    for (const auto& r : items) {
        if (!r.isCompleted) {
            expected.emplace_back(r.id.toString(), *r.dueDate);
        }
    }
    std::sort(expected.begin(), expected.end());
    std::sort(rang.begin(), rang.end());
    EXPECT_EQ(rang, expected);
    EXPECT_TRUE(center.pending.empty());
    EXPECT_EQ(manager.waitingCount(), 0u);
    EXPECT_EQ(timers.pending(), 0u);
}

// A list other than the one it can read again is held whole.
TEST_F(NotificationWindowTest, AnotherListIsHeldWhole)
{
    std::vector<ReminderItem> source;
    std::vector<ReminderItem> items;
    for (std::size_t i = 0; i < NotificationManager::kWindowCount + 2 * NotificationManager::kHeldWaiting; ++i) {
        items.push_back(reminder(std::chrono::minutes(10 + i)));
    }
    manager.setReminderSource([&] { return &source; });
    manager.rescheduleAll(items, 9, true);
    EXPECT_EQ(manager.heldWaitingCount(), 2 * NotificationManager::kHeldWaiting);
    EXPECT_EQ(manager.waitingCount(), 2 * NotificationManager::kHeldWaiting);
}

// After a sleep, what fell due beyond the window is missed with what the centre held: one summary.
TEST_F(NotificationWindowTest, MissedInASleepBeyondTheWindowJoinTheCentresMissed)
{
    using std::chrono::hours;
    std::vector<ReminderItem> items{reminder(hours(1)), reminder(hours(2)), reminder(hours(30)), reminder(hours(31))};
    manager.rescheduleAll(items, 9, true);
    ASSERT_EQ(center.pending.size(), 2u);
    clock.advance(hours(40)); // asleep: no timer ran
    std::vector<NotificationRequest> late;
    for (auto& [id, r] : center.pending) {
        late.push_back(r);
    }
    center.pending.clear();
    center.dueHandler(late, clock.now());
    ASSERT_EQ(center.pending.size(), 1u);
    EXPECT_EQ(center.pending.begin()->second.title, "有 4 条提醒已到期");
    EXPECT_EQ(manager.waitingCount(), 0u);
}

TEST_F(NotificationManagerTest, TestNotification)
{
    ASSERT_TRUE(manager.sendTestNotification());
    ASSERT_TRUE(manager.sendTestNotification());
    ASSERT_EQ(center.pending.size(), 2u); // two identifiers
    for (const auto& [id, r] : center.pending) {
        EXPECT_TRUE(id.starts_with("test-"));
        EXPECT_EQ(r.title, "塔维备忘 · 测试通知");
        EXPECT_EQ(r.body, "系统通知已就绪！到期事项会准时在这里提醒你。");
        EXPECT_EQ(r.afterSeconds, 1.5);
        EXPECT_TRUE(r.userInfo.empty());
    }
    center.permitted = false;
    EXPECT_EQ(manager.sendTestNotification().error().code, 2);
    center.available = false;
    const auto failed = manager.sendTestNotification();
    EXPECT_EQ(failed.error().code, 1);
    EXPECT_EQ(failed.error().description, "未检测到系统通知服务，无法发送桌面通知。");
    manager.schedule(reminder("2025-03-06T06:00:00Z"), 9, true); // unavailable: nothing at all
    EXPECT_EQ(center.pending.size(), 2u);
}

} // namespace
} // namespace tavrix
