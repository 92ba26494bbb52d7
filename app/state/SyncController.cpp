/*
 * Runs CalDAV syncs back and forth between the GUI thread and a thread pool. Timers, local
 * changes, the network's return and direct requests all lead to run(), which copies the reminders,
 * account and settings and starts a worker. The worker passes the server's changes through AppSide
 * to applyHere on the GUI thread and waits for the answer. finish() then records the outcome,
 * answers the callers and goes round again if another sync was asked for meanwhile. The stored
 * account arrives through start(), a changed one through saveAccount(); both end in
 * updateTimers().
 */
#include "app/state/SyncController.h"

#include <future>
#include <mutex>
#include <utility>

#include <QCoreApplication>
#include <QDateTime>
#include <QMetaObject>
#include <QNetworkInformation>
#include <QPointer>
#include <QTimer>

#include "app/state/Background.h"
#include "app/state/StoreSignals.h"
#include "core/credentials/CredentialStore.h"
#include "core/store/DataFileWriter.h"
#include "core/store/ReminderStore.h"

namespace tavrix {

namespace {

// A clock jump this much larger than the time the process ran means the machine slept.
constexpr qint64 kSleptMs = 60'000;

sync::SyncError syncError(sync::SyncError::Kind kind)
{
    return sync::SyncError{kind, 0, {}};
}

} // namespace

SyncServices SyncServices::defaults()
{
    SyncServices s;
    s.discover = [](const sync::SyncAccount& account, const std::string& password) {
        return sync::discover(account, password);
    };
    s.createCalendar = [](const sync::SyncAccount& account, const std::string& password, const std::string& home) {
        return sync::createCalendar(account, password, home);
    };
    s.synchronize = [](const std::filesystem::path& directory,
                       sync::LocalSide& local,
                       const sync::SyncAccount& account,
                       const std::string& password,
                       const Calendar& calendar,
                       int defaultHour,
                       const sync::SyncOptions& options) {
        return sync::synchronize(directory, local, account, password, calendar, defaultHour, options);
    };
    return s;
}

// The writes of the account and the password, in the order they were asked for: a write that
// comes after a newer one is left out.
struct SyncController::AccountWrites
{
    // Held during the writes themselves, so two pool jobs cannot interleave; it also guards the
    // two written numbers.
    std::mutex mutex;
    // Each job carries its own copy of the number it was given, so the counter is not read on the
    // pool and needs no lock.
    uint64_t asked = 0; // GUI thread
    uint64_t accountWritten = 0;
    uint64_t passwordWritten = 0;
};

// The local side of a sync running on the pool: the reminders as they were when it started (a
// copy taken on the GUI thread), and the server's changes applied on the GUI thread through the
// store, counted once its writer has them on disk. The worker waits for that; the GUI thread
// never waits for the worker.
class SyncController::AppSide final : public sync::LocalSide
{
  public:
    AppSide(SyncController& owner, std::vector<ReminderItem> snapshot)
        : m_owner(&owner)
        , m_stopping(owner.m_stopping)
        , m_snapshot(std::move(snapshot))
    {}

    std::vector<ReminderItem> reminders() override
    {
        return m_snapshot;
    }

    Result<std::vector<Uuid>> apply(const std::vector<Change>& changes) override
    {
        using Applied = Result<std::vector<Uuid>>;
        // Shared by the worker and the queued call, because the worker may give up waiting and
        // return while that call still has to set the value.
        auto promise = std::make_shared<std::promise<Applied>>();
        std::future<Applied> future = promise->get_future();
        QMetaObject::invokeMethod(
            qApp,
            [owner = m_owner, changes, promise] {
                // Runs on the GUI thread, so the owner cannot vanish between this check and its
                // use. Each path through here answers the promise or hands it on.
                if (!owner || owner->m_stopping->load()) {
                    promise->set_value(fail(Error::unavailable("the app is quitting")));
                    return;
                }
                owner->applyHere(changes, promise);
            },
            Qt::QueuedConnection);
        // Waits in slices of 100 ms instead of blocking outright: once the app quits, the event
        // loop may never run the queued call, and the worker would hang on a promise nobody
        // fulfils.
        while (future.wait_for(std::chrono::milliseconds(100)) != std::future_status::ready) {
            if (m_stopping->load()) {
                return fail(Error::unavailable("the app is quitting"));
            }
        }
        return future.get();
    }

  private:
    QPointer<SyncController> m_owner; // dereferenced on the GUI thread only
    std::shared_ptr<std::atomic<bool>> m_stopping;
    std::vector<ReminderItem> m_snapshot;
};

// Creates the timers without starting them; that is left to updateTimers(), once an account is
// known. Local changes are connected from the beginning, and localChange() ignores them until
// automatic sync is on.
SyncController::SyncController(ReminderStore& store,
                               StoreSignals& storeSignals,
                               SyncServices services,
                               DataFileWriter* writer,
                               Triggers triggers,
                               QObject* parent)
    : QObject(parent)
    , m_store(store)
    , m_services(std::move(services))
    , m_writer(writer)
    , m_triggers(triggers)
    , m_accountWrites(std::make_shared<AccountWrites>())
    , m_afterChange(new QTimer(this))
    , m_every(new QTimer(this))
    , m_wakeCheck(new QTimer(this))
{
    m_afterChange->setObjectName(QStringLiteral("syncAfterChangeTimer"));
    m_afterChange->setSingleShot(true);
    m_afterChange->setInterval(m_triggers.afterChange);
    connect(m_afterChange, &QTimer::timeout, this, &SyncController::autoSync);
    m_every->setObjectName(QStringLiteral("syncPeriodicTimer"));
    m_every->setInterval(m_triggers.every);
    connect(m_every, &QTimer::timeout, this, &SyncController::autoSync);
    m_wakeCheck->setInterval(m_triggers.wakeCheck);
    connect(m_wakeCheck, &QTimer::timeout, this, &SyncController::checkWake);
    connect(&storeSignals, &StoreSignals::remindersChanged, this, &SyncController::localChange);
}

SyncController::~SyncController()
{
    m_stopping->store(true); // a sync still running stops at its next request
}

void SyncController::start()
{
    // Account and status are read in one job, so both are in place before the timers start and
    // changed() is emitted. The sync comes last because it needs the account.
    runInBackground(
        this,
        [directory = m_store.dataDirectory()] {
            return std::pair{sync::loadAccount(directory), sync::readStatus(directory)};
        },
        [](SyncController& self, std::pair<Result<std::optional<sync::SyncAccount>>, sync::SyncStatus> loaded) {
            self.m_loaded = true;
            if (loaded.first) {
                if (!self.m_account) { // unless one was saved meanwhile
                    self.m_account = std::move(*loaded.first);
                }
            } else {
                self.m_store.showToast("无法读取同步设置：" + loaded.first.error().message,
                                       ReminderStore::ToastKind::failure);
            }
            self.m_status = std::move(loaded.second);
            self.updateTimers();
            if (self.m_triggers.followNetwork) {
                self.followNetwork();
            }
            emit self.changed();
            self.autoSync();
        });
}

SyncController::State SyncController::state() const
{
    // The order of the tests decides: an incomplete account hides a running sync or an old
    // failure, and a running sync hides the failure of the one before.
    if (!isSetUp()) {
        return State::off;
    }
    if (m_running) {
        return State::syncing;
    }
    return m_failure || m_status.lastError ? State::failed : State::idle;
}

QString SyncController::statusText() const
{
    if (m_running) {
        return QStringLiteral("正在同步…");
    }
    // A copy, so that a failure known only to this object appears in the text without being
    // written into the status that was read from disk.
    sync::SyncStatus status = m_status;
    if (m_failure) {
        status.lastError = m_failure->toStdString();
    }
    return QString::fromStdString(status.text(m_store.now(), m_store.calendar()));
}

void SyncController::saveAccount(sync::SyncAccount account, std::optional<std::string> password)
{
    // Only another server, user or calendar makes the old failure meaningless. A switched autoSync
    // or a new password leaves it showing until the next sync ends.
    const bool otherCalendar = !m_account || m_account->calendarUrl != account.calendarUrl ||
                               m_account->serverUrl != account.serverUrl || m_account->userName != account.userName;
    // Asked before m_account is replaced; afterwards the first complete account could not be told
    // from a later edit.
    const bool wasSetUp = isSetUp();
    m_account = account;
    if (otherCalendar) {
        m_failure.reset(); // what failed was about the other one
    }
    if (password) {
        m_password = password; // for a sync that starts before the credential store has it
    }
    // Numbers this save. If saves 1 and 2 are queued and 2 gets the lock first, accountWritten
    // becomes 2, and job 1 then skips its older account because 1 > 2 is false.
    const uint64_t order = ++m_accountWrites->asked;
    updateTimers();
    emit changed();
    runInBackground(
        this,
        [writes = m_accountWrites,
         order,
         directory = m_store.dataDirectory(),
         credentials = &m_store.credentials(),
         account = std::move(account),
         password = std::move(password)]() -> Result<void> {
            std::lock_guard lock(writes->mutex);
            // The password has its own number because a later save may carry none. If save 2,
            // without a password, runs before save 1, passwordWritten is still 0 and save 1 still
            // writes its password. It goes before the account, so a failure here returns with the
            // account file untouched.
            if (password && order > writes->passwordWritten) {
                if (auto written = sync::writePassword(*credentials, *password); !written) {
                    return written;
                }
                writes->passwordWritten = order;
            }
            if (order > writes->accountWritten) {
                // Marked before saving, so even a failed save keeps an older account from being
                // written after it.
                writes->accountWritten = order;
                return sync::saveAccount(directory, account);
            }
            return {};
        },
        [](SyncController& self, const Result<void>& saved) {
            if (!saved) {
                self.m_store.showToast("无法保存同步设置：" + saved.error().message, ReminderStore::ToastKind::failure);
            }
        });
    if (!wasSetUp) {
        // Need not wait for the job above: the account is already in m_account and a password
        // given here is in m_password.
        autoSync(); // a calendar just picked: the first sync
    }
}

// Goes through saveAccount() without a password, which leaves the stored one alone. For an account
// already set up that call starts no sync, hence the one requested here.
void SyncController::setAutoSync(bool on)
{
    if (!m_account || m_account->autoSync == on) {
        return;
    }
    sync::SyncAccount account = *m_account;
    account.autoSync = on;
    saveAccount(std::move(account));
    if (on) {
        autoSync();
    }
}

// Without a complete account, done is called before this returns; otherwise it is called from
// finish(), after the sync that serves it.
void SyncController::syncNow(Done done)
{
    if (!isSetUp()) {
        if (done) {
            done(tl::make_unexpected(syncError(sync::SyncError::Kind::notConfigured)));
        }
        return;
    }
    // Queued before looking at m_running: a sync under way took its copy of the reminders earlier
    // and may lack the caller's latest change, so the caller is answered by the next one.
    if (done) {
        m_waiting.push_back(std::move(done));
    }
    if (m_running) {
        m_again = true;
        return;
    }
    run();
}

void SyncController::run()
{
    if (!m_store.remindersLoaded()) {
        // A sync compares the server with every local reminder: it starts once they are read.
        if (!std::exchange(m_waitingForLoad, true)) {
            m_store.whenRemindersLoaded([self = QPointer<SyncController>(this)] {
                if (self) {
                    self->m_waitingForLoad = false;
                    // Checked again, since the account may have changed while the reminders were
                    // being read.
                    if (!self->m_running && self->isSetUp()) {
                        self->run();
                    }
                }
            });
        }
        return;
    }
    m_running = true;
    m_again = false;
    m_afterChange->stop(); // this sync takes the changes made until now
    // Takes the callers this sync will answer; those arriving from now on collect in the emptied
    // m_waiting.
    m_runningDone = std::exchange(m_waiting, {});
    auto side = std::make_shared<AppSide>(*this, m_store.reminders());
    // All the worker needs is copied here on the GUI thread, apart from the credential store,
    // which it reaches by pointer. Account edits made during the sync therefore affect the next
    // one.
    runInBackground(
        this,
        [synchronize = m_services.synchronize,
         directory = m_store.dataDirectory(),
         credentials = &m_store.credentials(),
         account = *m_account,
         calendar = m_store.calendar(),
         hour = m_store.settings().defaultReminderHour,
         known = m_password,
         side,
         stopping = m_stopping] {
            sync::SyncOptions options;
            options.cancelled = [stopping] { return stopping->load(); };
            // Stands as the outcome if no synchronize function was supplied.
            sync::SyncResult<sync::SyncSummary> result =
                tl::make_unexpected(syncError(sync::SyncError::Kind::cancelled));
            // A password given in this run goes first, as its write to the credential store may be
            // pending or have failed. Otherwise a store that cannot be read and a store that holds
            // no password are reported as different errors.
            const auto password = known ? Result<std::optional<std::string>>(known) : sync::readPassword(*credentials);
            if (!password) {
                result = tl::make_unexpected(syncError(sync::SyncError::Kind::credentialStore));
            } else if (!*password) {
                result = tl::make_unexpected(syncError(sync::SyncError::Kind::noPassword));
            } else if (synchronize) {
                result = synchronize(directory, *side, account, **password, calendar, hour, options);
            }
            // Read after the sync, so that finish() gets the status as it is on disk now, after
            // failures too.
            return Outcome{std::move(result), sync::readStatus(directory)};
        },
        [](SyncController& self, Outcome outcome) { self.finish(std::move(outcome)); });
    emit changed();
}

void SyncController::applyHere(const std::vector<sync::LocalSide::Change>& changes,
                               const std::shared_ptr<std::promise<Result<std::vector<Uuid>>>>& promise)
{
    // The marks taken on both sides of apply() enclose the saves it asked for, so the check below
    // concerns these and not earlier or later ones.
    const ReminderStore::SaveMarks before = m_store.saveMarks();
    // While this is set localChange() does nothing; otherwise applying the server's changes would
    // arm the timer and bring on another sync.
    m_applying = true; // the store's change signals are the server's, not the user's
    auto applied = sync::storeSide(m_store)->apply(changes);
    m_applying = false;
    const ReminderStore::SaveMarks after = m_store.saveMarks();
    // A refused change needs no wait, and without a writer there is no queue to wait for.
    if (!applied || !m_writer) {
        promise->set_value(std::move(applied));
        return;
    }
    // Counted once the writes it asked for are done: the writer keeps the order of its jobs.
    m_writer->submit(
        "sync apply " + std::to_string(++m_applySequence),
        [] { return DataFileWriter::Work([] { return Result<void>{}; }); },
        [store = &m_store, before, after, ids = std::move(*applied), promise](const Result<void>&) {
            // The empty job's own result says nothing about the reminders, so it is ignored and
            // the store is asked whether a save between the two marks failed. The worker gets the
            // ids only if none did.
            if (const auto unsaved = store->unsavedSince(before, after)) {
                promise->set_value(fail(Error::io(unsaved->reason)));
            } else {
                promise->set_value(ids);
            }
        });
}

void SyncController::finish(Outcome outcome)
{
    m_running = false;
    m_status = std::move(outcome.status);
    if (outcome.result) {
        m_failure.reset();
        if (const int conflicts = outcome.result->conflicts; conflicts > 0) {
            m_store.showToast(std::to_string(conflicts) + " 条提醒在两处都被修改，已保留较新的版本");
        }
    } else {
        m_failure = QString::fromStdString(outcome.result.error().description());
    }
    // The list is moved out first, because a callback may call syncNow(), and run() assigns
    // m_runningDone anew.
    for (const Done& done : std::exchange(m_runningDone, {})) {
        done(outcome.result);
    }
    emit changed();
    // m_again covers requests made without a callback, which leave no trace in m_waiting.
    if ((m_again || !m_waiting.empty()) && isSetUp()) {
        run();
    }
}

void SyncController::autoSync()
{
    if (isSetUp() && m_account->autoSync) {
        syncNow();
    }
}

void SyncController::localChange()
{
    if (!m_applying && isSetUp() && m_account->autoSync) {
        m_afterChange->start(); // again from now: one sync after a burst of changes
    }
}

// Compares how far each clock moved since the last check. After ten minutes asleep with a 30 s
// interval, the wall clock shows about 630,000 ms and the monotonic one 30,000; the difference of
// 600,000 exceeds kSleptMs. A 40 s sleep stays below it, and a clock set back gives a negative
// difference.
void SyncController::checkWake()
{
    const qint64 wall = QDateTime::currentMSecsSinceEpoch();
    const qint64 ran = m_monotonic.restart();
    const qint64 passed = wall - std::exchange(m_wallAtCheck, wall);
    if (passed - ran > kSleptMs) {
        autoSync();
    }
}

void SyncController::followNetwork()
{
    // Where Qt has no backend for this system (no NetworkManager), the periodic sync stands in.
    if (!QNetworkInformation::instance() &&
        !QNetworkInformation::loadBackendByFeatures(QNetworkInformation::Feature::Reachability)) {
        return;
    }
    QNetworkInformation* network = QNetworkInformation::instance();
    connect(network, &QNetworkInformation::reachabilityChanged, this, [this](QNetworkInformation::Reachability r) {
        const bool online = r == QNetworkInformation::Reachability::Online;
        // Syncs only on the step from not online to online; repeated online reports find m_online
        // already true. When online is false the exchange is skipped, and the assignment below
        // records the loss.
        if (online && !std::exchange(m_online, online)) {
            autoSync();
        }
        m_online = online;
    });
    // The starting state is recorded without a sync, since start() requests one itself right after
    // this.
    m_online = network->reachability() == QNetworkInformation::Reachability::Online;
}

void SyncController::updateTimers()
{
    const bool automatic = isSetUp() && m_account->autoSync;
    if (!automatic) {
        m_afterChange->stop();
        m_every->stop();
        m_wakeCheck->stop();
        return;
    }
    // A running timer is left alone, so saving the account again does not push back the next
    // periodic sync.
    if (!m_every->isActive()) {
        m_every->start();
    }
    if (!m_wakeCheck->isActive()) {
        // Both clocks get their starting point before the first check. With m_wallAtCheck still 0,
        // the time passed would count from 1970 and look like a long sleep.
        m_monotonic.start();
        m_wallAtCheck = QDateTime::currentMSecsSinceEpoch();
        m_wakeCheck->start();
    }
}

} // namespace tavrix
