#pragma once

#include <memory>

#include <QObject>
#include <QPointer>
#include <QThreadPool>

#include "app/state/AfterFirstPaint.h"
#include "app/state/Background.h"
#include "core/store/ReminderStore.h"

namespace tavrix {

// Reads reminders.json of a store made with loadRemindersLater on `pool` and hands the reminders
// to the store on the GUI thread in one step, while the window is already up: with `afterPaint`,
// not before the window's first frame (a short list read before it would otherwise hold it up).
// `context` must not outlive the store: once it is gone, nothing is handed over.
inline void loadRemindersInBackground(ReminderStore& store,
                                      QObject* context,
                                      QThreadPool& pool = *QThreadPool::globalInstance(),
                                      AfterFirstPaint* afterPaint = nullptr)
{
    runInBackground(
        context,
        [path = store.remindersPath()] {
            ReminderStore::LoadedReminders loaded = ReminderStore::readReminders(path);
            loaded.writerCopy = loaded.items; // the app's store has a writer: its image, copied here
            return loaded;
        },
        [&store, afterPaint = QPointer<AfterFirstPaint>(afterPaint)](QObject& owner,
                                                                     ReminderStore::LoadedReminders loaded) {
            if (!afterPaint) {
                store.finishLoading(std::move(loaded));
                return;
            }
            auto held = std::make_shared<ReminderStore::LoadedReminders>(std::move(loaded));
            afterPaint->run([&store, owner = QPointer<QObject>(&owner), held] {
                if (owner) {
                    store.finishLoading(std::move(*held));
                }
            });
        },
        pool);
}

} // namespace tavrix
