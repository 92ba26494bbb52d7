#include "app/reminders/ReminderListModel.h"

namespace tavrix {

ReminderListModel::ReminderListModel(ReminderStore& store, QObject* parent)
    : QAbstractListModel(parent)
    , m_store(store)
    , m_now(store.now())
    , m_calendar(store.calendar())
{
    m_items = m_store.filteredReminders();
}

int ReminderListModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_items.size());
}

QVariant ReminderListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= int(m_items.size())) {
        return {};
    }
    const ReminderItem& r = m_items[std::size_t(index.row())];
    switch (role) {
    case Qt::DisplayRole:
        return QString::fromStdString(r.title);
    case Qt::AccessibleTextRole: {
        QString text = QString::fromStdString(r.title);
        if (const auto due = r.formattedDueDate(m_now, m_calendar, m_now)) {
            text += QStringLiteral("，") + QString::fromStdString(*due);
        }
        if (r.isCompleted) {
            text += QStringLiteral("，已完成");
        }
        return text;
    }
    case IdRole:
        return QString::fromStdString(r.id.toString());
    default:
        return {};
    }
}

int ReminderListModel::rowOf(const Uuid& id) const
{
    for (std::size_t i = 0; i < m_items.size(); ++i) {
        if (m_items[i].id == id) {
            return int(i);
        }
    }
    return -1;
}

void ReminderListModel::refresh()
{
    std::vector<ReminderItem> items = m_store.filteredReminders();
    m_now = m_store.now();
    m_calendar = m_store.calendar();
    const bool sameRows = items.size() == m_items.size() &&
                          std::equal(items.begin(), items.end(), m_items.begin(), [](const auto& a, const auto& b) {
                              return a.id == b.id;
                          });
    if (!sameRows) {
        beginResetModel();
        m_items = std::move(items);
        endResetModel();
        return;
    }
    // Same rows in the same order: only the changed ones repaint.
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (!(items[i] == m_items[i])) {
            m_items[i] = std::move(items[i]);
            emit dataChanged(index(int(i)), index(int(i)));
        }
    }
}

} // namespace tavrix
