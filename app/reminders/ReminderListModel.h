#pragma once

#include <vector>

#include <QAbstractListModel>

#include "core/model/ReminderItem.h"
#include "core/store/ReminderStore.h"

namespace tavrix {

// The store's filteredReminders as a list model: one row per reminder of the selected smart list
// that matches the search, in the list's order. It is refreshed from the store (refresh()); rows
// whose ids stay in place are updated in place, so selection and scrolling survive an edit.
class ReminderListModel final : public QAbstractListModel
{
    Q_OBJECT

  public:
    enum Role
    {
        IdRole = Qt::UserRole + 1,
    };

    explicit ReminderListModel(ReminderStore& store, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

    const ReminderItem& item(int row) const
    {
        return m_items[std::size_t(row)];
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
    std::vector<ReminderItem> m_items;
    Instant m_now;
    Calendar m_calendar;
};

} // namespace tavrix
