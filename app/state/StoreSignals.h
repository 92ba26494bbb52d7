/*
 * Holds one subscription to the store for its own lifetime and turns the changes it reports,
 * failed saves excepted, into signals without arguments. A view connects to the signals it needs
 * and then fetches current values through store(). The store has to outlive this object, since the
 * destructor still calls it.
 */
#pragma once

#include <QObject>

#include "core/store/ReminderStore.h"

namespace tavrix {

// The store's changes as Qt signals, for the views. The store stays the owner of the data; the
// views read it when a signal arrives.
class StoreSignals final : public QObject
{
    Q_OBJECT

  public:
    explicit StoreSignals(ReminderStore& store, QObject* parent = nullptr)
        : QObject(parent)
        , m_store(store)
    {
        m_subscription = store.subscribe([this](ReminderStore::Change change) {
            switch (change) {
            case ReminderStore::Change::reminders:
                emit remindersChanged();
                break;
            case ReminderStore::Change::settings:
                emit settingsChanged();
                break;
            case ReminderStore::Change::selectedFilter:
                emit selectedFilterChanged();
                break;
            case ReminderStore::Change::selectedReminderId:
                emit selectedReminderChanged();
                break;
            case ReminderStore::Change::searchText:
                emit searchTextChanged();
                break;
            case ReminderStore::Change::statusToast:
                emit statusToastChanged();
                break;
            // No signal here: views connected to this class do not hear of a failed save.
            case ReminderStore::Change::saveFailure:
                break;
            }
        });
    }
    ~StoreSignals() override
    {
        // The callback captured this, so it must be withdrawn before the object goes; a later
        // change would otherwise emit on a destroyed object.
        m_store.unsubscribe(m_subscription);
    }

    ReminderStore& store() const
    {
        return m_store;
    }

  signals:
    void remindersChanged();
    void settingsChanged();
    void selectedFilterChanged();
    void selectedReminderChanged();
    void searchTextChanged();
    void statusToastChanged();

  private:
    ReminderStore& m_store;
    ReminderStore::SubscriptionId m_subscription = 0;
};

} // namespace tavrix
