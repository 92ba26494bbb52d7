#include <QAbstractItemModelTester>
#include <QApplication>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include "app/reminders/ReminderListModel.h"
#include "tests/platform/QtTestApplication.h"
#include "tests/support/TestSupport.h"

namespace tavrix {
namespace {

using namespace std::chrono_literals;
using test::at;

// Wednesday 2025-03-05 10:00 in Shanghai; a store of reminders of every kind, some with the same
// due date, priority and creation time (their order is the store's).
class ListModel : public ::testing::Test
{
  protected:
    ListModel()
        : store(temp.path(), {&clock, nullptr, nullptr, nullptr, [] { return *Calendar::inZone("Asia/Shanghai"); }})
    {
        test::ensureQtApplication<QApplication>(); // the model's timers
        std::vector<ReminderItem> items;
        const char* dues[] = {nullptr, "2025-03-04T08:00:00Z", "2025-03-05T08:00:00Z", "2025-03-07T01:00:00Z"};
        for (int i = 0; i < 24; ++i) {
            ReminderItem r;
            r.id = Uuid::random();
            r.title = (i % 3 == 0 ? "开会" : "买菜") + std::to_string(i);
            if (const char* due = dues[i % 4]) {
                r.dueDate = at(due);
                r.hasTime = true;
            }
            r.priority = EnumCases<ReminderPriority>::all[std::size_t(i % 3)];
            r.createdAt = at("2025-03-01T00:00:00Z") + std::chrono::hours(i % 5);
            r.isCompleted = i % 7 == 6;
            if (r.isCompleted) {
                r.completedAt = at("2025-03-05T01:00:00Z") - std::chrono::hours(i % 2);
            }
            r.source = i % 2 ? ReminderSource::screenshot("截图.png") : ReminderSource::manual();
            items.push_back(r);
        }
        store.setReminders(items);
    }
    std::vector<Uuid> shown(const ReminderListModel& model) const
    {
        std::vector<Uuid> ids;
        for (int row = 0; row < model.rowCount(); ++row) {
            ids.push_back(model.item(row).id);
        }
        return ids;
    }
    std::vector<Uuid> expected() const
    {
        std::vector<Uuid> ids;
        for (const ReminderItem* r : store.filteredReminderPointers()) {
            ids.push_back(r->id);
        }
        return ids;
    }
    ReminderItem nth(int i) const
    {
        return store.reminders()[std::size_t(i) % store.reminders().size()];
    }

    test::TempDir temp;
    test::FixedClock clock{at("2025-03-05T02:00:00Z")};
    ReminderStore store;
};

// Followed edit by edit, every list with and without a search holds what a full sort gives, row
// for row; the view is told each step in a way that keeps its rows consistent (the model tester),
// and an edit that leaves a reminder's place moves nothing.
TEST_F(ListModel, FollowingEditsKeepsTheOrderOfAFullSort)
{
    const std::vector<std::pair<const char*, std::function<void()>>> edits = {
        {"title",
         [&] {
             ReminderItem r = nth(3);
             r.title += "开会";
             store.update(r);
         }},
        {"due later",
         [&] {
             ReminderItem r = nth(1);
             r.dueDate = at("2025-03-06T00:00:00Z");
             store.update(r);
         }},
        {"due removed",
         [&] {
             ReminderItem r = nth(2);
             r.dueDate.reset();
             store.update(r);
         }},
        {"due added",
         [&] {
             ReminderItem r = nth(4);
             r.dueDate = at("2025-03-04T08:00:00Z");
             store.update(r);
         }},
        {"priority",
         [&] {
             ReminderItem r = nth(5);
             r.priority = ReminderPriority::high;
             store.update(r);
         }},
        {"complete", [&] { store.toggleComplete(nth(7).id); }},
        {"reopen", [&] { store.toggleComplete(nth(6).id); }},
        {"complete repeating",
         [&] {
             ReminderItem r = nth(8);
             r.repeatRule = RepeatRule::daily;
             store.update(r);
             store.toggleComplete(r.id);
         }},
        {"snooze", [&] { store.snooze(nth(9).id, 3600); }},
        {"add", [&] { store.addQuickInput("明天开会"); }},
        {"add undated", [&] { store.addQuickInput("买菜"); }},
        {"delete", [&] { store.deleteReminder(nth(10).id); }},
        {"delete first", [&] { store.deleteReminder(nth(0).id); }},
        {"clear completed", [&] { store.clearCompleted(); }},
        {"search longer", [&] { store.setSearchText(store.searchText() + "会"); }},
        {"search cleared", [&] { store.setSearchText({}); }},
    };
    for (const SmartFilter filter : EnumCases<SmartFilter>::all) {
        for (const char* search : {"", "开"}) {
            SCOPED_TRACE(std::string(rawValue(filter)) + " / " + search);
            store.setReminders(std::vector<ReminderItem>(store.reminders()));
            store.setSelectedFilter(filter);
            store.setSearchText(search);
            ReminderListModel model(store);
            QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
            ASSERT_EQ(shown(model), expected());
            QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
            for (const auto& [name, edit] : edits) {
                SCOPED_TRACE(name);
                edit();
                ASSERT_EQ(shown(model), expected());
                for (int row = 0; row < model.rowCount(); ++row) {
                    ASSERT_EQ(model.rowOf(model.item(row).id), row);
                }
            }
            // Only the two searches show other rows at once.
            EXPECT_EQ(resets.count(), 2);
        }
    }
}

// A title edit of a row in the middle changes that row only.
TEST_F(ListModel, AnEditThatKeepsTheOrderUpdatesOneRow)
{
    ReminderListModel model(store);
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    QSignalSpy moved(&model, &QAbstractItemModel::rowsMoved);
    const int row = model.rowCount() / 2;
    ReminderItem r = model.item(row);
    r.title = "改过的标题";
    store.update(r);
    ASSERT_EQ(changed.count(), 1);
    EXPECT_EQ(changed.front()[0].toModelIndex().row(), row);
    EXPECT_EQ(changed.front()[1].toModelIndex().row(), row);
    EXPECT_EQ(moved.count(), 0);
    EXPECT_EQ(model.item(row).title, "改过的标题");
}

// Reminders read after the model was made (the window shows while they are read) arrive in one
// step behind what was added meanwhile: the rows are those of a full sort, with the search typed.
TEST_F(ListModel, RemindersReadLaterArriveAsAFullSortGivesThem)
{
    std::filesystem::create_directories(temp.path() / "later");
    {
        ReminderStore writer(temp.path() / "later", {&clock, nullptr, nullptr, nullptr, {}});
        writer.setReminders(store.reminders());
        ASSERT_TRUE(writer.saveReminders());
    }
    ReminderStoreServices services{
        &clock, nullptr, nullptr, nullptr, [] { return *Calendar::inZone("Asia/Shanghai"); }};
    services.loadRemindersLater = true;
    ReminderStore later(temp.path() / "later", services);
    later.setSearchText("开会");
    ReminderListModel model(later);
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Warning);
    ASSERT_TRUE(later.addQuickInput("开会 新加的"));
    EXPECT_EQ(model.rowCount(), 1);
    later.finishLoading(ReminderStore::readReminders(later.remindersPath()));
    std::vector<Uuid> ids;
    for (const ReminderItem* r : later.filteredReminderPointers()) {
        ids.push_back(r->id);
    }
    EXPECT_EQ(ids.size(), 8u); // the 7 open ones of the file that match, and the new one
    EXPECT_EQ(shown(model), ids);
}

} // namespace
} // namespace tavrix
