#include "core/store/ReminderStore.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <system_error>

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

// New data files are private: they hold the user's reminders (and, until it moves, perhaps a key).
constexpr files::WriteOptions kPrivateFile{0600, false};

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

} // namespace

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

ReminderStore::ReminderStore(std::optional<std::filesystem::path> directory, Services services)
    : m_clock(services.clock ? services.clock : &SystemClock::shared())
    , m_timers(services.timers)
    , m_credentials(services.credentials)
    , m_notifier(services.notifier)
    , m_calendar(std::move(services.calendar))
    , m_writer(services.writer)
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

    load();
    installNotificationWiring();
}

void ReminderStore::installNotificationWiring()
{
    m_notifier->configure();
    // The handlers hold the store weakly: once it is gone they do nothing.
    std::weak_ptr<ReminderStore*> weak = m_self;
    m_notifier->setHandlers(
        [weak](const Uuid& id) {
            if (const auto self = weak.lock()) {
                (*self)->toggleComplete(id);
            }
        },
        [weak](const Uuid& id, double seconds) {
            if (const auto self = weak.lock()) {
                (*self)->snooze(id, seconds);
            }
        });
    rescheduleNotifications();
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
    loadReminders();
    loadSettings();
    loadFingerprints();
    loadAppState();
}

void ReminderStore::loadReminders()
{
    auto bytes = files::readWholeFile(m_remindersPath, kMaxFileBytes);
    if (!bytes) {
        m_remindersFile.needsPreserving = bytes.error().kind != files::ReadError::Kind::missing;
        if (m_remindersFile.needsPreserving) {
            noteUnreadable(m_remindersPath);
        }
        return;
    }
    auto decoded = decodeReminders(*bytes);
    if (!decoded) {
        m_remindersFile.needsPreserving = true;
        noteUnreadable(m_remindersPath);
        return;
    }
    m_reminders = std::move(*decoded);
}

void ReminderStore::loadSettings()
{
    auto readStoredKey = [this] {
        if (auto key = m_credentials->readApiKey()) {
            m_settings.apiKey = key->value_or(std::string());
            m_storedApiKey = m_settings.apiKey;
        }
    };

    auto bytes = files::readWholeFile(m_settingsPath, kMaxFileBytes);
    if (!bytes) {
        m_settingsFile.needsPreserving = bytes.error().kind != files::ReadError::Kind::missing;
        if (m_settingsFile.needsPreserving) {
            noteUnreadable(m_settingsPath);
        }
        readStoredKey();
        return;
    }
    auto decoded = decodeSettings(*bytes);
    if (!decoded) {
        m_settingsFile.needsPreserving = true;
        noteUnreadable(m_settingsPath);
        readStoredKey();
        return;
    }
    m_settings = std::move(decoded->settings);

    if (decoded->apiKey && !decoded->apiKey->empty()) {
        // A key left in clear in settings.json moves to the credential store, and the file is
        // rewritten without it. If the credential store refuses it, the file keeps the key:
        // dropping it there would lose the key at the next start.
        m_settings.apiKey = *decoded->apiKey;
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
    auto bytes = files::readWholeFile(m_appStatePath, 64 * 1024);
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
        m_fingerprintsFile.needsPreserving = bytes.error().kind != files::ReadError::Kind::missing;
        if (m_fingerprintsFile.needsPreserving) {
            noteUnreadable(m_fingerprintsPath);
        }
        return;
    }
    auto decoded = decodeFingerprints(*bytes);
    if (!decoded) {
        m_fingerprintsFile.needsPreserving = true;
        noteUnreadable(m_fingerprintsPath);
        return;
    }
    m_importedFingerprints = std::move(*decoded);
}

// ---- saving ---------------------------------------------------------------------------------

void ReminderStore::noteUnreadable(const std::filesystem::path& path)
{
    m_unreadableFiles.push_back(UnreadableFile{path, std::nullopt});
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
        state.unsaved = true;
        m_saveFailure = SaveFailure{path, "无法先另存无法读取的原文件（" + writeFailureReason(kept.error()) + "）"};
        return false;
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

bool ReminderStore::writeDataFile(const std::filesystem::path& path, FileState& state)
{
    if (!preserveUnreadable(path, state)) {
        return false;
    }
    if (m_writer) {
        // The state is taken when the writer asks for it (saves in a row take one copy), the bytes
        // are made and written on the writer's thread, and the outcome comes back here.
        std::weak_ptr<ReminderStore*> weak = m_self;
        m_writer->submit(
            path.string(),
            [weak, path, &state]() -> DataFileWriter::Work {
                const auto self = weak.lock();
                if (!self) {
                    return [] { return Result<void>{}; };
                }
                auto produce = (*self)->snapshot(state);
                return [path, produce = std::move(produce)] {
                    return files::writeFileAtomically(path, produce(), kPrivateFile);
                };
            },
            [weak, path, &state](const Result<void>& written) {
                if (const auto self = weak.lock()) {
                    (*self)->finishBackgroundWrite(path, state, written);
                }
            });
        return true;
    }
    auto written = files::writeFileAtomically(path, snapshot(state)(), kPrivateFile);
    if (!written) {
        state.unsaved = true;
        m_saveFailure = SaveFailure{path, writeFailureReason(written.error())};
        return false;
    }
    state.unsaved = false;
    return true;
}

void ReminderStore::finishBackgroundWrite(const std::filesystem::path& path,
                                          FileState& state,
                                          const Result<void>& written)
{
    if (written) {
        state.unsaved = false;
        const bool unsaved = m_remindersFile.unsaved || m_settingsFile.unsaved || m_fingerprintsFile.unsaved;
        if (!unsaved && m_saveFailure) {
            m_saveFailure.reset();
            notify(Change::saveFailure);
        }
        return;
    }
    state.unsaved = true;
    m_saveFailure = SaveFailure{path, writeFailureReason(written.error())};
    notify(Change::saveFailure);
    showToast("保存失败：无法写入 " + path.filename().string() + "（" + m_saveFailure->reason + "）");
}

bool ReminderStore::writeReminders()
{
    return writeDataFile(m_remindersPath, m_remindersFile);
}

bool ReminderStore::writeSettings()
{
    return writeDataFile(m_settingsPath, m_settingsFile);
}

bool ReminderStore::writeFingerprints()
{
    return writeDataFile(m_fingerprintsPath, m_fingerprintsFile);
}

bool ReminderStore::writeAppState()
{
    return writeDataFile(m_appStatePath, m_appStateFile);
}

bool ReminderStore::recordNotificationCheck(Instant at, std::vector<Uuid> shownAtQuit)
{
    m_lastNotificationCheck = at;
    if (shownAtQuit.size() > kMostShownAtQuit) {
        shownAtQuit.resize(kMostShownAtQuit); // the file stays small enough to read
    }
    m_notificationsShownAtQuit = std::move(shownAtQuit);
    const bool ok = writeAppState();
    finishSave(m_appStateFile, ok);
    return ok;
}

bool ReminderStore::markLoginStartOffered()
{
    m_loginStartOffered = true;
    const bool ok = writeAppState();
    finishSave(m_appStateFile, ok);
    return ok;
}

bool ReminderStore::writeUnsaved(const FileState* except)
{
    if (&m_remindersFile != except && m_remindersFile.unsaved) {
        writeReminders();
    }
    if (&m_settingsFile != except && m_settingsFile.unsaved) {
        writeSettings();
    }
    if (&m_fingerprintsFile != except && m_fingerprintsFile.unsaved) {
        writeFingerprints();
    }
    if (&m_appStateFile != except && m_appStateFile.unsaved) {
        writeAppState();
    }
    const bool unsaved =
        m_remindersFile.unsaved || m_settingsFile.unsaved || m_fingerprintsFile.unsaved || m_appStateFile.unsaved;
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
        showToast("保存失败：无法写入 " + failure->file.filename().string() + "（" + failure->reason + "）");
    }
}

bool ReminderStore::saveReminders()
{
    const bool ok = writeReminders();
    finishSave(m_remindersFile, ok);
    return ok;
}

bool ReminderStore::saveSettings()
{
    const bool ok = writeSettings();
    finishSave(m_settingsFile, ok);
    syncApiKey();
    // Only these two decide what is scheduled: any other setting (a keystroke in the base URL)
    // leaves the notifications as they are.
    if (m_notificationsScheduledWith != std::pair(m_settings.defaultReminderHour, m_settings.notificationsEnabled)) {
        rescheduleNotifications();
    }
    return ok;
}

bool ReminderStore::saveImportedFingerprints()
{
    const bool ok = writeFingerprints();
    finishSave(m_fingerprintsFile, ok);
    return ok;
}

bool ReminderStore::flushUnsaved()
{
    if (!m_writer) {
        return writeUnsaved(nullptr);
    }
    // What is queued goes first; what failed is written once more, and waited for too.
    m_writer->flush();
    writeUnsaved(nullptr);
    m_writer->flush();
    return !(m_remindersFile.unsaved || m_settingsFile.unsaved || m_fingerprintsFile.unsaved);
}

void ReminderStore::syncApiKey()
{
    const std::string& key = m_settings.apiKey;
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

void ReminderStore::notify(Change change)
{
    // A copy: an observer may subscribe or unsubscribe while being told.
    const auto observers = m_observers;
    for (const auto& [id, observer] : observers) {
        observer(change);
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
    if (!m_selectedReminderId) {
        return nullptr;
    }
    const auto it = std::find_if(m_reminders.begin(), m_reminders.end(), [this](const ReminderItem& r) {
        return r.id == *m_selectedReminderId;
    });
    return it == m_reminders.end() ? nullptr : &*it;
}

// ---- toast ----------------------------------------------------------------------------------

void ReminderStore::showToast(std::string message)
{
    if (m_toastTask && m_timers) {
        m_timers->cancel(*m_toastTask);
    }
    m_toastTask.reset();
    m_statusToast = std::move(message);
    notify(Change::statusToast);
    if (!m_timers) {
        return;
    }
    // Each task knows its own id, so a late run of a replaced task can never clear a newer toast.
    auto taskId = std::make_shared<TimerScheduler::TaskId>(0);
    std::weak_ptr<ReminderStore*> weak = m_self;
    *taskId = m_timers->postAfter(kToastDuration, [weak, taskId] {
        const auto self = weak.lock();
        if (!self) {
            return;
        }
        ReminderStore& store = **self;
        if (store.m_toastTask != *taskId) {
            return;
        }
        store.m_toastTask.reset();
        store.m_statusToast.reset();
        store.notify(Change::statusToast);
    });
    m_toastTask = *taskId;
}

} // namespace tavrix
