#include "core/store/ReminderStore.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <system_error>
#include <unordered_map>
#include <unordered_set>

#include <nlohmann/json.hpp>

#include "core/credentials/CredentialStore.h"
#include "core/files/AtomicFile.h"
#include "core/files/UserFolders.h"
#include "core/model/StoredForm.h"
#include "core/notifications/ReminderNotifier.h"
#include "core/store/DataFileWriter.h"
#include "core/time/Iso8601.h"

namespace tavrix {

namespace {

// Data files are private: they hold the user's reminders (and, until it moves, perhaps a key).
// Always 0600, whatever mode the file it replaces had (a file the user had made unreadable would
// otherwise pass its 0000 on to every new one).
constexpr files::WriteOptions kPrivateFile{0600, true};

// Why a write failed, in the user's words.
std::string writeFailureReason(const Error& e)
{
    switch (e.osError) {
    case ENOSPC:
        return "磁盘空间不足";
    case EDQUOT:
        return "超出磁盘配额";
    case EACCES:
    case EPERM:
        return "没有写入权限";
    case EROFS:
        return "文件系统是只读的";
    case EISDIR:
        return "该位置被一个同名文件夹占用";
    case EFBIG:
        return "文件超出了允许的大小";
    case EIO:
        return "磁盘读写出错";
    case ELOOP:
        return "符号链接层数过多";
    case ENOENT:
    case ENOTDIR:
        return "数据目录不存在";
    case 0:
        return "未知错误（" + e.message + "）";
    default:
        return std::strerror(e.osError);
    }
}

constexpr std::string_view kUnstorableDates = "有提醒事项的日期超出可保存的范围";

} // namespace

// The reminders as the writer last wrote them, brought up to date on the writer's thread by the
// changes handed over: a save on the store's thread costs what it changed, not a copy of the list.
struct ReminderStore::WriterImage
{
    struct Step
    {
        std::optional<std::vector<ReminderItem>> whole;
        std::vector<std::size_t> removed; // places before the step, ascending
        std::vector<ReminderItem> added;  // at the front, in their order
        std::vector<std::pair<std::size_t, ReminderItem>> changed;
    };

    // The store's thread only: the steps since the last hand-over; after an undescribed change
    // the next hand-over is a copy of the whole list instead.
    std::vector<Step> journal;
    bool wholeNeeded = false;

    void note(const RemindersChange& change, const std::vector<ReminderItem>& now)
    {
        if (change.whole) {
            journal.clear();
            wholeNeeded = true;
            return;
        }
        if (wholeNeeded) {
            return;
        }
        Step step;
        for (const auto& removed : change.removed) {
            step.removed.push_back(removed.first);
        }
        step.added.assign(now.begin(), now.begin() + std::ptrdiff_t(change.added));
        for (const auto& changed : change.changed) {
            step.changed.emplace_back(changed.first, now[changed.first]);
        }
        journal.push_back(std::move(step));
    }

    // The store's thread: what changed since the last hand-over goes to the writer.
    void handOver(const std::vector<ReminderItem>& now)
    {
        if (wholeNeeded) {
            journal.clear();
            journal.push_back(Step{now, {}, {}, {}});
            wholeNeeded = false;
        }
        if (journal.empty()) {
            return;
        }
        std::lock_guard lock(stepsMutex);
        std::move(journal.begin(), journal.end(), std::back_inserter(handedOver));
        journal.clear();
    }

    // The writer's thread: the newest state handed over, written to `path` as it is encoded.
    Result<void> write(const std::filesystem::path& path)
    {
        std::lock_guard itemsLock(itemsMutex);
        std::vector<Step> steps;
        {
            std::lock_guard lock(stepsMutex);
            steps.swap(handedOver);
        }
        for (auto& step : steps) {
            apply(step);
        }
        // The operations keep no such reminder; should one be there all the same, the file keeps
        // what it holds rather than take what its readers would refuse.
        if (!std::all_of(items.begin(), items.end(), hasStorableDates)) {
            return tl::make_unexpected(Error::invalidArgument(std::string(kUnstorableDates)));
        }
        return files::writeFileAtomically(
            path,
            [this](const std::function<bool(std::string_view)>& sink) -> Result<void> {
                (void)encodeReminders(items, sink); // a failed piece is the write's error
                return {};
            },
            kPrivateFile);
    }

    void apply(Step& step)
    {
        if (step.whole) {
            items = std::move(*step.whole);
            return;
        }
        if (step.removed.size() == 1) {
            items.erase(items.begin() + std::ptrdiff_t(step.removed.front()));
        } else if (!step.removed.empty()) {
            std::size_t place = 0;
            std::size_t next = 0;
            std::erase_if(items, [&](const ReminderItem&) {
                const bool gone = next < step.removed.size() && step.removed[next] == place;
                next += gone ? 1 : 0;
                ++place;
                return gone;
            });
        }
        items.insert(
            items.begin(), std::make_move_iterator(step.added.begin()), std::make_move_iterator(step.added.end()));
        for (auto& [place, item] : step.changed) {
            items[place] = std::move(item);
        }
    }

    std::mutex stepsMutex;
    std::vector<Step> handedOver;
    std::mutex itemsMutex;
    std::vector<ReminderItem> items;
};

std::filesystem::path ReminderStore::defaultDataDirectory()
{
#ifdef __APPLE__
    return files::homeDirectory() / "Library" / "Application Support" / "Tavrix";
#else
    // XDG: a relative XDG_DATA_HOME is invalid and must be ignored.
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg == '/') {
        return std::filesystem::path(xdg) / "Tavrix";
    }
    return files::homeDirectory() / ".local" / "share" / "Tavrix";
#endif
}

bool ReminderStore::settingsHoldApiKey(const std::filesystem::path& directory)
{
    const auto bytes = files::readWholeFile(directory / "settings.json", kMaxFileBytes);
    if (!bytes) {
        return false;
    }
    const auto decoded = decodeSettings(*bytes);
    return decoded && decoded->apiKey && !decoded->apiKey->empty();
}

ReminderStore::ReminderStore(std::optional<std::filesystem::path> directory, Services services)
    : m_clock(services.clock ? services.clock : &SystemClock::shared())
    , m_timers(services.timers)
    , m_credentials(services.credentials)
    , m_notifier(services.notifier)
    , m_calendar(std::move(services.calendar))
    , m_writer(services.writer)
    , m_apiKeyOnDemand(services.apiKeyOnDemand)
    , m_self(std::make_shared<ReminderStore*>(this))
{
    if (!m_credentials) {
        m_ownedCredentials = std::make_unique<InMemoryCredentialStore>();
        m_credentials = m_ownedCredentials.get();
    }
    if (!m_notifier) {
        m_ownedNotifier = std::make_unique<NullReminderNotifier>();
        m_notifier = m_ownedNotifier.get();
    }

    m_dataDirectory = directory ? *directory : defaultDataDirectory();
    m_remindersPath = m_dataDirectory / "reminders.json";
    m_settingsPath = m_dataDirectory / "settings.json";
    m_fingerprintsPath = m_dataDirectory / "imported_fingerprints.json";
    m_appStatePath = m_dataDirectory / "app-state.json";

    (void)files::createPrivateDirectory(m_dataDirectory);

    m_remindersLoaded = !services.loadRemindersLater;
    load();
    if (m_writer) {
        m_writerImage = std::make_shared<WriterImage>();
        m_writerImage->items = m_reminders;
    }
    installNotificationWiring();
}

ReminderStore::LoadedReminders ReminderStore::readReminders(const std::filesystem::path& path)
{
    using Outcome = LoadedReminders::Outcome;
    auto bytes = files::readWholeFile(path, kMaxFileBytes);
    if (!bytes) {
        return {bytes.error().kind == files::ReadError::Kind::missing  ? Outcome::missing
                : bytes.error().kind == files::ReadError::Kind::denied ? Outcome::denied
                                                                       : Outcome::undecodable,
                {},
                std::nullopt};
    }
    auto decoded = decodeReminders(*bytes);
    if (!decoded) {
        return {Outcome::undecodable, {}, std::nullopt};
    }
    return {Outcome::read, std::move(*decoded), std::nullopt};
}

void ReminderStore::takeLoadedReminders(LoadedReminders loaded)
{
    using Outcome = LoadedReminders::Outcome;
    if (loaded.outcome == Outcome::denied || loaded.outcome == Outcome::undecodable) {
        noteUnreadable(m_remindersPath, m_remindersFile, loaded.outcome == Outcome::denied);
        return;
    }
    if (m_reminders.empty()) {
        m_reminders = std::move(loaded.items);
        return;
    }
    // What was added while the file was read stays in front, as if it had been added after; an id
    // the file holds too (none should) is the one added.
    std::unordered_set<Uuid> added;
    for (const auto& r : m_reminders) {
        added.insert(r.id);
    }
    std::erase_if(loaded.items, [&](const ReminderItem& r) { return added.contains(r.id); });
    m_reminders.reserve(m_reminders.size() + loaded.items.size());
    std::move(loaded.items.begin(), loaded.items.end(), std::back_inserter(m_reminders));
}

void ReminderStore::finishLoading(LoadedReminders loaded)
{
    if (m_remindersLoaded) {
        return;
    }
    const bool onlyLoaded = m_reminders.empty();
    std::optional<std::vector<ReminderItem>> writerCopy = std::move(loaded.writerCopy);
    takeLoadedReminders(std::move(loaded));
    m_remindersLoaded = true;
    if (m_writerImage) {
        std::lock_guard lock(m_writerImage->itemsMutex);
        m_writerImage->journal.clear();
        m_writerImage->wholeNeeded = false;
        if (onlyLoaded && writerCopy && writerCopy->size() == m_reminders.size()) {
            m_writerImage->items = std::move(*writerCopy);
        } else {
            m_writerImage->items = m_reminders;
        }
        // It holds the new list already: telling it so would have it copied again at the first save.
        m_writerImageHoldsList = true;
    }
    notify(Change::reminders); // read afresh: a new list
    rescheduleNotifications();
    if (std::exchange(m_saveWaitsForLoad, false)) {
        saveReminders();
    }
    const auto waiting = std::exchange(m_afterLoad, {});
    for (const auto& then : waiting) {
        then();
    }
}

void ReminderStore::whenRemindersLoaded(std::function<void()> then)
{
    if (m_remindersLoaded) {
        then();
        return;
    }
    m_afterLoad.push_back(std::move(then));
}

void ReminderStore::installNotificationWiring()
{
    m_notifier->configure();
    // The handlers hold the store weakly: once it is gone they do nothing.
    std::weak_ptr<ReminderStore*> weak = m_self;
    // A button of a notification pressed while the reminders are read acts once they are there.
    m_notifier->setHandlers(
        [weak](const Uuid& id) {
            if (const auto self = weak.lock()) {
                (*self)->whenRemindersLoaded([weak, id] {
                    if (const auto alive = weak.lock()) {
                        (*alive)->toggleComplete(id);
                    }
                });
            }
        },
        [weak](const Uuid& id, double seconds) {
            if (const auto self = weak.lock()) {
                (*self)->whenRemindersLoaded([weak, id, seconds] {
                    if (const auto alive = weak.lock()) {
                        (*alive)->snooze(id, seconds);
                    }
                });
            }
        });
    // The notifications far ahead are planned from the list when their time comes nearer.
    m_notifier->setReminderSource([weak]() -> const std::vector<ReminderItem>* {
        const auto self = weak.lock();
        return self ? &(*self)->m_reminders : nullptr;
    });
    if (m_remindersLoaded) {
        rescheduleNotifications();
    }
}

void ReminderStore::rescheduleNotifications()
{
    m_notificationsScheduledWith = std::pair(m_settings.defaultReminderHour, m_settings.notificationsEnabled);
    m_notifier->rescheduleAll(m_reminders, m_settings.defaultReminderHour, m_settings.notificationsEnabled);
}

ReminderStore::~ReminderStore()
{
    if (m_toastTask && m_timers) {
        m_timers->cancel(*m_toastTask);
    }
}

// ---- loading --------------------------------------------------------------------------------

void ReminderStore::load()
{
    if (m_remindersLoaded) {
        takeLoadedReminders(readReminders(m_remindersPath));
    }
    loadSettings();
    loadFingerprints();
    loadAppState();
}

void ReminderStore::loadSettings()
{
    auto readStoredKey = [this] {
        if (m_apiKeyOnDemand) {
            return;
        }
        m_apiKeyKnown = true;
        if (auto key = m_credentials->readApiKey()) {
            m_settings.apiKey = key->value_or(std::string());
            m_storedApiKey = m_settings.apiKey;
        }
    };

    auto bytes = files::readWholeFile(m_settingsPath, kMaxFileBytes);
    if (!bytes) {
        if (bytes.error().kind != files::ReadError::Kind::missing) {
            noteUnreadable(m_settingsPath, m_settingsFile, bytes.error().kind == files::ReadError::Kind::denied);
        }
        readStoredKey();
        return;
    }
    auto decoded = decodeSettings(*bytes);
    if (!decoded) {
        noteUnreadable(m_settingsPath, m_settingsFile, false);
        readStoredKey();
        return;
    }
    m_settings = std::move(decoded->settings);

    if (decoded->apiKey && !decoded->apiKey->empty()) {
        // A key left in clear in settings.json moves to the credential store, and the file is
        // rewritten without it. If the credential store refuses it, the file keeps the key:
        // dropping it there would lose the key at the next start.
        m_settings.apiKey = *decoded->apiKey;
        m_apiKeyKnown = true;
        if (m_credentials->writeApiKey(m_settings.apiKey)) {
            m_storedApiKey = m_settings.apiKey;
            (void)files::writeFileAtomically(m_settingsPath, encodeSettings(m_settings), kPrivateFile);
        }
        return;
    }
    readStoredKey();
}

// The app's own bookkeeping: a file that does not read is as if there were none (the next record
// writes it afresh).
void ReminderStore::loadAppState()
{
    auto bytes = files::readWholeFile(m_appStatePath, std::size_t{64} * 1024);
    if (!bytes) {
        return;
    }
    const auto j = nlohmann::json::parse(*bytes, nullptr, false);
    if (!j.is_object()) {
        return;
    }
    if (const auto it = j.find("lastNotificationCheck"); it != j.end() && it->is_string()) {
        m_lastNotificationCheck = parseInternetDateTime(it->get<std::string>());
    }
    if (const auto it = j.find("loginStartOffered"); it != j.end() && it->is_boolean()) {
        m_loginStartOffered = it->get<bool>();
    }
    if (const auto it = j.find("notificationsShownAtQuit"); it != j.end() && it->is_array()) {
        for (const auto& id : *it) {
            if (const auto uuid = id.is_string() ? Uuid::parse(id.get<std::string>()) : std::nullopt;
                uuid && m_notificationsShownAtQuit.size() < kMostShownAtQuit) {
                m_notificationsShownAtQuit.push_back(*uuid);
            }
        }
    }
}

void ReminderStore::loadFingerprints()
{
    auto bytes = files::readWholeFile(m_fingerprintsPath, kMaxFileBytes);
    if (!bytes) {
        if (bytes.error().kind != files::ReadError::Kind::missing) {
            noteUnreadable(
                m_fingerprintsPath, m_fingerprintsFile, bytes.error().kind == files::ReadError::Kind::denied);
        }
        return;
    }
    auto decoded = decodeFingerprints(*bytes);
    if (!decoded) {
        noteUnreadable(m_fingerprintsPath, m_fingerprintsFile, false);
        return;
    }
    m_importedFingerprints = std::move(*decoded);
}

// ---- saving ---------------------------------------------------------------------------------

void ReminderStore::noteUnreadable(const std::filesystem::path& path, FileState& state, bool denied)
{
    state.needsPreserving = !denied;
    state.denied = denied;
    m_unreadableFiles.push_back(UnreadableFile{path, std::nullopt, denied});
}

std::array<ReminderStore::FileState*, 4> ReminderStore::fileStates()
{
    return {&m_remindersFile, &m_settingsFile, &m_fingerprintsFile, &m_appStateFile};
}

std::array<const ReminderStore::FileState*, 4> ReminderStore::fileStates() const
{
    return {&m_remindersFile, &m_settingsFile, &m_fingerprintsFile, &m_appStateFile};
}

const std::filesystem::path& ReminderStore::pathOf(const FileState& state) const
{
    return &state == &m_remindersFile  ? m_remindersPath
           : &state == &m_settingsFile ? m_settingsPath
           : &state == &m_appStateFile ? m_appStatePath
                                       : m_fingerprintsPath;
}

bool ReminderStore::failWrite(FileState& state, std::string reason)
{
    state.unsaved = true;
    state.failure = SaveFailure{pathOf(state), std::move(reason)};
    m_saveFailure = state.failure;
    return false;
}

bool ReminderStore::preserveUnreadable(const std::filesystem::path& path, FileState& state)
{
    std::error_code ec;
    if (state.needsPreserving && std::filesystem::is_directory(path, ec)) {
        state.needsPreserving = false; // a folder is nothing to keep, and the write below fails on it
    }
    if (!state.needsPreserving) {
        return true;
    }
    // The user's unreadable file is kept before it is replaced. If it cannot be kept, it is
    // not replaced either; the state in memory stays authoritative.
    auto kept = files::preserveAside(path, now());
    if (kept) {
        for (auto& u : m_unreadableFiles) {
            if (u.file == path) {
                u.keptAs = *kept;
            }
        }
    } else if (std::filesystem::exists(std::filesystem::symlink_status(path, ec))) {
        return failWrite(state, "无法先另存无法读取的原文件（" + writeFailureReason(kept.error()) + "）");
    }
    state.needsPreserving = false;
    return true;
}

std::function<std::string()> ReminderStore::snapshot(const FileState& state) const
{
    if (&state == &m_appStateFile) {
        return [at = m_lastNotificationCheck, shown = m_notificationsShownAtQuit, offered = m_loginStartOffered] {
            nlohmann::json j = nlohmann::json::object();
            if (at) {
                j["lastNotificationCheck"] = formatInternetDateTime(*at);
            }
            if (!shown.empty()) {
                nlohmann::json ids = nlohmann::json::array();
                for (const auto& id : shown) {
                    ids.push_back(id.toString());
                }
                j["notificationsShownAtQuit"] = std::move(ids);
            }
            j["loginStartOffered"] = offered;
            return j.dump(2) + "\n";
        };
    }
    if (&state == &m_remindersFile) {
        return [items = m_reminders] { return encodeReminders(items); };
    }
    if (&state == &m_settingsFile) {
        return [settings = m_settings] { return encodeSettings(settings); };
    }
    return [prints = m_importedFingerprints] { return encodeFingerprints(prints); };
}

bool ReminderStore::writeDataFile(FileState& state)
{
    const std::filesystem::path& path = pathOf(state);
    if (state.denied) {
        // What the file holds is not known here: replacing it would lose it.
        return failWrite(state, "没有读取权限，原文件保持不变");
    }
    // The operations keep no such reminder; should one be there all the same, the file keeps
    // what it holds rather than take what its readers would refuse (with a writer, checked on its
    // thread).
    if (&state == &m_remindersFile && !m_writer &&
        !std::all_of(m_reminders.begin(), m_reminders.end(), hasStorableDates)) {
        return failWrite(state, std::string(kUnstorableDates));
    }
    if (!preserveUnreadable(path, state)) {
        return false;
    }
    if (m_writer) {
        // The state is taken when the writer asks for it (saves in a row take one copy), the bytes
        // are made and written on the writer's thread, and the outcome comes back here with the
        // number of the newest save whose state it wrote.
        std::weak_ptr<ReminderStore*> weak = m_self;
        auto taken = std::make_shared<uint64_t>(0);
        m_writer->submit(
            path.string(),
            [weak, path, &state, taken]() -> DataFileWriter::Work {
                const auto self = weak.lock();
                if (!self) {
                    return [] { return Result<void>{}; };
                }
                *taken = state.asked;
                ReminderStore& store = **self;
                if (&state == &store.m_remindersFile && store.m_writerImage) {
                    // What changed goes over; the bytes are made from the writer's copy there.
                    store.m_writerImage->handOver(store.m_reminders);
                    return [path, image = store.m_writerImage]() -> Result<void> { return image->write(path); };
                }
                auto produce = store.snapshot(state);
                return [path, produce = std::move(produce)] {
                    return files::writeFileAtomically(path, produce(), kPrivateFile);
                };
            },
            [weak, &state, taken](const Result<void>& written) {
                if (const auto self = weak.lock()) {
                    (*self)->finishBackgroundWrite(state, *taken, written);
                }
            });
        return true;
    }
    auto written = files::writeFileAtomically(path, snapshot(state)(), kPrivateFile);
    if (!written) {
        return failWrite(state, writeFailureReason(written.error()));
    }
    state.unsaved = false;
    state.failure.reset();
    state.written = state.asked;
    return true;
}

void ReminderStore::finishBackgroundWrite(FileState& state, uint64_t written, const Result<void>& outcome)
{
    if (outcome) {
        state.unsaved = false;
        state.failure.reset();
        state.written = std::max(state.written, written);
        const bool unsaved = m_remindersFile.unsaved || m_settingsFile.unsaved || m_fingerprintsFile.unsaved;
        if (!unsaved && m_saveFailure) {
            m_saveFailure.reset();
            notify(Change::saveFailure);
        }
        return;
    }
    failWrite(state,
              outcome.error().kind == Error::Kind::invalidArgument ? outcome.error().message
                                                                   : writeFailureReason(outcome.error()));
    notify(Change::saveFailure);
    showToast("保存失败：无法写入 " + pathOf(state).filename().string() + "（" + m_saveFailure->reason + "）",
              ToastKind::failure);
}

bool ReminderStore::save(FileState& state)
{
    ++state.asked;
    if (&state == &m_remindersFile && !m_remindersLoaded) {
        // Written once the file has been read, with what it holds: never a list without it.
        m_saveWaitsForLoad = true;
        return true;
    }
    const bool ok = writeDataFile(state);
    finishSave(state, ok);
    return ok;
}

bool ReminderStore::recordNotificationCheck(Instant at, std::vector<Uuid> shownAtQuit)
{
    m_lastNotificationCheck = at;
    if (shownAtQuit.size() > kMostShownAtQuit) {
        shownAtQuit.resize(kMostShownAtQuit); // the file stays small enough to read
    }
    m_notificationsShownAtQuit = std::move(shownAtQuit);
    return save(m_appStateFile);
}

bool ReminderStore::markLoginStartOffered()
{
    m_loginStartOffered = true;
    return save(m_appStateFile);
}

bool ReminderStore::writeUnsaved(const FileState* except)
{
    bool unsaved = false;
    for (FileState* state : fileStates()) {
        if (state != except && state->unsaved) {
            writeDataFile(*state);
        }
        unsaved = unsaved || state->unsaved;
    }
    if (!unsaved && m_saveFailure) {
        m_saveFailure.reset();
        notify(Change::saveFailure);
    }
    return !unsaved;
}

void ReminderStore::finishSave(FileState& written, bool ok)
{
    const std::optional<SaveFailure> failure = ok ? std::nullopt : m_saveFailure;
    // Files left unsaved by earlier failures go again with every save.
    writeUnsaved(&written);
    if (failure) {
        notify(Change::saveFailure);
        showToast("保存失败：无法写入 " + failure->file.filename().string() + "（" + failure->reason + "）",
                  ToastKind::failure);
    }
}

bool ReminderStore::saveReminders()
{
    if (!m_remindersToldSinceSave) {
        // Changed without a word, perhaps: what follows the reminders reads them afresh.
        followRemindersChange(RemindersChange{});
    }
    m_remindersToldSinceSave = false;
    return save(m_remindersFile);
}

bool ReminderStore::saveSettings()
{
    const bool ok = save(m_settingsFile);
    syncApiKey();
    // Only these two decide what is scheduled: any other setting (a keystroke in the base URL)
    // leaves the notifications as they are.
    if (m_remindersLoaded &&
        m_notificationsScheduledWith != std::pair(m_settings.defaultReminderHour, m_settings.notificationsEnabled)) {
        rescheduleNotifications();
    }
    return ok;
}

bool ReminderStore::saveImportedFingerprints()
{
    return save(m_fingerprintsFile);
}

bool ReminderStore::flushUnsaved()
{
    if (!m_remindersLoaded && m_saveWaitsForLoad) {
        // Quitting while the reminders are read: read them here, so that what was added is kept.
        finishLoading(readReminders(m_remindersPath));
    }
    if (!m_writer) {
        return writeUnsaved(nullptr);
    }
    // What is queued goes first; what failed is written once more, and waited for too.
    m_writer->flush();
    writeUnsaved(nullptr);
    m_writer->flush();
    return !(m_remindersFile.unsaved || m_settingsFile.unsaved || m_fingerprintsFile.unsaved);
}

ReminderStore::SaveMarks ReminderStore::saveMarks() const
{
    SaveMarks marks;
    const auto states = fileStates();
    for (std::size_t i = 0; i < states.size(); ++i) {
        marks.asked[i] = states[i]->asked;
    }
    return marks;
}

std::optional<ReminderStore::SaveFailure> ReminderStore::unsavedSince(const SaveMarks& before,
                                                                      const SaveMarks& after) const
{
    const auto states = fileStates();
    for (std::size_t i = 0; i < states.size(); ++i) {
        const FileState& state = *states[i];
        if (after.asked[i] > before.asked[i] && state.written < after.asked[i]) {
            return state.failure ? *state.failure : SaveFailure{pathOf(state), "写入没有完成"};
        }
    }
    return std::nullopt;
}

ReminderStore::Checkpoint ReminderStore::checkpoint() const
{
    return Checkpoint{m_reminders, m_importedFingerprints};
}

void ReminderStore::revert(const Checkpoint& before, const Checkpoint& after)
{
    std::unordered_map<Uuid, std::size_t> was;
    for (std::size_t i = 0; i < before.reminders.size(); ++i) {
        was.emplace(before.reminders[i].id, i);
    }
    std::unordered_map<Uuid, const ReminderItem*> became;
    for (const auto& r : after.reminders) {
        became.emplace(r.id, &r);
    }
    bool reverted = false;
    std::vector<ReminderItem> kept;
    kept.reserve(m_reminders.size());
    std::unordered_set<Uuid> present;
    for (const auto& r : m_reminders) {
        const auto then = was.find(r.id);
        const auto changed = became.find(r.id);
        if (then == was.end() && changed != became.end()) {
            reverted = true; // added by the change
            continue;
        }
        if (then != was.end() && changed != became.end() && *changed->second == r &&
            !(before.reminders[then->second] == r)) {
            kept.push_back(before.reminders[then->second]); // changed by it, and not since
            reverted = true;
        } else {
            kept.push_back(r);
        }
        present.insert(r.id);
    }
    // Those the change deleted go back at their places, in one pass.
    std::vector<ReminderItem> items;
    items.reserve(kept.size() + before.reminders.size());
    std::size_t next = 0;
    for (std::size_t i = 0; i < before.reminders.size(); ++i) {
        const ReminderItem& r = before.reminders[i];
        if (became.contains(r.id) || present.contains(r.id)) {
            continue;
        }
        while (items.size() < i && next < kept.size()) {
            items.push_back(std::move(kept[next++]));
        }
        items.push_back(r);
        reverted = true;
    }
    while (next < kept.size()) {
        items.push_back(std::move(kept[next++]));
    }

    bool fingerprintsReverted = false;
    for (const auto& f : after.importedFingerprints) {
        if (!before.importedFingerprints.contains(f)) {
            fingerprintsReverted = m_importedFingerprints.erase(f) > 0 || fingerprintsReverted;
        }
    }
    for (const auto& f : before.importedFingerprints) {
        if (!after.importedFingerprints.contains(f)) {
            fingerprintsReverted = m_importedFingerprints.insert(f).second || fingerprintsReverted;
        }
    }

    if (reverted) {
        m_reminders = std::move(items);
        notify(Change::reminders);
        if (m_selectedReminderId && !std::any_of(m_reminders.begin(), m_reminders.end(), [this](const auto& r) {
                return r.id == *m_selectedReminderId;
            })) {
            m_selectedReminderId.reset();
            notify(Change::selectedReminderId);
        }
        m_notifier->rescheduleAll(m_reminders, m_settings.defaultReminderHour, m_settings.notificationsEnabled);
        saveReminders();
    }
    if (fingerprintsReverted) {
        saveImportedFingerprints();
    }
}

void ReminderStore::applyApiKey(const Result<std::optional<std::string>>& read)
{
    if (m_apiKeyKnown) {
        return;
    }
    m_apiKeyKnown = true;
    if (read) {
        m_settings.apiKey = read->value_or(std::string());
        m_storedApiKey = m_settings.apiKey;
    }
    notify(Change::settings);
}

bool ReminderStore::isAIConfigured() const
{
    if (m_apiKeyKnown || !m_settings.apiKey.empty()) {
        return m_settings.isAIConfigured();
    }
    AppSettings withKey = m_settings;
    withKey.apiKey = "(not read yet)";
    return withKey.isAIConfigured();
}

void ReminderStore::syncApiKey()
{
    const std::string& key = m_settings.apiKey;
    if (!m_apiKeyKnown) {
        // Not read yet: an empty key says nothing about the kept one; a key typed meanwhile is
        // written, and is the key from now on.
        if (key.empty()) {
            return;
        }
        m_apiKeyKnown = true;
    }
    if (m_storedApiKey && *m_storedApiKey == key) {
        return;
    }
    const bool ok =
        key.empty() ? m_credentials->removeApiKey().has_value() : m_credentials->writeApiKey(key).has_value();
    if (ok) {
        m_storedApiKey = key;
    } else {
        m_storedApiKey.reset();
    }
}

// ---- observable state -----------------------------------------------------------------------

ReminderStore::SubscriptionId ReminderStore::subscribe(Observer observer)
{
    const SubscriptionId id = m_nextSubscription++;
    m_observers.emplace_back(id, std::move(observer));
    return id;
}

void ReminderStore::unsubscribe(SubscriptionId id)
{
    std::erase_if(m_observers, [id](const auto& entry) { return entry.first == id; });
}

void ReminderStore::notifyReminders(RemindersChange change)
{
    change.whole = false;
    m_describedChange = std::move(change);
    notify(Change::reminders);
}

void ReminderStore::followRemindersChange(const RemindersChange& change)
{
    if (m_writerImage && !std::exchange(m_writerImageHoldsList, false)) {
        m_writerImage->note(change, m_reminders);
    }
    if (change.whole || !change.removed.empty()) {
        m_placesValid = false;
    } else if (m_placesValid) {
        for (std::size_t i = change.added; i-- > 0;) {
            m_placesFromBack.insert_or_assign(m_reminders[i].id, m_reminders.size() - 1 - i);
        }
    }
    if (!m_counts) {
        return;
    }
    if (change.whole) {
        m_counts.reset();
        return;
    }
    const Today today(m_counts->dayStart, m_counts->dayEnd);
    const auto tally = [&](const ReminderItem& r, int sign) {
        for (const SmartFilter f : EnumCases<SmartFilter>::all) {
            if (belongs(r, f, today)) {
                m_counts->counts[std::size_t(f)] += sign;
            }
        }
    };
    for (const auto& [place, before] : change.removed) {
        tally(before, -1);
    }
    for (std::size_t i = 0; i < change.added; ++i) {
        tally(m_reminders[i], 1);
    }
    for (const auto& [place, before] : change.changed) {
        tally(before, -1);
        tally(m_reminders[place], 1);
    }
}

void ReminderStore::notify(Change change)
{
    if (change == Change::reminders) {
        m_remindersChange = m_describedChange ? std::move(*m_describedChange) : RemindersChange{};
        m_describedChange.reset();
        m_remindersToldSinceSave = true;
        followRemindersChange(m_remindersChange);
    }
    // A copy: an observer may subscribe or unsubscribe while being told.
    const auto observers = m_observers;
    for (const auto& [id, observer] : observers) {
        observer(change);
    }
    if (change == Change::reminders) {
        m_remindersChange = RemindersChange{};
    }
}

void ReminderStore::setReminders(std::vector<ReminderItem> reminders)
{
    m_reminders = std::move(reminders);
    notify(Change::reminders);
}

void ReminderStore::setSettings(AppSettings settings)
{
    m_settings = std::move(settings);
    notify(Change::settings);
}

void ReminderStore::setSelectedFilter(SmartFilter filter)
{
    m_selectedFilter = filter;
    notify(Change::selectedFilter);
}

void ReminderStore::setSelectedReminderId(std::optional<Uuid> id)
{
    m_selectedReminderId = id;
    notify(Change::selectedReminderId);
}

void ReminderStore::setSearchText(std::string text)
{
    m_searchText = std::move(text);
    notify(Change::searchText);
}

const ReminderItem* ReminderStore::selectedReminder() const
{
    return m_selectedReminderId ? reminder(*m_selectedReminderId) : nullptr;
}

std::optional<std::size_t> ReminderStore::placeOf(const Uuid& id) const
{
    const auto lookUp = [&]() -> std::optional<std::size_t> {
        const auto it = m_placesFromBack.find(id);
        if (it == m_placesFromBack.end() || it->second >= m_reminders.size()) {
            return std::nullopt;
        }
        return m_reminders.size() - 1 - it->second;
    };
    if (m_placesValid) {
        const auto place = lookUp();
        if (place && m_reminders[*place].id == id) {
            return place;
        }
        if (!place && m_placesFromBack.size() == m_reminders.size()) {
            return std::nullopt;
        }
    }
    // Changed without a word (or ids shared): the places are taken afresh.
    m_placesFromBack.clear();
    m_placesFromBack.reserve(m_reminders.size());
    for (std::size_t i = m_reminders.size(); i-- > 0;) {
        m_placesFromBack.insert_or_assign(m_reminders[i].id, m_reminders.size() - 1 - i);
    }
    m_placesValid = true;
    const auto place = lookUp();
    return place && m_reminders[*place].id == id ? place : std::nullopt;
}

const ReminderItem* ReminderStore::reminder(const Uuid& id) const
{
    const auto place = placeOf(id);
    return place ? &m_reminders[*place] : nullptr;
}

// ---- toast ----------------------------------------------------------------------------------

void ReminderStore::showToast(std::string message, ToastKind kind)
{
    postToast(std::move(message), kind, kToastDuration, std::nullopt);
}

void ReminderStore::offerUndo(std::string message, Removal removal)
{
    if (m_remindersFile.unsaved) {
        return;
    }
    if (removal.entries.empty()) {
        showToast(std::move(message));
        return;
    }
    postToast(std::move(message), ToastKind::success, kUndoDuration, std::move(removal));
}

bool ReminderStore::undoRemoval()
{
    if (!m_undo) {
        return false;
    }
    const Removal removal = std::move(*m_undo);
    m_undo.reset();
    if (m_toastTask && m_timers) {
        m_timers->cancel(*m_toastTask);
    }
    m_toastTask.reset();
    m_statusToast.reset();
    notify(Change::statusToast);
    restoreReminders(removal); // a failed save says so in a new toast
    return true;
}

void ReminderStore::postToast(std::string message,
                              ToastKind kind,
                              std::chrono::nanoseconds duration,
                              std::optional<Removal> undo)
{
    if (m_toastTask && m_timers) {
        m_timers->cancel(*m_toastTask);
    }
    m_toastTask.reset();
    m_undo = std::move(undo);
    m_statusToast = std::move(message);
    m_statusToastKind = kind;
    notify(Change::statusToast);
    if (!m_timers) {
        return;
    }
    // Each task knows its own id, so a late run of a replaced task can never clear a newer toast.
    auto taskId = std::make_shared<TimerScheduler::TaskId>(0);
    std::weak_ptr<ReminderStore*> weak = m_self;
    *taskId = m_timers->postAfter(duration, [weak, taskId] {
        const auto self = weak.lock();
        if (!self) {
            return;
        }
        ReminderStore& store = **self;
        if (store.m_toastTask != *taskId) {
            return;
        }
        store.m_toastTask.reset();
        store.m_undo.reset();
        store.m_statusToast.reset();
        store.notify(Change::statusToast);
    });
    m_toastTask = *taskId;
}

} // namespace tavrix
