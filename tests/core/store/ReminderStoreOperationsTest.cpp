#include <gtest/gtest.h>

#include "core/credentials/CredentialStore.h"
#include "core/model/StoredForm.h"
#include "core/notifications/ReminderNotifier.h"
#include "core/store/Fingerprint.h"
#include "core/store/ReminderStore.h"
#include "tests/support/TestSupport.h"

namespace tavrix {
namespace {

using namespace std::chrono_literals;
using test::at;
using test::readFile;

class FakeNotifier final : public ReminderNotifier
{
  public:
    void configure() override {}
    void setHandlers(CompleteHandler c, SnoozeHandler s) override
    {
        complete = std::move(c);
        snooze = std::move(s);
    }
    void rescheduleAll(const std::vector<ReminderItem>&, int, bool) override
    {
        ++reschedules;
    }
    void schedule(const ReminderItem& item, int, bool) override
    {
        scheduled.push_back(item.id);
    }
    void cancel(const Uuid& id) override
    {
        cancelled.push_back(id);
    }
    CompleteHandler complete;
    SnoozeHandler snooze;
    std::vector<Uuid> scheduled;
    std::vector<Uuid> cancelled;
    int reschedules = 0;
};

// Wednesday 2025-03-05 10:00 in Shanghai.
class StoreOps : public ::testing::Test
{
  protected:
    StoreOps()
        : store(temp.path(),
                {&clock, &timers, &credentials, &notifier, [] { return *Calendar::inZone("Asia/Shanghai"); }})
    {}

    ReminderItem item(const char* title, std::optional<const char*> due = std::nullopt)
    {
        ReminderItem r;
        r.id = Uuid::random();
        r.title = title;
        if (due) {
            r.dueDate = at(*due);
            r.hasTime = true;
        }
        r.createdAt = created;
        created += 1min;
        r.category = "默认";
        return r;
    }
    DraftReminder draft(const char* title, std::optional<std::string> chatId = std::nullopt)
    {
        DraftReminder d;
        d.id = Uuid::random();
        d.title = title;
        d.source = chatId ? ReminderSource::aiConversation("Codex", "对话", *chatId) : ReminderSource::chatText();
        return d;
    }
    std::vector<std::string> titles(const std::vector<ReminderItem>& items) const
    {
        std::vector<std::string> out;
        for (const auto& r : items) {
            out.push_back(r.title);
        }
        return out;
    }
    std::vector<ReminderItem> saved() const
    {
        return decodeReminders(readFile(store.remindersPath())).value();
    }

    test::TempDir temp;
    test::FixedClock clock{at("2025-03-05T02:00:00Z")};
    test::ManualTimerScheduler timers;
    InMemoryCredentialStore credentials;
    FakeNotifier notifier;
    Instant created = at("2025-03-01T00:00:00Z");
    ReminderStore store;
};

TEST_F(StoreOps, AddTrimsSelectsSavesAndRefusesEmptyTitles)
{
    EXPECT_EQ(store.add(item("  ")).title, "");
    EXPECT_TRUE(store.reminders().empty());
    EXPECT_FALSE(store.selectedReminderId());
    EXPECT_FALSE(std::filesystem::exists(store.remindersPath()));

    const ReminderItem stored = store.add(item("  Call Mom \n"));
    EXPECT_EQ(stored.title, "Call Mom");
    EXPECT_EQ(store.selectedReminderId(), stored.id);
    EXPECT_EQ(saved().at(0).title, "Call Mom");
    EXPECT_EQ(notifier.scheduled, std::vector<Uuid>{stored.id});
}

TEST_F(StoreOps, UpdateAndDeleteByIdOnly)
{
    const ReminderItem a = store.add(item("A"));
    const ReminderItem b = store.add(item("B"));
    ReminderItem changed = a;
    changed.title = " A2 "; // stored exactly as passed
    store.update(changed);
    EXPECT_EQ(titles(store.reminders()), (std::vector<std::string>{"B", " A2 "}));
    ReminderItem unknown = item("X");
    store.update(unknown);
    EXPECT_EQ(store.reminders().size(), 2u);

    store.setSelectedReminderId(b.id);
    store.deleteReminder(b.id);
    EXPECT_FALSE(store.selectedReminderId());
    EXPECT_EQ(notifier.cancelled.back(), b.id);
    store.deleteReminder(Uuid::random()); // cancels and saves also when nothing matched
    EXPECT_EQ(saved().size(), 1u);
}

TEST_F(StoreOps, CompletingARepeatingReminderCreatesTheNextOccurrence)
{
    ReminderItem daily = item("吃药", "2025-03-05T01:00:00Z"); // 09:00 local
    daily.repeatRule = RepeatRule::daily;
    store.add(daily);
    store.toggleComplete(daily.id);
    ASSERT_EQ(store.reminders().size(), 2u);
    const ReminderItem& next = store.reminders()[0];
    const ReminderItem& done = store.reminders()[1];
    EXPECT_TRUE(done.isCompleted);
    EXPECT_EQ(done.completedAt, clock.now());
    EXPECT_FALSE(next.isCompleted);
    EXPECT_EQ(next.dueDate, at("2025-03-06T01:00:00Z"));
    EXPECT_NE(next.id, daily.id);
    EXPECT_EQ(next.createdAt, clock.now());
    EXPECT_EQ(next.title, "吃药");

    store.toggleComplete(daily.id); // reopening keeps the new one
    EXPECT_EQ(store.reminders().size(), 2u);
    EXPECT_FALSE(store.reminders()[1].isCompleted);
    EXPECT_FALSE(store.reminders()[1].completedAt);
    store.toggleComplete(daily.id); // and completing again makes another
    EXPECT_EQ(store.reminders().size(), 3u);

    ReminderItem weekly = item("周会");
    weekly.repeatRule = RepeatRule::weekly;
    store.add(weekly);
    store.toggleComplete(weekly.id);
    EXPECT_EQ(store.reminders().size(), 4u); // no due date, no occurrence
    EXPECT_EQ(saved().size(), 4u);
}

TEST_F(StoreOps, SnoozeMovesFromTheLaterOfDueAndNow)
{
    const ReminderItem overdue = store.add(item("昨天的", "2025-03-04T02:00:00Z"));
    store.snooze(overdue.id, 900);
    EXPECT_EQ(store.reminders()[0].dueDate, clock.now() + 15min);
    EXPECT_EQ(store.statusToast(), "已推迟提醒：昨天的");

    ReminderItem tomorrow = item("明天的", "2025-03-06T02:00:00Z");
    tomorrow.hasTime = false;
    tomorrow.isCompleted = true;
    tomorrow.completedAt = clock.now();
    store.add(tomorrow);
    store.snooze(tomorrow.id, 900);
    const ReminderItem& s = store.reminders()[0];
    EXPECT_EQ(s.dueDate, at("2025-03-06T02:15:00Z"));
    EXPECT_TRUE(s.hasTime);
    EXPECT_FALSE(s.isCompleted); // reopened, completedAt untouched
    EXPECT_TRUE(s.completedAt);
    store.snooze(Uuid::random(), 60);
    EXPECT_EQ(store.statusToast(), "已推迟提醒：明天的");
}

TEST_F(StoreOps, ClearCompletedAlwaysToasts)
{
    store.clearCompleted();
    EXPECT_EQ(store.statusToast(), "已清理 0 条已完成事项");
    EXPECT_TRUE(std::filesystem::exists(store.remindersPath()));
    const ReminderItem a = store.add(item("A"));
    store.add(item("B"));
    store.toggleComplete(a.id);
    store.clearCompleted();
    EXPECT_EQ(titles(store.reminders()), std::vector<std::string>{"B"});
    EXPECT_EQ(store.statusToast(), "已清理 1 条已完成事项");
}

TEST_F(StoreOps, QuickInput)
{
    const auto stored = store.addQuickInput("明天下午3点开评审会 !高");
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->title, "开评审会");
    EXPECT_EQ(stored->dueDate, at("2025-03-06T07:00:00Z"));
    EXPECT_EQ(stored->priority, ReminderPriority::high);
    EXPECT_EQ(stored->source, ReminderSource::manual());
    EXPECT_EQ(store.statusToast(), "已添加提醒：开评审会");
    EXPECT_FALSE(store.addQuickInput("  "));
    EXPECT_FALSE(store.addQuickInput("!高"));
    EXPECT_EQ(store.reminders().size(), 1u);
}

TEST_F(StoreOps, FingerprintNormalisation)
{
    EXPECT_EQ(draftFingerprint(draft(" Buy Milk! ", "c1")), "c1::buymilk");
    EXPECT_EQ(draftFingerprint(draft(" Buy Milk! ")), "global::buymilk");
    EXPECT_EQ(draftFingerprint(draft("「开 会」。")), "global::开会");
    EXPECT_EQ(draftFingerprint(draft("a\tb\u3000c")), "global::a\tb\u3000c"); // other spaces stay
}

TEST_F(StoreOps, AddDraftsWithAndWithoutDeduplication)
{
    EXPECT_EQ(store.addDrafts({draft("开会"), draft("开会")}, false), 2);
    EXPECT_EQ(store.statusToast(), "成功添加 2 条提醒事项");
    EXPECT_EQ(store.importedFingerprints(), std::set<std::string>{"global::开会"});
    const auto fingerprints = readFile(store.importedFingerprintsPath());
    EXPECT_EQ(fingerprints, "[\"global::开会\"]");

    // An open reminder with the same title blocks the draft; once completed it does not, unless
    // its fingerprint is recorded.
    store.add(item("周报"));
    EXPECT_EQ(store.addDrafts({draft("周报", "c9")}, true), 0);
    store.toggleComplete(store.reminders()[0].id);
    EXPECT_EQ(store.addDrafts({draft("周报", "c9")}, true), 1);
    EXPECT_EQ(store.addDrafts({draft(" 周报 ", "c9")}, true), 0); // fingerprint recorded

    // Recorded fingerprints outlive the reminder.
    store.deleteReminder(store.reminders()[0].id);
    EXPECT_EQ(store.addDrafts({draft("周报!", "c9")}, true), 0);

    // Within one batch the second copy is skipped; the batch ends up reversed at the front.
    EXPECT_EQ(store.addDrafts({draft("甲", "c2"), draft("乙", "c2"), draft("甲", "c3")}, true), 2);
    EXPECT_EQ(store.reminders()[0].title, "乙");
    EXPECT_EQ(store.reminders()[1].title, "甲");
}

TEST_F(StoreOps, AddDraftsWithNothingSelectedWritesNothing)
{
    DraftReminder off = draft("开会");
    off.isSelected = false;
    EXPECT_EQ(store.addDrafts({off, draft("   ")}, false), 0);
    EXPECT_FALSE(store.statusToast());
    EXPECT_FALSE(std::filesystem::exists(store.remindersPath()));
    EXPECT_FALSE(std::filesystem::exists(store.importedFingerprintsPath()));
}

TEST_F(StoreOps, SmartListsOrderAndSearch)
{
    ReminderItem yesterday = item("昨天", "2025-03-04T01:00:00Z");
    ReminderItem early = item("今早八点", "2025-03-05T00:00:00Z"); // 08:00, already overdue
    ReminderItem evening = item("今晚六点", "2025-03-05T10:00:00Z");
    ReminderItem sameA = item("同时·低", "2025-03-07T02:00:00Z");
    ReminderItem sameB = item("同时·高", "2025-03-07T02:00:00Z");
    sameB.priority = ReminderPriority::high;
    ReminderItem undatedOld = item("无日期旧");
    ReminderItem undatedNew = item("无日期新");
    undatedNew.notes = "记得 buy milk";
    ReminderItem fromAI = item("截图来的");
    fromAI.source = ReminderSource::screenshot("会议.png");
    ReminderItem done = item("已完成");
    done.isCompleted = true;
    done.completedAt = at("2025-03-04T00:00:00Z");
    ReminderItem doneLater = item("后完成"); // no completedAt: its creation counts
    doneLater.isCompleted = true;
    doneLater.createdAt = at("2025-03-04T12:00:00Z");
    store.setReminders({undatedOld, sameA, evening, done, fromAI, early, sameB, yesterday, undatedNew, doneLater});

    store.setSelectedFilter(SmartFilter::today);
    EXPECT_EQ(titles(store.filteredReminders()), (std::vector<std::string>{"昨天", "今早八点", "今晚六点"}));
    store.setSelectedFilter(SmartFilter::all);
    EXPECT_EQ(titles(store.filteredReminders()),
              (std::vector<std::string>{
                  "昨天", "今早八点", "今晚六点", "同时·高", "同时·低", "截图来的", "无日期新", "无日期旧"}));
    store.setSelectedFilter(SmartFilter::completed);
    EXPECT_EQ(titles(store.filteredReminders()), (std::vector<std::string>{"后完成", "已完成"}));
    store.setSelectedFilter(SmartFilter::fromAI);
    EXPECT_EQ(titles(store.filteredReminders()), std::vector<std::string>{"截图来的"});

    store.setSelectedFilter(SmartFilter::all);
    store.setSearchText("  MiLK ");
    EXPECT_EQ(titles(store.filteredReminders()), std::vector<std::string>{"无日期新"});
    store.setSearchText("会议");
    EXPECT_EQ(titles(store.filteredReminders()), std::vector<std::string>{"截图来的"}); // the source label
    store.setSearchText("   ");
    EXPECT_EQ(store.filteredReminders().size(), 8u);

    EXPECT_EQ(store.count(SmartFilter::today), 3);
    EXPECT_EQ(store.count(SmartFilter::upcoming), 5);
    EXPECT_EQ(store.count(SmartFilter::completed), 2);
    EXPECT_EQ(store.urgentMenuBarCount(), 3);
    EXPECT_EQ(titles(store.activeRemindersForMenuBar()),
              (std::vector<std::string>{
                  "昨天", "今早八点", "今晚六点", "同时·低", "同时·高", "截图来的", "无日期新", "无日期旧"}));
}

TEST_F(StoreOps, NotificationActionsReachTheStore)
{
    const ReminderItem r = store.add(item("开会", "2025-03-05T06:00:00Z"));
    ASSERT_TRUE(notifier.complete && notifier.snooze);
    notifier.snooze(r.id, 3600);
    EXPECT_EQ(saved().at(0).dueDate, at("2025-03-05T07:00:00Z"));
    notifier.complete(r.id);
    EXPECT_TRUE(saved().at(0).isCompleted);
    notifier.complete(Uuid::random()); // unknown ids are ignored
}

TEST_F(StoreOps, WatchingConversations)
{
    const ReminderStore::ChatLink chat{"c1", "重构计划", "Codex", "/tmp/c1.jsonl"};
    const int before = notifier.reschedules;
    store.toggleWatchChat(chat);
    EXPECT_TRUE(store.isWatched("c1"));
    EXPECT_EQ(store.statusToast(), "已关联对话「重构计划」，随时可一键同步新事项");
    ASSERT_EQ(store.settings().watchedChats.size(), 1u);
    EXPECT_EQ(store.settings().watchedChats[0].lastSyncedAt, clock.now());
    EXPECT_EQ(notifier.reschedules, before); // linking a chat changes nothing notifications depend on

    clock.advance(1h);
    store.markChatSynced("c1");
    EXPECT_EQ(store.settings().watchedChats[0].lastSyncedAt, clock.now());
    store.markChatSynced("nope");

    store.toggleWatchChat(chat);
    EXPECT_FALSE(store.isWatched("c1"));
    EXPECT_EQ(store.statusToast(), "已取消关联对话「重构计划」");
    EXPECT_TRUE(store.settings().watchedChats.empty());
    EXPECT_TRUE(decodeSettings(readFile(store.settingsPath())).value().settings.watchedChats.empty());
}

} // namespace
} // namespace tavrix
