#pragma once

#include <vector>

#include <QAbstractListModel>
#include <QTimer>

#include "core/model/ReminderItem.h"
#include "core/store/ReminderStore.h"

namespace tavrix {

// The store's filteredReminders as a list model: one row per reminder of the selected smart list
// that matches the search, in the list's order. The rows point into the store, so refresh() must
// run whenever the store's reminders change, before the view paints again (the list pane calls it
// from the store's notification). Rows whose ids stay in place are updated in place, so selection
// and scrolling survive an edit.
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

    const ReminderItem& item(int row) const
    {
        return *m_items[std::size_t(row)];
    }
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

    void refresh();

  private:
    ReminderStore& m_store;
    std::vector<const ReminderItem*> m_items;
    std::vector<Uuid> m_ids; // the ids of m_items, to tell a changed order from changed content
    Instant m_now;
    Calendar m_calendar;
    ReminderStore::SubscriptionId m_subscription = 0;
    QTimer m_minute; // overdue and today move on with the clock
};

} // namespace tavrix
