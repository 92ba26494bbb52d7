/*
 * Drives ReminderStore through its operations with surroundings the tests control: a settable
 * clock, timers advanced by hand, a recording notifier and a temporary directory. Expectations
 * look at the list in memory and, where saving matters, at the file decoded again. Most tests
 * share the StoreOps fixture; those about a DataFileWriter build their own store, because the
 * writer is handed over at construction. The last test feeds random reminders through the
 * operations and checks that both decoders read back what was kept.
 */
#include <random>

#include <gtest/gtest.h>

#include "core/credentials/CredentialStore.h"
#include "core/model/StoredForm.h"
#include "core/notifications/ReminderNotifier.h"
#include "core/store/DataFileWriter.h"
#include "core/store/Fingerprint.h"
#include "core/store/ReminderStore.h"
#include "core/text/Text.h"
#include "tests/support/HeldWriter.h"
#include "tests/support/TestSupport.h"

namespace tavrix {
namespace {

using namespace std::chrono_literals;
using test::at;
using test::readFile;

// Stands in for the platform's notifications. It keeps the handlers the store installs, so a test
// can call them as a notification action would, and records the ids it is told to schedule or
// cancel.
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
    void setReminderSource(ReminderSource s) override
    {
        source = std::move(s);
    }
    CompleteHandler complete;
    ReminderSource source;
    SnoozeHandler snooze;
    std::vector<Uuid> scheduled;
    std::vector<Uuid> cancelled;
    // Calls to rescheduleAll, counted without their arguments. Tests compare it before and after a
    // step, since the absolute number also covers what earlier steps caused.
    int reschedules = 0;
};

// Wednesday 2025-03-05 10:00 in Shanghai.
class StoreOps : public ::testing::Test
{
  protected:
    // The store gets pointers to the fixture's own members, and the calendar is pinned to Shanghai
    // so that day boundaries do not depend on the machine's zone. No writer is passed here, so
    // saved() can read the file right after an operation.
    StoreOps()
        : store(temp.path(),
                {&clock, &timers, &credentials, &notifier, [] { return *Calendar::inZone("Asia/Shanghai"); }})
    {}

    // Each call dates its item one minute after the previous one, so items made later in a test
    // are newer. The orderings of undated reminders rely on this. Passing a due date also sets
    // hasTime.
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
    // The chat id decides the source and with it the fingerprint's prefix: "c1" gives c1::title,
    // none gives global::title.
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
    // Reads the file and not the store's memory, so an expectation on it also shows that the
    // operation saved.
    std::vector<ReminderItem> saved() const
    {
        return decodeReminders(readFile(store.remindersPath())).value();
    }

    test::TempDir temp;
    test::FixedClock clock{at("2025-03-05T02:00:00Z")};
    test::ManualTimerScheduler timers;
    InMemoryCredentialStore credentials;
    FakeNotifier notifier;
    // Four days before the fixed clock, so a reminder created by the store itself, dated now, can
    // be told from one built by item().
    Instant created = at("2025-03-01T00:00:00Z");
    // Declared last on purpose: members are built in order and destroyed in reverse, so the clock,
    // timers, credentials and notifier exist before the store takes their addresses and outlive
    // it.
    ReminderStore store;
};

TEST_F(StoreOps, AddTrimsSelectsSavesAndRefusesEmptyTitles)
{
    // A title of spaces trims to nothing. The caller gets an item with an empty title, and neither
    // the list, the selection nor the file is touched.
    EXPECT_EQ(store.add(item("  ")).title, "");
    EXPECT_TRUE(store.reminders().empty());
    EXPECT_FALSE(store.selectedReminderId());
    EXPECT_FALSE(std::filesystem::exists(store.remindersPath()));

    const ReminderItem stored = store.add(item("  Call Mom \n"));
    EXPECT_EQ(stored.title, "Call Mom");
    EXPECT_EQ(store.selectedReminderId(), stored.id);
    EXPECT_EQ(saved().at(0).title, "Call Mom");
    // The reminder has no due date and is handed to the notifier all the same; the store does not
    // filter here.
    EXPECT_EQ(notifier.scheduled, std::vector<Uuid>{stored.id});
}

TEST_F(StoreOps, UpdateAndDeleteByIdOnly)
{
    const ReminderItem a = store.add(item("A"));
    const ReminderItem b = store.add(item("B"));
    ReminderItem changed = a;
    changed.title = " A2 "; // stored exactly as passed
    store.update(changed);
    // New reminders go to the front, hence B before A, while an update leaves its reminder in
    // place. Unlike add, update does not trim.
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

// The time of a reminder's last change of content, for sync's later-change-wins rule: set by each
// operation that changes it, kept by one that does not, kept as given by a caller that dates it
// (a sync bringing the server's), and stored.
TEST_F(StoreOps, ChangesOfContentAreDated)
{
    const ReminderItem a = store.add(item("A"));
    EXPECT_FALSE(store.reminders().at(0).modifiedAt);
    // The clock moves before each operation, so the stamp found afterwards tells which operation
    // set it.
    clock.set(at("2025-03-05T03:00:00Z"));
    store.update(a); // the same content
    EXPECT_FALSE(store.reminders().at(0).modifiedAt);
    ReminderItem changed = a;
    changed.title = "A2";
    store.update(changed);
    EXPECT_EQ(store.reminders().at(0).modifiedAt, at("2025-03-05T03:00:00Z"));
    changed.title = "A3";
    // This date is older than the 03:00 stamp already stored and still wins: a modifiedAt that the
    // caller brings is kept, not replaced by the clock's time.
    changed.modifiedAt = at("2025-01-01T00:00:00Z");
    store.update(changed);
    EXPECT_EQ(store.reminders().at(0).modifiedAt, at("2025-01-01T00:00:00Z"));
    clock.set(at("2025-03-05T04:00:00Z"));
    store.toggleComplete(a.id);
    EXPECT_EQ(saved().at(0).modifiedAt, at("2025-03-05T04:00:00Z"));
    clock.set(at("2025-03-05T05:00:00Z"));
    store.snooze(a.id, 900);
    EXPECT_EQ(saved().at(0).modifiedAt, at("2025-03-05T05:00:00Z"));
}

TEST_F(StoreOps, CompletingARepeatingReminderCreatesTheNextOccurrence)
{
    ReminderItem daily = item("吃药", "2025-03-05T01:00:00Z"); // 09:00 local
    daily.repeatRule = RepeatRule::daily;
    store.add(daily);
    store.toggleComplete(daily.id);
    ASSERT_EQ(store.reminders().size(), 2u);
    // The next occurrence is put in front, which moves the completed one to index 1. Both
    // references point into the store's vector, so they must not be used after the next operation
    // that changes the list; the checks further down call reminders() again.
    const ReminderItem& next = store.reminders()[0];
    const ReminderItem& done = store.reminders()[1];
    EXPECT_TRUE(done.isCompleted);
    EXPECT_EQ(done.completedAt, clock.now());
    EXPECT_FALSE(next.isCompleted);
    // The step is taken from the due date and not from the moment of completion: due 01:00Z on the
    // 5th, completed at 02:00Z, next due 01:00Z on the 6th.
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
    // Three from before plus the weekly one itself. Without a due date there is nothing to step
    // forward from.
    EXPECT_EQ(store.reminders().size(), 4u); // no due date, no occurrence
    EXPECT_EQ(saved().size(), 4u);
}

TEST_F(StoreOps, SnoozeMovesFromTheLaterOfDueAndNow)
{
    const ReminderItem overdue = store.add(item("昨天的", "2025-03-04T02:00:00Z"));
    store.snooze(overdue.id, 900);
    // The reminder was due a day ago, so now is the later of the two: 02:00Z plus 900 seconds is
    // 02:15Z on the 5th. Counting from the due date would leave it overdue.
    EXPECT_EQ(store.reminders()[0].dueDate, clock.now() + 15min);
    EXPECT_EQ(store.statusToast(), "已推迟提醒：昨天的");

    ReminderItem tomorrow = item("明天的", "2025-03-06T02:00:00Z");
    tomorrow.hasTime = false;
    tomorrow.isCompleted = true;
    tomorrow.completedAt = clock.now();
    store.add(tomorrow);
    store.snooze(tomorrow.id, 900);
    const ReminderItem& s = store.reminders()[0];
    // Here the due date is later than now, so the 15 minutes are added to it.
    EXPECT_EQ(s.dueDate, at("2025-03-06T02:15:00Z"));
    // A snoozed reminder is due at an exact moment, so one that had just a date gains a time.
    EXPECT_TRUE(s.hasTime);
    EXPECT_FALSE(s.isCompleted); // reopened, completedAt untouched
    EXPECT_TRUE(s.completedAt);
    // An unknown id changes nothing, not even the toast, which still names the reminder snoozed
    // before.
    store.snooze(Uuid::random(), 60);
    EXPECT_EQ(store.statusToast(), "已推迟提醒：明天的");
}

TEST_F(StoreOps, ClearCompletedAlwaysToasts)
{
    store.clearCompleted();
    EXPECT_EQ(store.statusToast(), "已清理 0 条已完成事项");
    // The list is empty and nothing was cleared, yet the file is written.
    EXPECT_TRUE(std::filesystem::exists(store.remindersPath()));
    const ReminderItem a = store.add(item("A"));
    store.add(item("B"));
    store.toggleComplete(a.id);
    store.clearCompleted();
    EXPECT_EQ(titles(store.reminders()), std::vector<std::string>{"B"});
    EXPECT_EQ(store.statusToast(), "已清理 1 条已完成事项");
}

TEST_F(StoreOps, RemovedRemindersGoBackWhereTheyWere)
{
    // A removal has to be undone in a list that moved on meanwhile. In the first case the list is
    // 新 甲 丁 戊 when 乙 returns; its old index 1 would put it before 甲, so its place must come from
    // the neighbours that are still there.
    struct Case
    {
        const char* name;
        std::function<ReminderStore::Removal(ReminderStore&)> remove;
        std::vector<std::string> gone; // deleted after the removal, once 新 is added
        std::vector<std::string> restored;
    };
    const auto deleteSecond = [](ReminderStore& s) { return s.deleteReminder(s.reminders()[1].id); };
    const Case cases[] = {
        {"deleted, its follower gone since", deleteSecond, {"丙"}, {"新", "甲", "乙", "丁", "戊"}},
        {"deleted, both neighbours gone since", deleteSecond, {"甲", "丙"}, {"新", "乙", "丁", "戊"}},
        {"completed cleared",
         [](ReminderStore& s) { return s.clearCompleted(); },
         {"丙"},
         {"新", "甲", "乙", "丁", "戊"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ReminderItem a = item("甲", "2025-03-06T01:00:00Z");
        a.isCompleted = true;
        a.completedAt = at("2025-03-04T08:00:00Z");
        a.notes = "备注";
        a.priority = ReminderPriority::high;
        a.repeatRule = RepeatRule::weekly;
        a.source = ReminderSource::aiConversation("Codex", "对话", "c1");
        ReminderItem b = item("乙", "2025-03-07T01:00:00Z");
        b.category = "工作";
        const ReminderItem third = item("丙");
        ReminderItem d = item("丁");
        d.isCompleted = true;
        ReminderItem e = item("戊", "2025-03-08T01:00:00Z");
        e.hasTime = false;
        e.isCompleted = true;
        const std::vector<ReminderItem> before{a, b, third, d, e};
        // Replaces the whole list, so each case starts from the same five reminders although the
        // store is shared between cases.
        store.setReminders(before);
        // In the two deleting cases the removal takes this selection away; clearing completed
        // leaves it, since 乙 is open. Adding 新 then selects 新 in each case.
        store.setSelectedReminderId(b.id);

        const ReminderStore::Removal removal = c.remove(store);
        EXPECT_FALSE(removal.entries.empty());
        const ReminderItem added = store.add(item("新"));
        // The same loop builds the expected list and deletes the reminders named in gone, so the
        // restore works on a list that lacks some of the old neighbours.
        std::vector<ReminderItem> expected{added};
        for (const auto& r : before) {
            if (std::find(c.gone.begin(), c.gone.end(), r.title) == c.gone.end()) {
                expected.push_back(r);
            } else {
                store.deleteReminder(r.id);
            }
        }
        // Adding 新 was recorded too; cleared so that what is counted below comes from the restore.
        notifier.scheduled.clear();
        store.restoreReminders(removal);

        EXPECT_EQ(titles(store.reminders()), c.restored);
        // Each is back as it was: ids, dates, completion and every other field.
        EXPECT_EQ(store.reminders(), expected);
        EXPECT_EQ(saved(), expected);
        EXPECT_EQ(store.reminders()[0].id, added.id);
        // One call for each restored reminder, completed or not: one in the deleting cases, three
        // (甲, 丁 and 戊) when the completed ones were cleared.
        EXPECT_EQ(notifier.scheduled.size(), removal.entries.size());
        // The selection comes back only when the removal took it; 新 is selected since.
        EXPECT_EQ(store.selectedReminderId(), added.id);

        store.restoreReminders(removal); // what is there already stays once
        EXPECT_EQ(store.reminders(), expected);
    }

    // A removal that took the selection gives it back when nothing else is selected.
    const ReminderItem only = store.add(item("己"));
    const auto removal = store.deleteReminder(only.id);
    EXPECT_FALSE(store.selectedReminderId());
    store.restoreReminders(removal);
    EXPECT_EQ(store.selectedReminderId(), only.id);
}

TEST_F(StoreOps, AnUndoIsOfferedForTenSecondsWhileItsToastIsUp)
{
    const ReminderItem a = store.add(item("甲"));
    const ReminderItem b = store.add(item("乙"));
    // The deletion runs first, as an argument, and the Removal it returns is what the offer holds.
    // Deleting alone offers nothing to undo.
    store.offerUndo("已删除「甲」", store.deleteReminder(a.id));
    EXPECT_TRUE(store.canUndo());
    EXPECT_EQ(store.statusToast(), "已删除「甲」");
    timers.advance(9900ms);
    EXPECT_TRUE(store.canUndo());
    // 9900ms and 100ms make exactly ten seconds: the offer and its toast end together, and a late
    // undo returns false and leaves the list alone.
    timers.advance(100ms);
    EXPECT_FALSE(store.canUndo());
    EXPECT_FALSE(store.statusToast());
    EXPECT_FALSE(store.undoRemoval());
    EXPECT_EQ(titles(store.reminders()), std::vector<std::string>{"乙"});

    // Another toast ends the offer.
    store.offerUndo("已删除「乙」", store.deleteReminder(b.id));
    store.showToast("已推迟提醒：丙");
    EXPECT_FALSE(store.canUndo());
    EXPECT_FALSE(store.undoRemoval());

    // Taken back: the toast goes, the reminder is back and saved.
    store.setReminders({b});
    store.offerUndo("已删除「乙」", store.deleteReminder(b.id));
    EXPECT_TRUE(store.undoRemoval());
    EXPECT_FALSE(store.canUndo());
    EXPECT_FALSE(store.statusToast());
    EXPECT_EQ(saved(), std::vector<ReminderItem>{b});
    // Passes the moment when the offer would have run out. A timer left over from it must not
    // disturb the restored list.
    timers.advance(10s);
    EXPECT_EQ(store.reminders(), std::vector<ReminderItem>{b});

    // Nothing removed, nothing to take back: a plain toast.
    store.offerUndo("已清理 0 条已完成事项", store.clearCompleted());
    EXPECT_FALSE(store.canUndo());
    EXPECT_EQ(store.statusToast(), "已清理 0 条已完成事项");
}

TEST_F(StoreOps, QuickInput)
{
    const auto stored = store.addQuickInput("明天下午3点开评审会 !高");
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->title, "开评审会");
    // 明天下午3点 is read in the store's calendar: 15:00 in Shanghai on the 6th is 07:00Z. The date
    // words and the priority mark are cut from the title.
    EXPECT_EQ(stored->dueDate, at("2025-03-06T07:00:00Z"));
    EXPECT_EQ(stored->priority, ReminderPriority::high);
    EXPECT_EQ(stored->source, ReminderSource::manual());
    EXPECT_EQ(store.statusToast(), "已添加提醒：开评审会");
    EXPECT_FALSE(store.addQuickInput("  "));
    // Once the priority mark is taken out no title is left, so this is refused just like blank
    // input.
    EXPECT_FALSE(store.addQuickInput("!高"));
    EXPECT_EQ(store.reminders().size(), 1u);
}

TEST_F(StoreOps, FingerprintNormalisation)
{
    // The chat id, or global without one, then the title trimmed, in lower case and without
    // punctuation or inner spaces. Changing this form would make fingerprints already saved stop
    // matching.
    EXPECT_EQ(draftFingerprint(draft(" Buy Milk! ", "c1")), "c1::buymilk");
    EXPECT_EQ(draftFingerprint(draft(" Buy Milk! ")), "global::buymilk");
    EXPECT_EQ(draftFingerprint(draft("「开 会」。")), "global::开会");
    EXPECT_EQ(draftFingerprint(draft("a\tb\u3000c")), "global::a\tb\u3000c"); // other spaces stay
}

TEST_F(StoreOps, AddDraftsWithAndWithoutDeduplication)
{
    // Without deduplication both copies are added, but the fingerprints form a set, so the pair
    // leaves one entry.
    EXPECT_EQ(store.addDrafts({draft("开会"), draft("开会")}, false), 2);
    EXPECT_EQ(store.statusToast(), "成功添加 2 条提醒事项");
    EXPECT_EQ(store.importedFingerprints(), std::set<std::string>{"global::开会"});
    const auto fingerprints = readFile(store.importedFingerprintsPath());
    EXPECT_EQ(fingerprints, "[\"global::开会\"]");

    // An open reminder with the same title blocks the draft; once completed it does not, unless
    // its fingerprint is recorded.
    store.add(item("周报"));
    // The fingerprint c9::周报 is not recorded yet; the open reminder with that title is what blocks
    // the draft, whatever chat it came from.
    EXPECT_EQ(store.addDrafts({draft("周报", "c9")}, true), 0);
    store.toggleComplete(store.reminders()[0].id);
    // Accepted because add, unlike addDrafts, records no fingerprint, so with the first 周报
    // completed nothing stands in the way. This call records c9::周报.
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
    // One draft is deselected and the other has a blank title. With nothing left to add, no toast
    // appears and neither file is created.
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
    // Given in a mixed order, so the expected orders below can come only from the store's sorting.
    store.setReminders({undatedOld, sameA, evening, done, fromAI, early, sameB, yesterday, undatedNew, doneLater});

    store.setSelectedFilter(SmartFilter::today);
    // Today also takes in what is overdue from earlier days, as long as it is open.
    EXPECT_EQ(titles(store.filteredReminders()), (std::vector<std::string>{"昨天", "今早八点", "今晚六点"}));
    store.setSelectedFilter(SmartFilter::all);
    // Dated reminders come first, by due date; 高 goes before 低 at the same moment because of its
    // priority. The undated ones follow, newest first: 截图来的 was created last, 无日期旧 first.
    EXPECT_EQ(titles(store.filteredReminders()),
              (std::vector<std::string>{
                  "昨天", "今早八点", "今晚六点", "同时·高", "同时·低", "截图来的", "无日期新", "无日期旧"}));
    store.setSelectedFilter(SmartFilter::completed);
    // Latest completion first. 后完成 has no completedAt and counts with its creation at 12:00Z on
    // the 4th, after the 00:00Z of 已完成.
    EXPECT_EQ(titles(store.filteredReminders()), (std::vector<std::string>{"后完成", "已完成"}));
    store.setSelectedFilter(SmartFilter::fromAI);
    EXPECT_EQ(titles(store.filteredReminders()), std::vector<std::string>{"截图来的"});

    store.setSelectedFilter(SmartFilter::all);
    // The search text is trimmed and compared without regard to case, and notes are searched as
    // well as titles: the match is in "buy milk".
    store.setSearchText("  MiLK ");
    EXPECT_EQ(titles(store.filteredReminders()), std::vector<std::string>{"无日期新"});
    store.setSearchText("会议");
    EXPECT_EQ(titles(store.filteredReminders()), std::vector<std::string>{"截图来的"}); // the source label
    // Blank text means no search, so the eight open reminders are back.
    store.setSearchText("   ");
    EXPECT_EQ(store.filteredReminders().size(), 8u);

    EXPECT_EQ(store.count(SmartFilter::today), 3);
    EXPECT_EQ(store.count(SmartFilter::upcoming), 5);
    EXPECT_EQ(store.count(SmartFilter::completed), 2);
    EXPECT_EQ(store.urgentMenuBarCount(), 3);
    // Unlike the filtered list, priority does not break the tie here: 低 comes before 高.
    EXPECT_EQ(titles(store.activeRemindersForMenuBar()),
              (std::vector<std::string>{
                  "昨天", "今早八点", "今晚六点", "同时·低", "同时·高", "截图来的", "无日期新", "无日期旧"}));
}

TEST_F(StoreOps, NotificationActionsReachTheStore)
{
    const ReminderItem r = store.add(item("开会", "2025-03-05T06:00:00Z"));
    ASSERT_TRUE(notifier.complete && notifier.snooze);
    // Counted from the due date at 06:00Z, which is later than now, so an hour on gives 07:00Z.
    notifier.snooze(r.id, 3600);
    EXPECT_EQ(saved().at(0).dueDate, at("2025-03-05T07:00:00Z"));
    notifier.complete(r.id);
    EXPECT_TRUE(saved().at(0).isCompleted);
    notifier.complete(Uuid::random()); // unknown ids are ignored
}

// The notifications far ahead are planned later from the store's list as it is then, and from
// nothing once the store is gone.
TEST_F(StoreOps, TheNotifierReadsTheListAgain)
{
    ASSERT_TRUE(notifier.source);
    store.add(item("开会", "2025-03-05T06:00:00Z"));
    // The source hands out the address of the store's list and no copy, so a caller sees the list
    // as it is at the time of the call.
    EXPECT_EQ(notifier.source(), &store.reminders());
    ReminderStore::Services services;
    services.clock = &clock;
    services.notifier = &notifier;
    // Building a second store on the same notifier replaces the source. It sits in an optional so
    // that reset() can end its life while the test goes on.
    std::optional<ReminderStore> other(std::in_place, temp.path() / "other", services);
    // A copy, so the function that is called after the store's end is the very one the store
    // installed. It must notice that the store is gone instead of reaching into it.
    const auto source = notifier.source;
    EXPECT_EQ(source(), &other->reminders());
    other.reset();
    EXPECT_EQ(source(), nullptr);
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

    // Moves on from the time of linking, so the new lastSyncedAt can come only from
    // markChatSynced.
    clock.advance(1h);
    store.markChatSynced("c1");
    EXPECT_EQ(store.settings().watchedChats[0].lastSyncedAt, clock.now());
    // An id that is not watched is ignored.
    store.markChatSynced("nope");

    store.toggleWatchChat(chat);
    EXPECT_FALSE(store.isWatched("c1"));
    EXPECT_EQ(store.statusToast(), "已取消关联对话「重构计划」");
    EXPECT_TRUE(store.settings().watchedChats.empty());
    EXPECT_TRUE(decodeSettings(readFile(store.settingsPath())).value().settings.watchedChats.empty());
}

// The file holds the years 0000 to 32767: a date outside is refused by the operation that makes
// it, the toast says so, and the file (which must stay readable) never gets it.
TEST_F(StoreOps, DatesTheFileCannotHoldAreRefusedAndNeverWritten)
{
    // The nearest refused instants on each side: one second past the start of the last storable
    // second, and one microsecond before the first instant.
    const Instant afterLast = at("32767-12-31T23:59:59Z") + 1s;
    const Instant beforeFirst = at("0000-01-01T00:00:00Z") - 1us;
    const auto fileMatchesMemory = [&] {
        const auto read = decodeReminders(readFile(store.remindersPath()));
        ASSERT_TRUE(read) << read.error().message;
        EXPECT_EQ(titles(*read), titles(store.reminders()));
    };
    const ReminderItem kept = store.add(item("已有", "2025-03-06T02:00:00Z"));

    ReminderItem late = item("太晚");
    late.dueDate = afterLast;
    store.add(late);
    EXPECT_EQ(store.reminders().size(), 1u);
    EXPECT_EQ(store.statusToast(), "日期超出可保存的范围（0 年至 32767 年），未添加：太晚");

    ReminderItem early = kept;
    early.dueDate = beforeFirst;
    // update is all or nothing: it returns false and the stored reminder keeps its old due date.
    EXPECT_FALSE(store.update(early));
    EXPECT_EQ(store.reminders()[0].dueDate, kept.dueDate);
    EXPECT_EQ(store.statusToast(), "日期超出可保存的范围（0 年至 32767 年），未保存修改：已有");

    ReminderItem lastHour = kept;
    // Storable itself, but with no room after it: 7200 seconds more reach 01:00Z in the year
    // 32768, and so does the next monthly occurrence. Both follow-ups must therefore be refused.
    lastHour.dueDate = at("32767-12-31T23:00:00Z");
    lastHour.repeatRule = RepeatRule::monthly;
    EXPECT_TRUE(store.update(lastHour));
    EXPECT_FALSE(store.snooze(kept.id, 7200));
    EXPECT_EQ(store.reminders()[0].dueDate, lastHour.dueDate);
    EXPECT_EQ(store.statusToast(), "推迟后的日期超出可保存的范围（0 年至 32767 年），未推迟：已有");
    store.toggleComplete(kept.id); // completed, with no next month to repeat into
    EXPECT_EQ(store.reminders().size(), 1u);
    EXPECT_TRUE(store.reminders()[0].isCompleted);
    EXPECT_EQ(store.statusToast(), "下一次的日期超出可保存的范围（0 年至 32767 年），不再重复：已有");

    DraftReminder lateDraft = draft("草稿太晚");
    lateDraft.dueDate = afterLast;
    // A draft that cannot be stored does not hold back the rest of its batch: one is added, and
    // the toast counts the other.
    EXPECT_EQ(store.addDrafts({draft("草稿"), lateDraft}, false), 1);
    EXPECT_EQ(titles(store.reminders()), (std::vector<std::string>{"草稿", "已有"}));
    EXPECT_EQ(store.statusToast(), "成功添加 1 条提醒事项，1 条的日期超出可保存的范围（0 年至 32767 年），未添加");

    clock.set(afterLast + 1h); // a clock gone wrong: nothing would be created at a storable time
    // The reminder has no due date; it is the creation time, taken from the clock, that cannot be
    // stored.
    const auto quick = store.addQuickInput("买菜");
    ASSERT_FALSE(quick);
    EXPECT_EQ(ReminderStore::refusalText(quick.error()), "日期超出可保存的范围（0 年至 32767 年），未添加");
    EXPECT_EQ(store.reminders().size(), 2u);
    fileMatchesMemory();
}

// Whatever put such a reminder in memory, a save leaves the file as it was and says why.
TEST_F(StoreOps, ASaveNeverWritesADateItsReadersRefuse)
{
    store.add(item("已有"));
    const std::string before = readFile(store.remindersPath());
    ReminderItem bad = item("坏的");
    bad.dueDate = at("0000-01-01T00:00:00Z") - 1s;
    // setReminders lets the date in, unlike add and update, so the save is the last barrier before
    // the file.
    store.setReminders({bad});
    EXPECT_FALSE(store.saveReminders());
    EXPECT_EQ(readFile(store.remindersPath()), before);
    ASSERT_TRUE(store.saveFailure());
    EXPECT_EQ(store.saveFailure()->reason, "有提醒事项的日期超出可保存的范围");
}

// Each operation says what it changed, item by item: replayed on the list before it, that gives
// the list after it. The counts kept change by change equal a count over every reminder, and the
// writer, handed only what changed, writes exactly the list in memory.
TEST_F(StoreOps, ChangesTellWhatTheyDidAndWhatFollowsThemStaysInStep)
{
    // Declared before the store that points to it, so it is destroyed after it. Written files are
    // looked at only after flush().
    test::HeldWriter writer;
    ReminderStore s(
        temp.path() / "described",
        {&clock, &timers, &credentials, &notifier, [] { return *Calendar::inZone("Asia/Shanghai"); }, &writer});
    std::vector<ReminderItem> before;
    bool replayed = false;
    // Rebuilds the new list from a copy of the old one and what remindersChange() tells. The order
    // matters: removals count in the old list, then the added ones go in front, and changed places
    // count in the finished list. Completing a repeating reminder at place 1, for example, adds
    // one in front and reports the change at place 2.
    s.subscribe([&](ReminderStore::Change change) {
        if (change != ReminderStore::Change::reminders) {
            return;
        }
        const auto& told = s.remindersChange();
        // A change told as a whole has no items to replay. replayed then stays false, so a listed
        // step that fell back to this would fail.
        if (told.whole) {
            return;
        }
        std::vector<ReminderItem> list = before;
        // Going from the last to the first keeps the smaller places valid: with 1 and 3 removed,
        // erasing 1 first would move the other to 2.
        for (auto it = told.removed.rbegin(); it != told.removed.rend(); ++it) {
            ASSERT_LT(it->first, list.size());
            EXPECT_EQ(list[it->first], it->second);
            list.erase(list.begin() + std::ptrdiff_t(it->first));
        }
        // added is just a number: that many reminders now stand at the front of the store's list.
        list.insert(list.begin(), s.reminders().begin(), s.reminders().begin() + std::ptrdiff_t(told.added));
        for (const auto& [place, was] : told.changed) {
            ASSERT_LT(place, list.size());
            EXPECT_EQ(list[place], was);
            list[place] = s.reminders()[place];
        }
        EXPECT_EQ(list, s.reminders());
        replayed = true;
    });
    const auto firstOpen = [&] {
        for (const auto& r : s.reminders()) {
            if (!r.isCompleted) {
                return r.id;
            }
        }
        return Uuid::random();
    };
    ReminderItem repeating = item("每天站会", "2025-03-05T01:30:00Z");
    repeating.repeatRule = RepeatRule::daily;
    // The steps run in this order on one growing list, and indexes such as reminders()[2] are
    // looked up when a step runs. Inserting or moving a step changes what the later ones act on.
    const std::vector<std::pair<const char*, std::function<void()>>> steps = {
        {"add", [&] { s.add(item("交报告", "2025-03-06T08:00:00Z")); }},
        {"add undated", [&] { s.add(item("买牛奶")); }},
        {"add overdue", [&] { s.add(item("回电话", "2025-03-04T08:00:00Z")); }},
        {"add repeating", [&] { s.add(repeating); }},
        {"quick input", [&] { s.addQuickInput("明天下午3点开评审会 !高"); }},
        {"title",
         [&] {
             ReminderItem r = *s.reminder(firstOpen());
             r.title += "（改）";
             s.update(r);
         }},
        {"due date",
         [&] {
             ReminderItem r = s.reminders().back();
             r.dueDate = at("2025-03-05T12:00:00Z");
             s.update(r);
         }},
        {"priority",
         [&] {
             ReminderItem r = s.reminders()[1];
             r.priority = ReminderPriority::high;
             s.update(r);
         }},
        {"complete repeating", [&] { s.toggleComplete(repeating.id); }},
        {"complete", [&] { s.toggleComplete(s.reminders()[2].id); }},
        {"reopen", [&] { s.toggleComplete(s.reminders()[2].id); }},
        {"snooze", [&] { s.snooze(s.reminders().back().id, 3600); }},
        {"drafts",
         [&] {
             s.addDrafts({draft("整理发票"), draft("订高铁票", "codex-1")}, true);
         }},
        {"import",
         [&] {
             s.addReminders({item("导入一"), item("导入二", "2025-03-09T00:00:00Z")});
         }},
        {"complete again", [&] { s.toggleComplete(s.reminders()[3].id); }},
        {"delete", [&] { s.deleteReminder(s.reminders()[1].id); }},
        {"clear completed", [&] { s.clearCompleted(); }},
        {"unknown id", [&] { s.deleteReminder(Uuid::random()); }},
    };
    for (const auto& [name, step] : steps) {
        SCOPED_TRACE(name);
        // Has to be copied before the step, since the subscriber is called while the step runs.
        before = s.reminders();
        replayed = false;
        step();
        // Holds for the unknown id as well: the store still announces a change, one that removes
        // nothing.
        EXPECT_TRUE(replayed);
        for (const SmartFilter f : EnumCases<SmartFilter>::all) {
            // The count is compared with the size of a freshly filtered list, for each filter and
            // after each step, so a counter that drifts is caught at the step that caused it.
            EXPECT_EQ(s.count(f), int(s.filteredReminderPointers(f, {}).size())) << rawValue(f);
        }
        writer.flush();
        EXPECT_EQ(readFile(s.remindersPath()), encodeReminders(s.reminders()));
        for (const auto& r : s.reminders()) {
            // Compares addresses, not values: the lookup by id must lead to the reminder's present
            // place in the list, also after insertions and removals have shifted it.
            EXPECT_EQ(s.reminder(r.id), &r);
        }
    }
    // A new list as a whole, then the day moves on: the counts follow both.
    s.setReminders({item("新的一", "2025-03-06T05:00:00Z"), item("新的二")});
    s.saveReminders();
    writer.flush();
    EXPECT_EQ(readFile(s.remindersPath()), encodeReminders(s.reminders()));
    EXPECT_EQ(s.count(SmartFilter::today), 0);
    // No operation runs in between, only the clock moves. 新的一 is due at 13:00 in Shanghai on the
    // 6th, so it counts as today once the clock reaches that day; the undated one does not.
    clock.set(at("2025-03-06T02:00:00Z"));
    EXPECT_EQ(s.count(SmartFilter::today), 1);
}

// With a writer the check that the file can hold every date runs where the bytes are made, and
// its failure reads as without one.
TEST_F(StoreOps, AWriterNeverWritesADateItsReadersRefuse)
{
    test::HeldWriter writer;
    ReminderStore s(
        temp.path() / "refused",
        {&clock, &timers, &credentials, &notifier, [] { return *Calendar::inZone("Asia/Shanghai"); }, &writer});
    s.add(item("已有"));
    writer.flush();
    const std::string before = readFile(s.remindersPath());
    ReminderItem bad = item("坏的");
    bad.dueDate = at("0000-01-01T00:00:00Z") - 1s;
    s.setReminders({bad});
    s.saveReminders();
    // The refusal happens when the writer prepares the bytes, so saveFailure() is looked at after
    // the flush and the result of saveReminders() is not used.
    writer.flush();
    EXPECT_EQ(readFile(s.remindersPath()), before);
    ASSERT_TRUE(s.saveFailure());
    EXPECT_EQ(s.saveFailure()->reason, "有提醒事项的日期超出可保存的范围");
}

// Keeps the store in memory: the property is about the stored form, not the disk.
class DiscardingWriter final : public DataFileWriter
{
  public:
    // Neither callback is run, so the store makes no bytes here and hears of no result. The test
    // encodes the list itself.
    void submit(std::string, Prepare, Done) override {}
    void flush() override {}
};

// Brings a reminder to the precision of the file, so that what is in memory can be compared with
// what was read back. Dates that are not set stay so.
ReminderItem toTheSecond(ReminderItem r)
{
    // Rounds down and not towards zero, which differs before 1970: a quarter of a second before
    // the epoch becomes -1s, where a plain cast would give 0.
    const auto second = [](Instant t) { return Instant(std::chrono::floor<std::chrono::seconds>(t)); };
    r.createdAt = second(r.createdAt);
    if (r.dueDate) {
        r.dueDate = second(*r.dueDate);
    }
    if (r.completedAt) {
        r.completedAt = second(*r.completedAt);
    }
    if (r.modifiedAt) {
        r.modifiedAt = second(*r.modifiedAt);
    }
    return r;
}

// Random reminders, from text with ill-formed bytes to dates around and far beyond both ends of the
// range, go through the operations. Whatever they keep is written in a form that both readers of
// reminders.json take back as it was (to the second, the file's precision), the two agreeing;
// whatever has a date inside the range and a title is kept.
TEST(StoredReminders, WhatTheOperationsKeepReadsBackWithBothReaders)
{
    // A fixed seed makes the engine produce the same numbers in each run, so a case that fails can
    // be met again under its number.
    std::mt19937_64 rng(20250305);
    const auto between = [&](long long lo, long long hi) {
        return std::uniform_int_distribution<long long>(lo, hi)(rng);
    };
    // The range is half open: end is one second past the start of the last storable second, so
    // fractions within that second still count as inside.
    const Instant first = at("0000-01-01T00:00:00Z");
    const Instant end = at("32767-12-31T23:59:59Z") + 1s;
    const auto inRange = [&](Instant t) { return t >= first && t < end; };
    const long long twoDays = 2LL * 86400 * 1000000;
    const auto instant = [&]() -> Instant {
        // Half of the draws fall anywhere in the range. The others aim at its edges: within two
        // days of either end, on both sides of it, or beyond it by up to 1e18 microseconds, about
        // 31,700 years.
        switch (between(0, 5)) {
        case 0:
            return first + std::chrono::microseconds(between(-twoDays, twoDays));
        case 1:
            return end + std::chrono::microseconds(between(-twoDays, twoDays));
        case 2:
            return between(0, 1) ? first - std::chrono::microseconds(between(1, 1000000000000000000LL))
                                 : end + std::chrono::microseconds(between(0, 1000000000000000000LL));
        default:
            return first + std::chrono::microseconds(between(0, (end - first).count() - 1));
        }
    };
    // A mix of plain text, characters JSON has to escape, multi-byte characters and bytes that are
    // not well-formed UTF-8. Joined at random they also form new sequences across the seams. The
    // NUL is built with a length, because a literal would end at it and give an empty string.
    const std::vector<std::string> pieces = {"a",
                                             "Z",
                                             " ",
                                             "\n",
                                             "\t",
                                             "\"",
                                             "\\",
                                             "/",
                                             std::string(1, '\0'),
                                             "\x01",
                                             "\x7f",
                                             "中",
                                             "文",
                                             "😀",
                                             "é",
                                             "e\xCC\x81",
                                             "\xE2\x80\xA8",
                                             "\xEF\xBB\xBF",
                                             "\xFF",
                                             "\xC0\x80",
                                             "\xED\xA0\x80",
                                             "\xE4\xB8",
                                             "\xF4\x90\x80\x80",
                                             "\x80"};
    const auto textOf = [&](int most) {
        std::string s;
        for (long long n = between(0, most); n > 0; --n) {
            s += pieces[static_cast<std::size_t>(between(0, static_cast<long long>(pieces.size()) - 1))];
        }
        return s;
    };
    // Absent in one draw of three. A present text can still be empty, and the readers have to keep
    // the two apart.
    const auto maybeText = [&]() -> std::optional<std::string> {
        return between(0, 2) ? std::optional(textOf(4)) : std::nullopt;
    };
    const auto randomItem = [&] {
        ReminderItem r;
        r.id = Uuid::random();
        r.title = textOf(6);
        r.notes = textOf(6);
        if (between(0, 3)) {
            r.dueDate = instant();
        }
        r.hasTime = between(0, 1) == 1;
        // The casts here and below cover the values 0 to 3 of each enum; a value beyond these is
        // not tested until the bound is raised.
        r.priority = static_cast<ReminderPriority>(between(0, 3));
        r.isCompleted = between(0, 1) == 1;
        if (between(0, 1)) {
            r.completedAt = instant();
        }
        r.createdAt = instant();
        r.category = textOf(3);
        r.source.kind = static_cast<ReminderSourceKind>(between(0, 3));
        r.source.label = maybeText();
        r.source.chatId = maybeText();
        r.source.appName = maybeText();
        r.repeatRule = static_cast<RepeatRule>(between(0, 3));
        return r;
    };

    test::TempDir temp;
    test::FixedClock clock{at("2025-03-05T02:00:00Z")};
    test::ManualTimerScheduler timers;
    InMemoryCredentialStore credentials;
    FakeNotifier notifier;
    DiscardingWriter writer;
    ReminderStore store(
        temp.path(),
        {&clock, &timers, &credentials, &notifier, [] { return *Calendar::inZone("Asia/Shanghai"); }, &writer});

    int kept = 0;
    int refused = 0;
    for (int n = 0; n < 4000; ++n) {
        SCOPED_TRACE("case " + std::to_string(n));
        // Nine times in ten the clock shows a storable time; otherwise it comes from instant() and
        // may lie outside, which tries the dates that the store takes from the clock.
        clock.set(between(0, 9) ? first + std::chrono::microseconds(between(0, (end - first).count() - 1)) : instant());
        const ReminderItem r = randomItem();
        const bool datesInRange =
            inRange(r.createdAt) && (!r.dueDate || inRange(*r.dueDate)) && (!r.completedAt || inRange(*r.completedAt));
        // Judged after the text is made valid and trimmed, because that is when add finds a title
        // empty.
        const bool titled = !text::trim(text::toValidUtf8(r.title)).empty();
        bool wasKept = false;
        // The cases take turns, 800 each: add, drafts, update, snooze and completion.
        switch (n % 5) {
        case 0:
            store.add(r);
            // The list was emptied at the end of the previous round, so anything in it now is the
            // reminder just added.
            wasKept = !store.reminders().empty();
            EXPECT_EQ(wasKept, titled && datesInRange);
            break;
        case 1: {
            DraftReminder d;
            d.title = r.title;
            d.notes = r.notes;
            d.dueDate = r.dueDate;
            d.hasTime = r.hasTime;
            d.priority = r.priority;
            d.category = r.category;
            d.source = r.source;
            d.repeatRule = r.repeatRule;
            // No outcome is predicted here: the draft carries neither the creation nor the
            // completion date of r, and datesInRange covers both.
            wasKept = store.addDrafts({d}, false) == 1;
            break;
        }
        case 2: {
            // The base is made storable so that add keeps it. Whether the update goes through then
            // depends on the dates of r alone.
            ReminderItem base = r;
            base.title = "改之前";
            base.createdAt = at("2025-03-01T00:00:00Z");
            base.dueDate.reset();
            base.completedAt.reset();
            ReminderItem changed = r;
            changed.id = store.add(base).id;
            wasKept = store.update(changed); // as passed: an empty title too
            EXPECT_EQ(wasKept, datesInRange);
            break;
        }
        default: {
            // Its due date stays random, so add may refuse the base. The snooze or completion then
            // acts on an empty list.
            ReminderItem base = randomItem();
            base.title = "推迟或完成";
            base.createdAt = at("2025-03-01T00:00:00Z");
            base.completedAt.reset();
            base.isCompleted = false;
            const Uuid id = store.add(base).id;
            if (n % 5 == 3) {
                // From a quarter of a second, finer than the file can hold, to 1e12 seconds either
                // way, about 31,700 years, which can carry a date past either end of the range.
                const double seconds[] = {900.0, 1e9, 1e12, -1e12, 0.25};
                wasKept = store.snooze(id, seconds[between(0, 4)]);
            } else {
                store.toggleComplete(id);
                // More than one reminder means that a next occurrence was made. A completion
                // without one counts as refused, although the base is still in the list.
                wasKept = store.reminders().size() > 1;
            }
            break;
        }
        }
        (wasKept ? kept : refused) += 1;
        // Checked whatever the outcome: a refused operation must not leave an unstorable date
        // behind either.
        for (const ReminderItem& item : store.reminders()) {
            EXPECT_TRUE(hasStorableDates(item));
        }
        const std::string bytes = encodeReminders(store.reminders());
        std::vector<ReminderItem> expected;
        for (const ReminderItem& item : store.reminders()) {
            expected.push_back(toTheSecond(item));
        }
        // This reader is compared with the list in memory and the fast one with it, so a failure
        // shows whether the written form is wrong or the two readers disagree.
        const auto slow = decodeRemindersSlowly(bytes);
        ASSERT_TRUE(slow) << slow.error().message << "\n" << bytes;
        EXPECT_EQ(*slow, expected) << bytes;
        const auto fast = detail::decodeRemindersFast(bytes);
        ASSERT_TRUE(fast && *fast) << bytes; // read by the fast reader itself, not handed on
        EXPECT_EQ(**fast, *slow) << bytes;
        // The next round depends on an empty list: it takes a list that is not empty, or has more
        // than one reminder, as a sign of success.
        store.setReminders({});
    }
    // Guards against a test that passes by doing nothing: if the random input came to be nearly
    // always refused, or nearly always kept, one of these bounds would fail.
    EXPECT_GT(kept, 1500);
    EXPECT_GT(refused, 500);
}

} // namespace
} // namespace tavrix
