/*
 * Takes each removal's entries back from the store and returns them to it with a message worded by
 * their count, so the store can undo the removal; an empty removal offers nothing.
 */
#include "app/state/RemovalUndo.h"

#include <string>

#include "core/store/ReminderStore.h"

namespace tavrix {

void deleteWithUndo(ReminderStore& store, const Uuid& id)
{
    ReminderStore::Removal removal = store.deleteReminder(id);
    const std::size_t n = removal.entries.size();
    if (n == 0) {
        return;
    }
    // Built before the move below empties removal: one entry is quoted by its title, three give
    // 已删除 3 条提醒.
    std::string message =
        n == 1 ? "已删除「" + removal.entries.front().item.title + "」" : "已删除 " + std::to_string(n) + " 条提醒";
    store.offerUndo(std::move(message), std::move(removal));
}

void clearCompletedWithUndo(ReminderStore& store)
{
    ReminderStore::Removal removal = store.clearCompleted();
    if (removal.entries.empty()) {
        return; // the store's own toast says 0
    }
    std::string message = "已清理 " + std::to_string(removal.entries.size()) + " 条已完成事项";
    store.offerUndo(std::move(message), std::move(removal));
}

} // namespace tavrix
