#include "app/reminders/ReminderListModel.h"

#include <algorithm>

#include "app/reminders/ReminderPresentation.h"
#include "core/text/Text.h"

namespace tavrix {

ReminderListModel::ReminderListModel(ReminderStore& store, QObject* parent)
    : QAbstractListModel(parent)
    , m_store(store)
    , m_now(store.now())
    , m_calendar(store.calendar())
{
    refresh();
    // At once, not on a later turn of the event loop: the rows are places in the store.
    m_subscription = store.subscribe([this](ReminderStore::Change change) {
        switch (change) {
        case ReminderStore::Change::reminders:
            follow(m_store.remindersChange());
            break;
        case ReminderStore::Change::selectedFilter:
            if (m_store.selectedFilter() != m_filter) {
                refresh();
            }
            break;
        case ReminderStore::Change::searchText:
            searchChanged();
            break;
        default:
            break;
        }
    });
    m_minute.setInterval(std::chrono::minutes(1));
    connect(&m_minute, &QTimer::timeout, this, &ReminderListModel::minutePassed);
    m_minute.start();
    m_indexing.setInterval(0);
    connect(&m_indexing, &QTimer::timeout, this, &ReminderListModel::indexSlice);
    indexLater();
}

ReminderListModel::~ReminderListModel()
{
    m_store.unsubscribe(m_subscription);
}

int ReminderListModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(shown().size());
}

const ReminderItem& ReminderListModel::item(int row) const
{
    const auto& all = m_store.reminders();
    const std::size_t fromBack = shown()[std::size_t(row)].fromBack;
    if ((fromBack & kRemoved) != 0) {
        return m_store.remindersChange().removed[fromBack & ~kRemoved].second; // being taken out
    }
    return all[all.size() - 1 - fromBack];
}

QVariant ReminderListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount()) {
        return {};
    }
    const ReminderItem& r = item(index.row());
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

ReminderListModel::Row ReminderListModel::rowFor(const ReminderItem& item, std::size_t fromBack) const
{
    Row row;
    row.dated = item.dueDate.has_value();
    row.due = item.dueDate.value_or(Instant());
    row.priority = rawValue(item.priority);
    row.order = m_filter == SmartFilter::completed ? item.completedAt.value_or(item.createdAt) : item.createdAt;
    row.fromBack = fromBack;
    return row;
}

// The store's order: the completed list newest first; the others by due date (the overdue, due
// before now, come first that way), the undated last, then by priority, then newest first; equal
// ones in the store's order.
bool ReminderListModel::before(const Row& a, const Row& b) const
{
    if (m_filter != SmartFilter::completed) {
        if (a.dated != b.dated) {
            return a.dated;
        }
        if (a.dated && a.due != b.due) {
            return a.due < b.due;
        }
        if (a.priority != b.priority) {
            return a.priority > b.priority;
        }
    }
    if (a.order != b.order) {
        return a.order > b.order;
    }
    return a.fromBack > b.fromBack;
}

int ReminderListModel::rowOf(const Uuid& id) const
{
    const ReminderItem* r = m_store.reminder(id);
    if (!r) {
        return -1;
    }
    const auto& all = m_store.reminders();
    const Row key = rowFor(*r, all.size() - 1 - std::size_t(r - all.data()));
    const auto& rows = shown();
    const auto it =
        std::lower_bound(rows.begin(), rows.end(), key, [this](const Row& a, const Row& b) { return before(a, b); });
    return it != rows.end() && it->fromBack == key.fromBack ? int(it - rows.begin()) : -1;
}

void ReminderListModel::refresh()
{
    beginResetModel();
    m_filter = m_store.selectedFilter();
    m_query = text::toLower(text::trim(m_store.searchText()));
    m_now = m_store.now();
    m_calendar = m_store.calendar();
    m_dayStart = m_calendar.startOfDay(m_now);
    const auto& all = m_store.reminders();
    m_all.clear();
    m_matching.clear();
    const auto items = m_store.filteredReminderPointers(m_filter, {});
    m_all.reserve(items.size());
    for (const ReminderItem* r : items) {
        m_all.push_back(rowFor(*r, all.size() - 1 - std::size_t(r - all.data())));
    }
    if (!m_query.empty()) {
        m_matching = matchingAmong(m_all, m_query);
    }
    endResetModel();
}

void ReminderListModel::indexLater()
{
    m_index.clear();
    m_indexing.start();
}

void ReminderListModel::indexSlice()
{
    // A few milliseconds a turn: the window answers meanwhile.
    constexpr std::size_t kSlice = 8192;
    if (m_index.extend(m_store.reminders(), kSlice)) {
        m_indexing.stop();
    }
}

const ReminderSearchIndex* ReminderListModel::searchIndex()
{
    if (!m_index.built()) {
        m_indexing.stop();
        m_index.extend(m_store.reminders(), m_store.reminders().size());
    }
    return m_index.built() && m_index.size() == m_store.reminders().size() ? &m_index : nullptr;
}

std::vector<ReminderListModel::Row> ReminderListModel::matchingAmong(const std::vector<Row>& rows,
                                                                     std::string_view query)
{
    const auto& all = m_store.reminders();
    std::vector<Row> matching;
    // A search with a '\0' in it (which parts the fields in the index) reads the reminders.
    if (const ReminderSearchIndex* folded = query.find('\0') == std::string_view::npos ? searchIndex() : nullptr) {
        if (rows.size() < all.size() / 8) {
            for (const Row& row : rows) {
                if (folded->matches(row.fromBack, query)) {
                    matching.push_back(row);
                }
            }
            return matching;
        }
        const std::vector<char> matches = folded->matchAll(query);
        for (const Row& row : rows) {
            if (matches[row.fromBack] != 0) {
                matching.push_back(row);
            }
        }
        return matching;
    }
    const auto itemOf = [&](const Row& row) -> const ReminderItem& { return all[all.size() - 1 - row.fromBack]; };
    if (rows.size() < all.size() / 8) {
        for (const Row& row : rows) {
            if (ReminderStore::matchesSearch(itemOf(row), query)) {
                matching.push_back(row);
            }
        }
        return matching;
    }
    // Many rows: the reminders are read in the store's order (in the list's order they would be
    // read all over memory), then the rows that match are taken in theirs.
    std::vector<char> matches(all.size());
    for (std::size_t i = 0; i < all.size(); ++i) {
        matches[all.size() - 1 - i] = ReminderStore::matchesSearch(all[i], query) ? 1 : 0;
    }
    for (const Row& row : rows) {
        if (matches[row.fromBack] != 0) {
            matching.push_back(row);
        }
    }
    return matching;
}

void ReminderListModel::searchChanged()
{
    std::string query = text::toLower(text::trim(m_store.searchText()));
    if (query == m_query) {
        return;
    }
    beginResetModel();
    // A longer search matches among what the shorter one matched.
    const bool narrower = !m_query.empty() && query.find(m_query) != std::string::npos;
    std::vector<Row> matching;
    if (!query.empty()) {
        matching = narrower ? matchingAmong(m_matching, query) : matchingAmong(m_all, query);
    }
    m_query = std::move(query);
    m_matching = std::move(matching);
    endResetModel();
}

void ReminderListModel::minutePassed()
{
    m_now = m_store.now();
    m_calendar = m_store.calendar();
    if (m_calendar.startOfDay(m_now) != m_dayStart) {
        refresh(); // 今天 holds the next day's reminders now
        return;
    }
    // The order does not change with the time of day; the rows repaint (overdue in red).
    if (rowCount() > 0) {
        emit dataChanged(index(0), index(rowCount() - 1));
    }
}

void ReminderListModel::replace(std::vector<Row>& rows, const std::optional<Row>& was, const std::optional<Row>& now)
{
    const bool tell = &rows == &shown();
    const auto less = [this](const Row& a, const Row& b) { return before(a, b); };
    int from = -1;
    if (was) {
        const auto it = std::lower_bound(rows.begin(), rows.end(), *was, less);
        if (it != rows.end() && it->fromBack == was->fromBack) {
            from = int(it - rows.begin());
        }
    }
    if (from >= 0 && now) {
        // Still in the list: the row stays where it is when its neighbours still frame it.
        const auto at = std::size_t(from);
        const bool afterPrevious = at == 0 || before(rows[at - 1], *now);
        const bool beforeNext = at + 1 == rows.size() || before(*now, rows[at + 1]);
        if (afterPrevious && beforeNext) {
            rows[at] = *now;
            if (tell) {
                emit dataChanged(index(from), index(from));
            }
            return;
        }
        rows.erase(rows.begin() + from);
        const int to = int(std::lower_bound(rows.begin(), rows.end(), *now, less) - rows.begin());
        if (tell) {
            beginMoveRows({}, from, from, {}, to >= from ? to + 1 : to);
        }
        rows.insert(rows.begin() + to, *now);
        if (tell) {
            endMoveRows();
            emit dataChanged(index(to), index(to));
        }
        return;
    }
    if (from >= 0) {
        if (tell) {
            beginRemoveRows({}, from, from);
        }
        rows.erase(rows.begin() + from);
        if (tell) {
            endRemoveRows();
        }
    }
    if (now) {
        const int to = int(std::lower_bound(rows.begin(), rows.end(), *now, less) - rows.begin());
        if (tell) {
            beginInsertRows({}, to, to);
        }
        rows.insert(rows.begin() + to, *now);
        if (tell) {
            endInsertRows();
        }
    }
}

// While a row is being taken out the view asks for its neighbours (and the selection moves to
// one), so every row already has its place in the shortened list before the view is told, and a
// removed row reads its reminder from the change, which holds it until the store's notification
// returns.
void ReminderListModel::takeOut(const ReminderStore::RemindersChange& change)
{
    const std::size_t before = m_store.reminders().size() + change.removed.size() - change.added;
    // The removed places from the back, ascending (the change has them by place, ascending).
    std::vector<std::size_t> gone;
    gone.reserve(change.removed.size());
    for (const auto& [place, item] : change.removed) {
        gone.push_back(before - 1 - place);
    }
    std::reverse(gone.begin(), gone.end());
    const auto renumber = [&](std::vector<Row>& rows) {
        std::vector<int> leaving;
        for (std::size_t i = 0; i < rows.size(); ++i) {
            const auto it = std::lower_bound(gone.begin(), gone.end(), rows[i].fromBack);
            const auto below = std::size_t(it - gone.begin());
            if (it != gone.end() && *it == rows[i].fromBack) {
                rows[i].fromBack = kRemoved | (change.removed.size() - 1 - below);
                leaving.push_back(int(i));
            } else {
                rows[i].fromBack -= below;
            }
        }
        return leaving;
    };
    std::vector<int> leaving = renumber(m_all);
    if (!m_query.empty()) {
        const std::vector<int> leavingShown = renumber(m_matching);
        std::erase_if(m_all, [](const Row& row) { return (row.fromBack & kRemoved) != 0; });
        leaving = leavingShown;
    }
    if (m_index.built()) {
        m_index.remove(gone);
    }
    // The rows that leave the shown list, in runs of neighbours, from the last run to the first.
    std::vector<Row>& rows = shown();
    std::size_t end = leaving.size();
    while (end > 0) {
        std::size_t begin = end - 1;
        while (begin > 0 && leaving[begin - 1] + 1 == leaving[begin]) {
            --begin;
        }
        const int first = leaving[begin];
        const int last = leaving[end - 1];
        beginRemoveRows({}, first, last);
        rows.erase(rows.begin() + first, rows.begin() + last + 1);
        endRemoveRows();
        end = begin;
    }
}

void ReminderListModel::follow(const ReminderStore::RemindersChange& change)
{
    const auto& all = m_store.reminders();
    const std::size_t size = all.size();
    if (change.whole || size < change.added || size + change.removed.size() < change.added) {
        indexLater();
        refresh();
        return;
    }
    m_now = m_store.now();
    if (!m_index.built()) {
        indexLater(); // from the start, on the list as it is now
    }
    if (!change.removed.empty()) {
        takeOut(change);
    }
    if (m_index.built()) {
        for (std::size_t i = change.added; i-- > 0;) {
            m_index.put(size - 1 - i, all[i]); // the new places from the back, upwards
        }
        for (const auto& [at, was] : change.changed) {
            m_index.put(size - 1 - at, all[at]);
        }
    }
    m_calendar = m_store.calendar();
    const auto inAll = [&](const ReminderItem& r) { return m_store.listHolds(m_filter, {}, r); };
    const auto matches = [&](const ReminderItem& r) { return ReminderStore::matchesSearch(r, m_query); };
    const auto place = [&](std::vector<Row>& rows,
                           bool searched,
                           const ReminderItem* was,
                           const ReminderItem* now,
                           std::size_t fromBack) {
        std::optional<Row> wasRow;
        std::optional<Row> nowRow;
        if (was && inAll(*was) && (!searched || matches(*was))) {
            wasRow = rowFor(*was, fromBack);
        }
        if (now && inAll(*now) && (!searched || matches(*now))) {
            nowRow = rowFor(*now, fromBack);
        }
        if (wasRow || nowRow) {
            replace(rows, wasRow, nowRow);
        }
    };
    const auto each = [&](const ReminderItem* was, const ReminderItem* now, std::size_t fromBack) {
        place(m_all, false, was, now, fromBack);
        if (!m_query.empty()) {
            place(m_matching, true, was, now, fromBack);
        }
    };

    for (std::size_t i = 0; i < change.added; ++i) {
        each(nullptr, &all[i], size - 1 - i);
    }
    for (const auto& [at, was] : change.changed) {
        each(&was, &all[at], size - 1 - at);
    }
}

} // namespace tavrix
