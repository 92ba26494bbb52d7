/*
 * Runs store commands on a ReminderStore whose writes wait in a queue, and checks what a command
 * reports and what the store then holds. A request takes three steps in this order:
 * runStoreRequest changes the store and asks for the write, flush() carries the write out or fails
 * it, and settledOutcome turns the result into a status and texts. When the write fails, the
 * change must be gone from the store again, with anything done in between left alone.
 */
#include <cerrno>

#include <gtest/gtest.h>

#include "core/commands/StoreRequests.h"
#include "core/model/StoredForm.h"
#include "core/store/DataFileWriter.h"
#include "tests/support/TestSupport.h"

namespace tavrix::commands {
namespace {

using test::at;

// A writer that keeps its jobs until flush(), as the app's writes come back later; while `full`,
// the writes fail as on a full disk.
class LaterWriter final : public DataFileWriter
{
  public:
    // Only queues: prepare is not called before flush(). The key is ignored, so two writes under
    // one key both run, in the order they came.
    void submit(std::string key, Prepare prepare, Done done) override
    {
        m_jobs.push_back({std::move(prepare), std::move(done)});
        (void)key;
    }
    void flush() override
    {
        while (!m_jobs.empty()) {
            // The job leaves the queue before its callbacks run, since a callback may submit
            // another one and so move the vector's elements. The loop goes on until such later
            // jobs are done too.
            auto job = std::move(m_jobs.front());
            m_jobs.erase(m_jobs.begin());
            Work work = job.prepare();
            // On a full disk the work is prepared but not run, and done gets the error in its
            // place.
            job.done(full ? fail(Error::io("write: No space left on device", ENOSPC)) : work());
        }
    }
    bool full = false;

  private:
    struct Job
    {
        Prepare prepare;
        Done done;
    };
    std::vector<Job> m_jobs;
};

// The creation time equals the fixture's clock; the id is new on each call, so tests must take it
// from the item.
ReminderItem item(const char* title, bool completed = false)
{
    ReminderItem r;
    r.id = Uuid::random();
    r.title = title;
    r.createdAt = at("2025-03-05T02:00:00Z");
    r.category = "默认";
    r.isCompleted = completed;
    return r;
}

// The store commands as the app runs them: on a store whose writes come back later.
class StoreRequestsTest : public ::testing::Test
{
  protected:
    ReminderStore& store()
    {
        // Built on first use. The services point into the fixture, so m_store is declared after
        // the clock, the calendar and the writer and is destroyed before them.
        if (!m_store) {
            ReminderStore::Services services;
            services.clock = &clock;
            services.calendar = [this] { return calendar; };
            services.writer = &writer;
            m_store = std::make_unique<ReminderStore>(temp.path() / "Tavrix", services);
        }
        return *m_store;
    }
    // Its outcome once the writes it asked for are done.
    StoreOutcome request(const std::string& name, std::vector<std::string> arguments, std::string input = {})
    {
        StoreRequest r;
        r.name = name;
        r.arguments = std::move(arguments);
        r.input = std::move(input);
        // undoUnsaved asks for the change to be taken back if its write fails. The flush has to
        // come before settledOutcome, which needs the result of the write.
        RanRequest ran = runStoreRequest(store(), r, calendar, /*undoUnsaved=*/true);
        writer.flush();
        return settledOutcome(store(), std::move(ran));
    }
    // The same text for each failed command: it names the file and the cause, not the command.
    std::string unsaved() const
    {
        return "tavrix-cli: 保存失败：无法写入 " + (temp.path() / "Tavrix" / "reminders.json").string() +
               "（磁盘空间不足），改动没有保存。\n";
    }

    test::TempDir temp;
    test::FixedClock clock{at("2025-03-05T02:00:00Z")};
    Calendar calendar = *Calendar::inZone("Asia/Shanghai");
    LaterWriter writer;

  private:
    std::unique_ptr<ReminderStore> m_store;
};

TEST_F(StoreRequestsTest, EachRequestHasItsOwnOutcomeAfterAFailedSave)
{
    writer.full = true;
    const StoreOutcome refused = request("add", {"买牛奶"});
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.out, "");
    EXPECT_EQ(refused.err, unsaved());
    EXPECT_TRUE(store().reminders().empty()); // taken back: it did not happen

    // A read is its own: the earlier failure neither fails it nor shows in it.
    const StoreOutcome listed = request("list", {});
    EXPECT_EQ(listed.status, 0);
    EXPECT_EQ(listed.out, "（没有提醒事项）\n");
    EXPECT_EQ(listed.err, "");

    // Space again: the retry adds the reminder once and says only what it did.
    writer.full = false;
    const StoreOutcome added = request("add", {"买牛奶"});
    EXPECT_EQ(added.status, 0);
    EXPECT_EQ(added.err, "");
    ASSERT_EQ(store().reminders().size(), 1u);
    EXPECT_EQ(added.out, "已添加提醒：买牛奶\nID: " + store().reminders()[0].id.toString() + "\n");
    // Read back from the disk: the file holds the one reminder too, with no trace of the refused
    // first try.
    const auto stored = decodeReminders(test::readFile(store().remindersPath()));
    ASSERT_TRUE(stored);
    EXPECT_EQ(*stored, store().reminders());
}

TEST_F(StoreRequestsTest, EveryChangeWhoseSaveFailedIsTakenBack)
{
    const std::string calendarFile = "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Tavrix test//EN\r\n"
                                     "BEGIN:VTODO\r\nUID:rent@example.org\r\nSUMMARY:交房租\r\nEND:VTODO\r\n"
                                     "END:VCALENDAR\r\n";
    // The requests on [每周例会 (repeating, due), 买面包, 旧事 (completed)]: reminder 0 is the first.
    const std::vector<std::pair<std::string, std::vector<std::string>>> requests = {
        {"add", {"明天交报告"}},
        {"done", {"0"}},
        {"snooze", {"0", "600"}},
        {"delete", {"1"}},
        {"clear-completed", {}},
        {"import", {"-"}},
    };
    for (const auto& [name, arguments] : requests) {
        SCOPED_TRACE(name);
        // Each round starts from a fresh list that is safely on disk.
        ReminderItem weekly = item("每周例会");
        weekly.dueDate = at("2025-03-06T02:00:00Z");
        weekly.hasTime = true;
        weekly.repeatRule = RepeatRule::weekly;
        store().setReminders({weekly, item("买面包"), item("旧事", true)});
        // The round before left the disk full, so this must be reset before the starting list is
        // saved.
        writer.full = false;
        store().saveReminders();
        writer.flush();
        const std::vector<ReminderItem> before = store().reminders();
        // An import also records fingerprints. If they outlived a failed save, they would differ
        // from this copy.
        const std::set<std::string> printsBefore = store().importedFingerprints();

        // These three commands name a reminder by id, and ids are random, so the index in the
        // table is replaced here: {"0", "600"} becomes the id of 每周例会 and "600".
        std::vector<std::string> resolved = arguments;
        if (name == "done" || name == "snooze" || name == "delete") {
            resolved[0] = before.at(std::stoul(resolved[0])).id.toString();
        }
        writer.full = true;
        const StoreOutcome outcome = request(name, resolved, name == "import" ? calendarFile : "");
        EXPECT_EQ(outcome.status, 1);
        EXPECT_EQ(outcome.out, "");
        EXPECT_EQ(outcome.err, unsaved());
        EXPECT_EQ(store().reminders(), before);
        EXPECT_EQ(store().importedFingerprints(), printsBefore);
    }
}

TEST_F(StoreRequestsTest, TakingAChangeBackLeavesWhatChangedSince)
{
    const ReminderItem first = item("第一件");
    store().setReminders({first, item("第二件")});
    writer.full = true;
    StoreRequest r;
    r.name = "delete";
    r.arguments = {first.id.toString()};
    // Called directly instead of through request(), because something has to happen between the
    // change and its write.
    RanRequest ran = runStoreRequest(store(), r, calendar, /*undoUnsaved=*/true);
    store().addQuickInput("买牛奶"); // in the window, before the write came back
    writer.flush();
    EXPECT_EQ(settledOutcome(store(), std::move(ran)).status, 1);
    std::vector<std::string> titles;
    for (const auto& reminder : store().reminders()) {
        titles.push_back(reminder.title);
    }
    // With 第一件 deleted, the new reminder stood before 第二件. The deleted one returns to its old
    // place at the front and 买牛奶 stays, which putting the whole old list back would have lost.
    EXPECT_EQ(titles, (std::vector<std::string>{"第一件", "买牛奶", "第二件"}));
}

} // namespace
} // namespace tavrix::commands
