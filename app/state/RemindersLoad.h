#pragma once

#include <QObject>
#include <QThreadPool>

#include "app/state/Background.h"
#include "core/store/ReminderStore.h"

namespace tavrix {

// Reads reminders.json of a store made with loadRemindersLater on `pool` and hands the reminders
// to the store on the GUI thread in one step, while the window is already up. `context` must not
// outlive the store: once it is gone, nothing is handed over.
inline void
loadRemindersInBackground(ReminderStore& store, QObject* context, QThreadPool& pool = *QThreadPool::globalInstance())
{
    runInBackground(
        context,
        [path = store.remindersPath()] {
            ReminderStore::LoadedReminders loaded = ReminderStore::readReminders(path);
            loaded.writerCopy = loaded.items; // the app's store has a writer: its image, copied here
            return loaded;
        },
        [&store](QObject&, ReminderStore::LoadedReminders loaded) { store.finishLoading(std::move(loaded)); },
        pool);
}

} // namespace tavrix
