#pragma once

#include "core/text/Uuid.h"

namespace tavrix {

class ReminderStore;

// The main window's removals: each tells its outcome in the toast with 撤销, which (or Ctrl+Z)
// puts everything back while the toast is up (ReminderStore::offerUndo). Commands from outside
// the window call the store's own operations, which offer nothing.

// 「已删除「…」」 with the reminder's title; 「已删除 N 条提醒」 when the id held several.
void deleteWithUndo(ReminderStore& store, const Uuid& id);
// 「已清理 N 条已完成事项」.
void clearCompletedWithUndo(ReminderStore& store);

} // namespace tavrix
