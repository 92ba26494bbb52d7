#include "app/reminders/ReminderListModel.h"

#include "app/reminders/ReminderPresentation.h"

namespace tavrix {

ReminderListModel::ReminderListModel(ReminderStore& store, QObject* parent)
    : QAbstractListModel(parent)
    , m_store(store)
    , m_now(store.now())
    , m_calendar(store.calendar())
{
    m_items = m_store.filteredReminderPointers();
    for (const ReminderItem* r : m_items) {
        m_ids.push_back(r->id);
    }
    // At once, not on a later turn of the event loop: the rows point into the store.
    m_subscription = store.subscribe([this](ReminderStore::Change change) {
        if (change == ReminderStore::Change::reminders || change == ReminderStore::Change::selectedFilter ||
            change == ReminderStore::Change::searchText) {
            refresh();
        }
    });
    m_minute.setInterval(std::chrono::minutes(1));
    connect(&m_minute, &QTimer::timeout, this, &ReminderListModel::refresh);
    m_minute.start();
}

ReminderListModel::~ReminderListModel()
{
    m_store.unsubscribe(m_subscription);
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
    const ReminderItem& r = *m_items[std::size_t(index.row())];
    switch (role) {
    case Qt::DisplayRole:
        return QString::fromStdString(r.title);
    case Qt::AccessibleTextRole:
        return accessibleRowText(r, m_now, m_calendar);
    case IdRole:
        return QString::fromStdString(r.id.toString());
    default:
        return {};
    }
}

int ReminderListModel::rowOf(const Uuid& id) const
{
    for (std::size_t i = 0; i < m_ids.size(); ++i) {
        if (m_ids[i] == id) {
            return int(i);
        }
    }
    return -1;
}

void ReminderListModel::refresh()
{
    std::vector<const ReminderItem*> items = m_store.filteredReminderPointers();
    m_now = m_store.now();
    m_calendar = m_store.calendar();
    const bool sameRows =
        items.size() == m_ids.size() &&
        std::equal(
            items.begin(), items.end(), m_ids.begin(), [](const ReminderItem* a, const Uuid& b) { return a->id == b; });
    if (!sameRows) {
        beginResetModel();
        m_items = std::move(items);
        m_ids.clear();
        m_ids.reserve(m_items.size());
        for (const ReminderItem* r : m_items) {
            m_ids.push_back(r->id);
        }
        endResetModel();
        return;
    }
    // Same rows in the same order: they repaint (the visible ones only) with what they point to.
    m_items = std::move(items);
    if (!m_items.empty()) {
        emit dataChanged(index(0), index(int(m_items.size()) - 1));
    }
}

} // namespace tavrix
