/*
 * Checks how imported calendar entries end up in a real ReminderStore: which are added, which are
 * skipped as already known, and what the summary tells the user. Tests build calendar text from
 * small pieces, import it and then read the store back. An entry is recognised by its UID together
 * with its RECURRENCE-ID, either through the reminder's id or through the calendar fields kept on
 * it. Store, clock and directory live for one test, and reopen() forces the state to come from the
 * files.
 */
#include <gtest/gtest.h>

#include "core/interchange/ICalendar.h"
#include "core/model/StoredForm.h"
#include "core/store/ReminderStore.h"
#include "tests/support/TestSupport.h"

namespace tavrix {
namespace {

using test::at;

std::string calendarOf(const std::string& body)
{
    return "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//test//EN\r\n" + body + "END:VCALENDAR\r\n";
}

// Extra lines in more must end in CRLF themselves, since END:VEVENT follows directly. The events
// share one start, so only UID, title and the extra lines tell them apart.
std::string event(const std::string& uid, const std::string& title, const std::string& more = {})
{
    return "BEGIN:VEVENT\r\nUID:" + uid + "\r\nSUMMARY:" + title + "\r\nDTSTART:20250310T020000Z\r\n" + more +
           "END:VEVENT\r\n";
}

class CalendarImport : public ::testing::Test
{
  protected:
    ReminderStore& store()
    {
        // Built on first use and again after reopen(), over the same directory. A reference taken
        // from the old store, such as its reminders, is not valid after reopen().
        if (!m_store) {
            m_store.emplace(m_dir.path(), ReminderStore::Services{&m_clock, nullptr, nullptr, nullptr, [] {
                                                                      return *Calendar::inZone("Asia/Shanghai");
                                                                  }});
        }
        return *m_store;
    }
    // The store as the next start reads it from its files.
    void reopen()
    {
        m_store.reset();
    }
    ICalendar::ImportSummary import(const std::string& body)
    {
        const auto summary = ICalendar::importInto(store(), calendarOf(body));
        EXPECT_TRUE(summary) << summary.error().description();
        return summary.value_or(ICalendar::ImportSummary{});
    }
    std::vector<std::string> titles()
    {
        std::vector<std::string> out;
        for (const auto& r : store().reminders()) {
            out.push_back(r.title);
        }
        return out;
    }

  private:
    test::TempDir m_dir;
    test::FixedClock m_clock{at("2025-03-05T02:00:00Z")};
    // Declared last so that it is destroyed first: the store is given a pointer to the clock and
    // works in the directory.
    std::optional<ReminderStore> m_store;
};

// A weekly meeting written as separate events is several entries, not duplicates of a title.
TEST_F(CalendarImport, EntriesAreKnownByTheirUidNeverByTheirTitle)
{
    ReminderItem open;
    open.id = Uuid::random();
    open.title = "周会";
    open.createdAt = at("2025-03-01T00:00:00Z");
    store().add(open);
    const std::string file = event("w1@example", "周会") + event("w2@example", "周会") + event("w3@example", "周会");
    const auto first = import(file);
    EXPECT_EQ(first.added, 3);
    EXPECT_EQ(first.skipped, 0);
    EXPECT_EQ(titles(), (std::vector<std::string>{"周会", "周会", "周会", "周会"}));
    // The UIDs are stored with them: the same file again, after a restart, adds nothing.
    reopen();
    const auto again = import(file + event("w4@example", "周会"));
    EXPECT_EQ(again.added, 1);
    EXPECT_EQ(again.skipped, 3);
    EXPECT_EQ(again.text(), "已导入 1 条，跳过 3 条（已有或重复）");
}

TEST_F(CalendarImport, AFreeUuidBecomesTheIdAnyOtherUidIsKeptOnTheReminder)
{
    const std::string uuid = "6ba7b810-9dad-41d1-80b4-00c04fd430c8";
    // Five events, four added: the second with the plain UUID is the duplicate, while the two with
    // a RECURRENCE-ID count as entries of their own beside the series they belong to.
    const auto summary = import(event(uuid, "交周报") + event(uuid, "交周报（同一条又一次）") +
                                event("sync@example", "周会", "RRULE:FREQ=WEEKLY\r\n") +
                                event("sync@example", "周会（改期）", "RECURRENCE-ID:20250317T020000Z\r\n") +
                                event(uuid, "交周报的一次", "RECURRENCE-ID:20250317T020000Z\r\n"));
    EXPECT_EQ(summary.added, 4);
    EXPECT_EQ(summary.skipped, 1); // the same UID twice in one file
    const auto& stored = store().reminders();
    ASSERT_EQ(stored.size(), 4u);
    // Returns a copy, so it stays usable after the store changes. The title must exist, because
    // the search result is not checked.
    const auto find = [&](const std::string& title) {
        return *std::find_if(stored.begin(), stored.end(), [&](const ReminderItem& r) { return r.title == title; });
    };
    EXPECT_EQ(find("交周报").id, *Uuid::parse(uuid));
    EXPECT_EQ(find("交周报").calendarUID, std::nullopt);
    EXPECT_EQ(find("周会").calendarUID, "sync@example");
    EXPECT_EQ(find("周会").calendarRecurrenceID, std::nullopt);
    EXPECT_EQ(find("周会（改期）").calendarUID, "sync@example");
    EXPECT_EQ(find("周会（改期）").calendarRecurrenceID, "20250317T020000Z");
    // One occurrence of the UUID's entry: the id is taken, the entry remembered.
    EXPECT_NE(find("交周报的一次").id, *Uuid::parse(uuid));
    EXPECT_EQ(find("交周报的一次").calendarUID, "6BA7B810-9DAD-41D1-80B4-00C04FD430C8");

    // Deleting one lets it come back; the others are recognised, in any case of the UUID.
    store().deleteReminder(find("周会").id);
    // Only the weekly entry was deleted, so it is the one added; the UUID in upper case matches
    // the id, and the moved occurrence matches on UID and RECURRENCE-ID.
    const auto again = import(event("6BA7B810-9DAD-41D1-80B4-00C04FD430C8", "交周报") + event("sync@example", "周会") +
                              event("sync@example", "周会（改期）", "RECURRENCE-ID:20250317T020000Z\r\n"));
    EXPECT_EQ(again.added, 1);
    EXPECT_EQ(again.skipped, 2);
}

TEST_F(CalendarImport, WhatTavrixExportedComesBackWhole)
{
    ReminderItem done;
    done.id = Uuid::random();
    done.title = "已经做完的";
    done.category = "工作,家庭";
    done.createdAt = at("2025-03-01T01:00:00Z");
    done.isCompleted = true;
    done.completedAt = at("2025-03-04T01:00:00Z");
    done.hasTime = true; // as every reminder without a date
    done.calendarUID = "weekly-sync@calendar.example";
    store().setReminders({done});
    const Calendar shanghai = *Calendar::inZone("Asia/Shanghai");
    const std::string ics = ICalendar::exportReminders(store().reminders(), store().now(), shanghai, 9);

    // Emptied first, or the reminder would be recognised as already there and skipped.
    store().setReminders({});
    const auto summary = ICalendar::importInto(store(), ics);
    ASSERT_TRUE(summary);
    EXPECT_EQ(summary->text(), "已导入 1 条（其中 1 条已完成），跳过 0 条（已有或重复）");
    ASSERT_EQ(store().reminders().size(), 1u);
    EXPECT_EQ(store().reminders()[0], done);
    EXPECT_EQ(ICalendar::importInto(store(), ics)->skipped, 1);
}

TEST_F(CalendarImport, TheSummarySaysEachCount)
{
    // Entry a is cancelled and c has no title, so neither is added. Added are b (completed), d
    // (its yearly rule dropped), e (its unknown zone read as local time) and the first f: 4 in
    // all, with the second f as the 1 skipped.
    const auto summary =
        import(event("a", "取消的会", "STATUS:CANCELLED\r\n") +
               "BEGIN:VTODO\r\nUID:b\r\nSUMMARY:做完了\r\nSTATUS:COMPLETED\r\nEND:VTODO\r\n"
               "BEGIN:VTODO\r\nUID:c\r\nEND:VTODO\r\n"
               "BEGIN:VTODO\r\nUID:d\r\nSUMMARY:每年\r\nRRULE:FREQ=YEARLY\r\nEND:VTODO\r\n"
               "BEGIN:VTODO\r\nUID:e\r\nSUMMARY:远方\r\nDUE;TZID=Nowhere/Atlantis:20250306T090000\r\nEND:VTODO\r\n" +
               event("f", "重复", "") + event("f", "重复", ""));
    EXPECT_EQ(summary.text(),
              "已导入 4 条（其中 1 条已完成），跳过 1 条（已有或重复），1 条已取消的事项未导入，1 条没有标题\n"
              "1 条的重复规则不是简单的每天、每周或每月，已按不重复导入\n"
              "1 条的时区无法识别，已按本地时间导入");
}

} // namespace
} // namespace tavrix
