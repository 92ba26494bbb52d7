#pragma once

#include <string>
#include <vector>

#include <QAbstractListModel>
#include <QTimer>

#include "app/reminders/ReminderSearchIndex.h"
#include "core/model/ReminderItem.h"
#include "core/store/ReminderStore.h"

namespace tavrix {

// The store's filteredReminders as a list model: one row per reminder of the selected smart list
// that matches the search, in the list's order. It follows the store's changes as they are told
// (from the store's notification, before the view paints again): a changed reminder updates its
// row, and moves it only when its place in the order changed; an added or removed one inserts or
// removes its row; so selection and scrolling survive an edit, and an edit costs the same in a
// list of any length. A change the store does not describe, another list, or a new day reads the
// list afresh; a search filters the list's rows in their order (a longer search the rows it
// showed), reading the search index, not the reminders.
class ReminderListModel final : public QAbstractListModel
{
    Q_OBJECT

  public:
    enum Role
    {
        IdRole = Qt::UserRole + 1,
    };

    explicit ReminderListModel(ReminderStore& store, QObject* parent = nullptr);
    ~ReminderListModel() override;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

    const ReminderItem& item(int row) const;
    // -1 when the id is not in the list.
    int rowOf(const Uuid& id) const;
    // The instant the rows are drawn against (overdue, today), taken at the last refresh.
    Instant now() const
    {
        return m_now;
    }
    const Calendar& calendar() const
    {
        return m_calendar;
    }
    ReminderStore& store() const
    {
        return m_store;
    }

    // Reads the list afresh.
    void refresh();

  private:
    // Where a reminder goes in the order: the list's sort key, then its place in the store
    // (counted from the back, which putting reminders at the front leaves as it is).
    struct Row
    {
        bool dated = false;
        Instant due;
        int priority = 0;
        Instant order;
        std::size_t fromBack = 0;
    };
    // The place of a row being taken out: this bit and its index in the change's removed ones.
    static constexpr std::size_t kRemoved = std::size_t(1) << (sizeof(std::size_t) * 8 - 1);
    Row rowFor(const ReminderItem& item, std::size_t fromBack) const;
    bool before(const Row& a, const Row& b) const;
    std::vector<Row>& shown()
    {
        return m_query.empty() ? m_all : m_matching;
    }
    const std::vector<Row>& shown() const
    {
        return m_query.empty() ? m_all : m_matching;
    }
    void follow(const ReminderStore::RemindersChange& change);
    void takeOut(const ReminderStore::RemindersChange& change);
    // Takes `was` out of `rows` and puts `now` in (either may be absent), telling the view when
    // `rows` are the shown ones.
    void replace(std::vector<Row>& rows, const std::optional<Row>& was, const std::optional<Row>& now);
    std::vector<Row> matchingAmong(const std::vector<Row>& rows, std::string_view query);
    void searchChanged();
    void minutePassed();
    // The search index follows the store's list edit by edit; read afresh, it is made again in
    // slices on the next turns of the event loop (or at once by the first search before that).
    void indexLater();
    void indexSlice();
    const ReminderSearchIndex* searchIndex();

    ReminderStore& m_store;
    SmartFilter m_filter = SmartFilter::all;
    std::string m_query;         // the search, trimmed and lower-cased
    std::vector<Row> m_all;      // the list without the search
    std::vector<Row> m_matching; // the rows of m_all that match the search, when there is one
    Instant m_dayStart;
    Instant m_now;
    Calendar m_calendar;
    ReminderStore::SubscriptionId m_subscription = 0;
    QTimer m_minute; // overdue and today move on with the clock
    ReminderSearchIndex m_index;
    QTimer m_indexing;
};

} // namespace tavrix
