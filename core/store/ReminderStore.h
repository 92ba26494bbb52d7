#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "core/Result.h"
#include "core/model/AppSettings.h"
#include "core/model/DraftReminder.h"
#include "core/model/ReminderItem.h"
#include "core/model/SmartFilter.h"
#include "core/store/TimerScheduler.h"
#include "core/time/Calendar.h"
#include "core/time/Clock.h"

namespace tavrix {

class CredentialStore;
class DataFileWriter;
class ReminderNotifier;

// Collaborators of the store; each may be left null: the system clock, no toast expiry, an
// in-memory credential store, no notifications, the user's current calendar, writes on the caller's
// thread.
struct ReminderStoreServices
{
    const Clock* clock = nullptr;
    TimerScheduler* timers = nullptr;
    CredentialStore* credentials = nullptr;
    ReminderNotifier* notifier = nullptr;
    std::function<Calendar()> calendar;
    // With a writer, a save hands the file's new state to it and returns at once; a failure of the
    // write is then reported when it comes back (saveFailure(), the toast).
    DataFileWriter* writer = nullptr;
};

// The one long-lived owner of all user data: the reminders, the settings, the fingerprints of
// imported items, the main window's list state and the status toast. Every change to the files
// goes through it. Main thread only.
class ReminderStore
{
  public:
    using Services = ReminderStoreServices;

    enum class Change
    {
        reminders,
        settings,
        selectedFilter,
        selectedReminderId,
        searchText,
        statusToast,
        saveFailure,
    };

    // A write of a data file that did not reach the disk; the change stays in memory and is
    // written again with the next save (and by flushUnsaved()).
    struct SaveFailure
    {
        std::filesystem::path file;
        std::string reason; // in Chinese, for the user
    };

    // A data file that existed at start but could not be read or decoded: its part of the
    // state starts empty, and its bytes are kept as `keptAs` before the first save replaces it.
    struct UnreadableFile
    {
        std::filesystem::path file;
        std::optional<std::filesystem::path> keptAs;
    };

    // The files of a data directory (the credentials file is the platform's fallback key file).
    static constexpr std::array<const char*, 5> kDataFileNames{
        "reminders.json", "settings.json", "imported_fingerprints.json", "credentials", "app-state.json"};
    using Observer = std::function<void(Change)>;
    using SubscriptionId = uint64_t;

    static constexpr auto kToastDuration = std::chrono::seconds(3);
    static constexpr std::size_t kMaxFileBytes = std::size_t{512} << 20;

    // Loads the three files of `directory` (default: defaultDataDirectory()). Never fails.
    explicit ReminderStore(std::optional<std::filesystem::path> directory = std::nullopt, Services services = {});
    ~ReminderStore();
    ReminderStore(const ReminderStore&) = delete;
    ReminderStore& operator=(const ReminderStore&) = delete;

    // $XDG_DATA_HOME/Tavrix, by default ~/.local/share/Tavrix (~/Library/Application Support/Tavrix
    // on macOS).
    static std::filesystem::path defaultDataDirectory();

    SubscriptionId subscribe(Observer observer);
    void unsubscribe(SubscriptionId id);

    // Observable state: each assignment notifies the observers and does nothing else.
    const std::vector<ReminderItem>& reminders() const
    {
        return m_reminders;
    }
    void setReminders(std::vector<ReminderItem> reminders);
    const AppSettings& settings() const
    {
        return m_settings;
    }
    void setSettings(AppSettings settings);
    SmartFilter selectedFilter() const
    {
        return m_selectedFilter;
    }
    void setSelectedFilter(SmartFilter filter);
    const std::optional<Uuid>& selectedReminderId() const
    {
        return m_selectedReminderId;
    }
    void setSelectedReminderId(std::optional<Uuid> id);
    const std::string& searchText() const
    {
        return m_searchText;
    }
    void setSearchText(std::string text);
    const std::optional<std::string>& statusToast() const
    {
        return m_statusToast;
    }

    // The first reminder with the selected id, if any.
    const ReminderItem* selectedReminder() const;

    const std::set<std::string>& importedFingerprints() const
    {
        return m_importedFingerprints;
    }

    const std::filesystem::path& dataDirectory() const
    {
        return m_dataDirectory;
    }
    const std::filesystem::path& remindersPath() const
    {
        return m_remindersPath;
    }
    const std::filesystem::path& settingsPath() const
    {
        return m_settingsPath;
    }
    const std::filesystem::path& importedFingerprintsPath() const
    {
        return m_fingerprintsPath;
    }

    // The app's own bookkeeping, in app-state.json (a file that does not read counts as empty):
    // when it last made sure that every notification due until then was shown (at start, at
    // wake, after delivering, at quit; nothing before a first check), so that a reminder that
    // fell due while the app was not running is shown once at the next start and never twice;
    // the reminders whose notifications were still on screen when the app quit and withdrew
    // them, to be shown again at the next start while they are due (at most kMostShownAtQuit);
    // and whether the first start has turned on the start at login (once, so that turning it off
    // stays off).
    const std::optional<Instant>& lastNotificationCheck() const
    {
        return m_lastNotificationCheck;
    }
    const std::vector<Uuid>& notificationsShownAtQuit() const
    {
        return m_notificationsShownAtQuit;
    }
    static constexpr std::size_t kMostShownAtQuit = 1000;
    bool recordNotificationCheck(Instant at, std::vector<Uuid> shownAtQuit = {});
    bool loginStartOffered() const
    {
        return m_loginStartOffered;
    }
    bool markLoginStartOffered();

    // Each save returns whether the file reached the disk. On failure the state in memory stays
    // authoritative, saveFailure() says what failed, a toast 「保存失败：…」 says it to the user,
    // and every later save writes the unsaved files again; a later success clears it.
    bool saveReminders();
    // Writes settings.json without the API key, keeps the key in the credential store, then
    // reschedules all notifications (also when the write failed) when the default hour or the
    // notification switch is not the one they were scheduled with.
    bool saveSettings();
    bool saveImportedFingerprints();
    // Writes every file whose last write failed (at quit); true when nothing is left unsaved.
    bool flushUnsaved();
    const std::optional<SaveFailure>& saveFailure() const
    {
        return m_saveFailure;
    }
    const std::vector<UnreadableFile>& unreadableFiles() const
    {
        return m_unreadableFiles;
    }

    // Shows `message` for three seconds; a later toast replaces it and gets its own three seconds.
    void showToast(std::string message);

    // ---- operations -------------------------------------------------------------------------
    // Each one that changes reminders saves reminders.json before it returns and keeps the
    // notifications in step; unknown ids are ignored.

    // Stores the item with its title trimmed, at the front, and selects it. An empty title
    // stores nothing. Returns the item as stored.
    ReminderItem add(ReminderItem item);
    // Replaces the first reminder with the item's id, exactly as passed.
    void update(const ReminderItem& item);
    void deleteReminder(const Uuid& id);
    // Completing a repeating, dated reminder puts its next occurrence at the front.
    void toggleComplete(const Uuid& id);
    // Moves the due time `seconds` on from the later of the due time and now, and reopens.
    void snooze(const Uuid& id, double seconds);
    void clearCompleted();
    // Parses one line of natural language and adds it.
    std::optional<ReminderItem> addQuickInput(std::string_view text);
    // Adds the selected drafts (each at the front); returns how many were added.
    int addDrafts(const std::vector<DraftReminder>& drafts, bool deduplicateAgainstExisting);

    // The reminders of the selected smart list matching the search, in the list's order.
    std::vector<ReminderItem> filteredReminders() const;
    // The same without copies: valid until the next change of the reminders (a view that keeps
    // them must refresh when the store notifies, before it paints again).
    std::vector<const ReminderItem*> filteredReminderPointers() const;
    // Any smart list and search, leaving the selected ones as they are.
    std::vector<const ReminderItem*> filteredReminderPointers(SmartFilter filter, std::string_view search) const;
    int count(SmartFilter filter) const;
    std::vector<ReminderItem> activeRemindersForMenuBar() const;
    int urgentMenuBarCount() const;

    // A conversation the user can link for re-syncing: its id, title, the display name of its
    // application and its file.
    struct ChatLink
    {
        std::string id;
        std::string title;
        std::string appName;
        std::string filePath;
    };
    bool isWatched(std::string_view chatId) const;
    void toggleWatchChat(const ChatLink& chat);
    void markChatSynced(std::string_view chatId);

    Instant now() const
    {
        return m_clock->now();
    }
    Calendar calendar() const
    {
        return m_calendar ? m_calendar() : Calendar::current();
    }

  private:
    // A file that existed at start but did not decode; its bytes are kept aside before the
    // first save would replace them.
    struct FileState
    {
        bool needsPreserving = false;
        bool unsaved = false; // the last write failed
    };

    void load();
    void loadReminders();
    void loadSettings();
    void loadFingerprints();
    void loadAppState();
    bool preserveUnreadable(const std::filesystem::path& path, FileState& state);
    // The bytes of the file that `state` belongs to, made from a copy of its state taken now.
    std::function<std::string()> snapshot(const FileState& state) const;
    bool writeDataFile(const std::filesystem::path& path, FileState& state);
    void finishBackgroundWrite(const std::filesystem::path& path, FileState& state, const Result<void>& written);
    bool writeReminders();
    bool writeSettings();
    bool writeFingerprints();
    bool writeAppState();
    // After a write of `written`: the other files still unsaved go again, saveFailure() is
    // worked out afresh, and a failure of this write is told in the toast.
    void finishSave(FileState& written, bool ok);
    // Writes the files whose last write failed, but `except`; clears saveFailure() when none is
    // left unsaved, and says whether none is.
    bool writeUnsaved(const FileState* except);
    void noteUnreadable(const std::filesystem::path& path);
    void syncApiKey();
    void notify(Change change);
    void installNotificationWiring();
    void rescheduleNotifications();
    // The current day as a range of instants, worked out once per list.
    struct Today
    {
        Today(const Calendar& cal, Instant t);
        Instant now;
        Instant start;
        Instant end;
    };
    bool belongs(const ReminderItem& item, SmartFilter filter, const Today& today) const;
    ReminderItem* find(const Uuid& id);

    std::vector<ReminderItem> m_reminders;
    AppSettings m_settings;
    SmartFilter m_selectedFilter = SmartFilter::all;
    std::optional<Uuid> m_selectedReminderId;
    std::string m_searchText;
    std::optional<std::string> m_statusToast;
    std::set<std::string> m_importedFingerprints;

    std::filesystem::path m_dataDirectory;
    std::filesystem::path m_remindersPath;
    std::filesystem::path m_settingsPath;
    std::filesystem::path m_fingerprintsPath;
    std::filesystem::path m_appStatePath;
    FileState m_remindersFile;
    FileState m_settingsFile;
    FileState m_fingerprintsFile;
    FileState m_appStateFile;
    std::optional<Instant> m_lastNotificationCheck;
    std::vector<Uuid> m_notificationsShownAtQuit;
    bool m_loginStartOffered = false;
    std::optional<SaveFailure> m_saveFailure;
    std::vector<UnreadableFile> m_unreadableFiles;

    const Clock* m_clock;
    TimerScheduler* m_timers;
    CredentialStore* m_credentials;
    ReminderNotifier* m_notifier;
    std::function<Calendar()> m_calendar;
    DataFileWriter* m_writer;
    std::unique_ptr<CredentialStore> m_ownedCredentials;
    std::unique_ptr<ReminderNotifier> m_ownedNotifier;

    // The default hour and switch the notifications were last scheduled with.
    std::optional<std::pair<int, bool>> m_notificationsScheduledWith;

    // What the credential entry is known to hold ("" = no entry), to skip needless writes.
    std::optional<std::string> m_storedApiKey;

    std::optional<TimerScheduler::TaskId> m_toastTask;
    std::vector<std::pair<SubscriptionId, Observer>> m_observers;
    SubscriptionId m_nextSubscription = 1;
    // Handed weakly to delayed tasks and callbacks so they do nothing once the store is gone.
    std::shared_ptr<ReminderStore*> m_self;
};

} // namespace tavrix
