#pragma once

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QElapsedTimer>
#include <QObject>
#include <QString>

#include "core/sync/CalDavSync.h"

class QTimer;

namespace tavrix {

class DataFileWriter;
class ReminderStore;
class StoreSignals;

// What the app asks of the CalDAV server, each replaceable in tests. They run off the GUI thread.
struct SyncServices
{
    std::function<sync::SyncResult<sync::Discovery>(const sync::SyncAccount&, const std::string& password)> discover;
    std::function<sync::SyncResult<sync::CalendarInfo>(
        const sync::SyncAccount&, const std::string& password, const std::string& calendarHomeUrl)>
        createCalendar;
    std::function<sync::SyncResult<sync::SyncSummary>(const std::filesystem::path& dataDirectory,
                                                      sync::LocalSide& local,
                                                      const sync::SyncAccount&,
                                                      const std::string& password,
                                                      const Calendar&,
                                                      int defaultHour,
                                                      const sync::SyncOptions&)>
        synchronize;

    // The real server (core/sync).
    static SyncServices defaults();
};

// The app's side of the sync with a CalDAV calendar: the account as the settings show it, one
// sync at a time on the thread pool, and the automatic syncs (at start, a few seconds after a
// local change, every few minutes, at wake, when the network returns) while 自动同步 is on. The
// window never waits for a sync: the server's changes reach the store on the GUI thread, through
// the store like any change, and are saved by its writer. GUI thread only.
class SyncController final : public QObject
{
    Q_OBJECT

  public:
    // When the automatic syncs happen; tests shorten them.
    struct Triggers
    {
        std::chrono::milliseconds afterChange{4000}; // a pause after the last local change
        std::chrono::milliseconds every{std::chrono::minutes(5)};
        // The wall clock is compared with the monotonic one this often: a jump means the
        // machine slept (the monotonic clock stands still meanwhile).
        std::chrono::milliseconds wakeCheck{std::chrono::seconds(30)};
        bool followNetwork = true; // sync when the network returns (where Qt can tell)
    };

    enum class State
    {
        off,     // no complete account: nothing is shown
        idle,    // set up; the last sync (if any) went well
        syncing, // a sync is running
        failed,  // the last sync failed
    };

    // `writer` (may be null: saves are done when the store's call returns) is the store's writer:
    // what the server brings counts as applied once it is written.
    SyncController(ReminderStore& store,
                   StoreSignals& storeSignals,
                   SyncServices services,
                   DataFileWriter* writer,
                   Triggers triggers,
                   QObject* parent = nullptr);
    ~SyncController() override;

    // Reads the account and the last status (on the pool); with 自动同步 on, the first sync.
    void start();

    bool loaded() const
    {
        return m_loaded;
    }
    const std::optional<sync::SyncAccount>& account() const
    {
        return m_account;
    }
    bool isSetUp() const
    {
        return m_account && m_account->isComplete();
    }
    State state() const;
    // 「上次同步：今天 14:05 · 已是最新」, the last failure, 「正在同步…」.
    QString statusText() const;
    const sync::SyncStatus& status() const
    {
        return m_status;
    }
    const SyncServices& services() const
    {
        return m_services;
    }

    // Keeps the account (written on the pool, in the order given) and with it the password when
    // one is given (to the credential store, never a file).
    void saveAccount(sync::SyncAccount account, std::optional<std::string> password = std::nullopt);
    void setAutoSync(bool on);

    using Done = std::function<void(const sync::SyncResult<sync::SyncSummary>&)>;
    // One sync now, or right after the one running; `done` gets its outcome.
    void syncNow(Done done = {});

  signals:
    // The account, the state or the status changed.
    void changed();

  private:
    class AppSide;
    struct Outcome
    {
        sync::SyncResult<sync::SyncSummary> result;
        sync::SyncStatus status;
    };
    void run();
    // GUI thread: the server's changes through the store; `promise` gets the ids once written.
    void applyHere(const std::vector<sync::LocalSide::Change>& changes,
                   const std::shared_ptr<std::promise<Result<std::vector<Uuid>>>>& promise);
    void finish(Outcome outcome);
    void autoSync();
    void localChange();
    void checkWake();
    void followNetwork();
    void updateTimers();

    ReminderStore& m_store;
    SyncServices m_services;
    DataFileWriter* m_writer;
    Triggers m_triggers;
    bool m_loaded = false;
    std::optional<sync::SyncAccount> m_account;
    std::optional<std::string> m_password; // the one given in this run of the app, if any
    sync::SyncStatus m_status;
    std::optional<QString> m_failure; // the last sync's failure, when the status does not hold it
    bool m_running = false;
    bool m_again = false;          // asked for while one was running
    bool m_waitingForLoad = false; // asked for while the store's reminders were read
    bool m_applying = false;
    bool m_online = true;
    unsigned m_applySequence = 0;
    std::vector<Done> m_waiting;     // answered by the next sync to start
    std::vector<Done> m_runningDone; // answered by the running one
    std::shared_ptr<std::atomic<bool>> m_stopping = std::make_shared<std::atomic<bool>>(false);
    struct AccountWrites;
    std::shared_ptr<AccountWrites> m_accountWrites;
    QTimer* m_afterChange;
    QTimer* m_every;
    QTimer* m_wakeCheck;
    QElapsedTimer m_monotonic;
    qint64 m_wallAtCheck = 0;
};

} // namespace tavrix
