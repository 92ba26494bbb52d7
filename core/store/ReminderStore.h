#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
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
    // The API key is not read from `credentials` at construction but handed over later
    // (applyApiKey) by whoever reads it when a model engine needs it: a keyring may be started on
    // demand or ask to be unlocked, which must not hold up a start that needs no key.
    bool apiKeyOnDemand = false;
    // reminders.json is not read at construction: whoever made the store reads it
    // (ReminderStore::readReminders, on any thread) and hands it over with finishLoading, so that a
    // window can show before a long list is read. Until then reminders() holds only what was added
    // meanwhile, a save of the reminders waits for the load (and then writes them together with
    // the loaded ones), the notifications wait, and whenRemindersLoaded queues.
    bool loadRemindersLater = false;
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
    // A file the user may not read (`denied`) is no damage: it is never set aside nor replaced,
    // and every save of it fails.
    struct UnreadableFile
    {
        std::filesystem::path file;
        std::optional<std::filesystem::path> keptAs;
        bool denied = false;
    };

    // How many saves each data file has been asked for so far (reminders, settings, imported
    // fingerprints, app state): taken before and after a change, it names the saves that change
    // asked for (see unsavedSince).
    struct SaveMarks
    {
        std::array<uint64_t, 4> asked{};
    };

    // The reminders and imported fingerprints at one moment, to take a change back (revert).
    struct Checkpoint
    {
        std::vector<ReminderItem> reminders;
        std::set<std::string> importedFingerprints;
    };

    // The files of a data directory (the credentials files are the platform's fallback key and
    // sync password files; the sync- files belong to core/sync).
    static constexpr std::array<const char*, 9> kDataFileNames{"reminders.json",
                                                               "settings.json",
                                                               "imported_fingerprints.json",
                                                               "credentials",
                                                               "app-state.json",
                                                               "credentials-caldav-password",
                                                               "sync-account.json",
                                                               "sync-state.json",
                                                               "sync-conflicts.json"};
    using Observer = std::function<void(Change)>;
    using SubscriptionId = uint64_t;

    static constexpr auto kToastDuration = std::chrono::seconds(3);
    static constexpr std::size_t kMaxFileBytes = std::size_t{512} << 20;

    // Loads the three files of `directory` (default: defaultDataDirectory()). Never fails.
    explicit ReminderStore(std::optional<std::filesystem::path> directory = std::nullopt, Services services = {});
    ~ReminderStore();
    ReminderStore(const ReminderStore&) = delete;
    ReminderStore& operator=(const ReminderStore&) = delete;

    // reminders.json as read, for finishLoading.
    struct LoadedReminders
    {
        enum class Outcome
        {
            read,
            missing,     // no file yet: an empty list
            denied,      // the user may not read it
            undecodable, // damaged: kept aside before the first save replaces it
        };
        Outcome outcome = Outcome::missing;
        std::vector<ReminderItem> items;
        // A copy of `items` made where they were read, for a store with a writer (its own image
        // of the file), so that the store's thread does not copy the list.
        std::optional<std::vector<ReminderItem>> writerCopy;
    };
    // Reads and decodes a reminders file; touches no store, so any thread may call it.
    static LoadedReminders readReminders(const std::filesystem::path& path);
    // The reminders read for a store made with loadRemindersLater, on the store's thread: they
    // follow what was added meanwhile (in one change of the reminders), the notifications are
    // scheduled, a save asked for meanwhile is written, and what waited for the load runs. Once the
    // reminders are there (a second hand-over, a store that read them itself) it does nothing.
    void finishLoading(LoadedReminders loaded);
    bool remindersLoaded() const
    {
        return m_remindersLoaded;
    }
    // Runs `then` now when the reminders are there, else right after they are (in the order asked).
    void whenRemindersLoaded(std::function<void()> then);

    // $XDG_DATA_HOME/Tavrix, by default ~/.local/share/Tavrix (~/Library/Application Support/Tavrix
    // on macOS).
    static std::filesystem::path defaultDataDirectory();
    // Whether settings.json in `directory` holds an API key in clear, which loading the store
    // takes over into the credential store (when that takes it) and rewrites the file without.
    static bool settingsHoldApiKey(const std::filesystem::path& directory);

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
    // What the shown toast tells: an outcome as asked, or that something failed.
    enum class ToastKind
    {
        success,
        failure,
    };
    ToastKind statusToastKind() const
    {
        return m_statusToastKind;
    }

    // The first reminder with the selected id, if any.
    const ReminderItem* selectedReminder() const;
    // The first reminder with this id, if any; valid until the reminders change.
    const ReminderItem* reminder(const Uuid& id) const;

    // What the change of the reminders being told did, item by item, for an observer that follows
    // the list instead of reading it afresh; read while Change::reminders is told. A change that
    // is not described so (a new list, a revert, an operation that does not say) is `whole`: the
    // reminders are to be read afresh then. Places are indices into reminders().
    struct RemindersChange
    {
        bool whole = true;
        // Taken out, each with its place before the change, in ascending order of place.
        std::vector<std::pair<std::size_t, ReminderItem>> removed;
        // Then put at the front: reminders()[0, added).
        std::size_t added = 0;
        // Then changed in place: the place after the change, and what was there before.
        std::vector<std::pair<std::size_t, ReminderItem>> changed;
    };
    const RemindersChange& remindersChange() const
    {
        return m_remindersChange;
    }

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
    SaveMarks saveMarks() const;
    // Of the saves asked for between `before` and `after`, the failure of one whose state has not
    // reached the disk (a later save that did covers it); nothing when all of them did. With a
    // writer, asked once the writes submitted until `after` are done.
    std::optional<SaveFailure> unsavedSince(const SaveMarks& before, const SaveMarks& after) const;

    Checkpoint checkpoint() const;
    // Takes back what changed from `before` to `after` in the state as it is now, and saves:
    // reminders added then are removed, those deleted then are put back where they were, those
    // changed then get their earlier state unless they have changed again since; imported
    // fingerprints likewise. Changes made since `after` stay.
    void revert(const Checkpoint& before, const Checkpoint& after);

    // Whether settings().apiKey is the kept key (read, typed, or moved out of settings.json);
    // false while a store made with apiKeyOnDemand has not been handed it. Until then a save
    // leaves the kept key as it is, unless a new key was typed.
    bool apiKeyKnown() const
    {
        return m_apiKeyKnown;
    }
    // What credentials().readApiKey() answered, read elsewhere (off the main thread): becomes the
    // key unless one is known by now (typed meanwhile). An error leaves it empty, as at a start
    // that cannot read it.
    void applyApiKey(const Result<std::optional<std::string>>& read);
    // Where the key is kept, for that read.
    CredentialStore& credentials() const
    {
        return *m_credentials;
    }
    // Whether a model engine is set up, a key not read yet counting as there (it is read when the
    // engine is first used).
    bool isAIConfigured() const;

    // Shows `message` for three seconds; a later toast replaces it and gets its own three seconds.
    void showToast(std::string message, ToastKind kind = ToastKind::success);

    // What a removal took out of the list, enough to put it back as it was (restoreReminders).
    struct Removal
    {
        struct Entry
        {
            ReminderItem item;
            std::size_t position;         // its index in the list before the removal
            std::optional<Uuid> previous; // the nearest reminder before it that stayed
            std::optional<Uuid> next;     // the nearest reminder after it that stayed; none: the end
        };
        std::vector<Entry> entries;    // in list order
        std::optional<Uuid> selection; // the selection the removal cleared
    };

    // Shows `message` with 撤销 for kUndoDuration: undoRemoval() takes `removal` back while it is
    // up. Any later toast replaces it and ends the offer. Nothing is offered for an empty removal,
    // nor while reminders.json is unsaved (the failure stays in the toast): `message` is then a
    // plain toast or none.
    void offerUndo(std::string message, Removal removal);
    static constexpr auto kUndoDuration = std::chrono::seconds(10);
    // Whether the toast shown offers to take a removal back.
    bool canUndo() const
    {
        return m_undo.has_value();
    }
    // Hides the offering toast and restores the offered removal; false when none is offered.
    bool undoRemoval();

    // ---- operations -------------------------------------------------------------------------
    // Each one that changes reminders saves reminders.json before it returns and keeps the
    // notifications in step; unknown ids are ignored. Each keeps reminders as the file holds
    // them: text as well-formed UTF-8, and it refuses (saying so in the toast, changing nothing)
    // a reminder with a date that the file cannot hold (isStorableDate).

    // Why an operation kept nothing, and its sentence for the user.
    enum class Refusal
    {
        emptyTitle,     // "标题为空，未添加"
        dateOutOfRange, // "日期超出可保存的范围（0 年至 32767 年），未添加"
    };
    static std::string refusalText(Refusal refusal);

    // Stores the item with its title trimmed, at the front, and selects it. An empty title or a
    // refused date stores nothing. Returns the item as stored (or as it would have been).
    ReminderItem add(ReminderItem item);
    // Replaces the first reminder with the item's id, exactly as passed; false when nothing
    // changed (unknown id, refused date).
    bool update(const ReminderItem& item);
    // Both removals return what they took, for restoreReminders.
    Removal deleteReminder(const Uuid& id);
    // Completing a repeating, dated reminder puts its next occurrence at the front (none when
    // that date cannot be stored).
    void toggleComplete(const Uuid& id);
    // Moves the due time `seconds` on from the later of the due time and now, and reopens; false
    // when nothing changed (unknown id, refused date).
    bool snooze(const Uuid& id, double seconds);
    Removal clearCompleted();
    // Puts removed reminders back exactly as they were, between the same neighbours: before the
    // one that followed (at the end when none did), after the one before when the follower is
    // gone too, else at the old index. Reminders added or changed since stay; one whose id is in
    // the list again is skipped. Schedules their notifications again, selects the reminder again
    // when the removal cleared the selection and nothing is selected now, and saves.
    void restoreReminders(const Removal& removal);
    // Parses one line of natural language and adds it.
    tl::expected<ReminderItem, Refusal> addQuickInput(std::string_view input);
    // Adds the selected drafts (each at the front); returns how many were added. Drafts with a
    // refused date are left out, and the toast counts them.
    int addDrafts(const std::vector<DraftReminder>& drafts, bool deduplicateAgainstExisting);
    // Stores reminders read from a file as they come (ids, completion and dates kept, titles
    // trimmed, those left empty skipped) at the front in one step, with one save; returns how many.
    // The caller makes sure that no id is in use.
    int addReminders(std::vector<ReminderItem> items);

    // What a sync brings from the server for one reminder: `before` as the sync read it (nothing:
    // absent), `after` what it becomes (nothing: removed; else stored as given, modifiedAt too).
    struct SyncedChange
    {
        Uuid id;
        std::optional<ReminderItem> before;
        std::optional<ReminderItem> after;
    };
    // Applies, in one step and one save, each change whose reminder is still as `before` (one
    // changed meanwhile is left alone), new reminders at the front; returns the ids applied, none
    // when the save failed (the changes then stay in memory, as with every failed save).
    std::vector<Uuid> applySynced(const std::vector<SyncedChange>& changes);

    // The reminders of the selected smart list matching the search, in the list's order.
    std::vector<ReminderItem> filteredReminders() const;
    // The same without copies: valid until the next change of the reminders (a view that keeps
    // them must refresh when the store notifies, before it paints again).
    std::vector<const ReminderItem*> filteredReminderPointers() const;
    // Any smart list and search, leaving the selected ones as they are.
    std::vector<const ReminderItem*> filteredReminderPointers(SmartFilter filter, std::string_view search) const;
    // Kept up to date change by change: no walk over the reminders but after an undescribed
    // change or on a new day.
    int count(SmartFilter filter) const;
    // Whether `item` is in the smart list `filter` with the search `search` now, as
    // filteredReminderPointers decides.
    bool listHolds(SmartFilter filter, std::string_view search, const ReminderItem& item) const;
    // The same for a search already trimmed and lower-cased (matchesSearch's `query`).
    static bool matchesSearch(const ReminderItem& item, std::string_view query);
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
        bool denied = false;                // the user may not read it: never replaced
        bool unsaved = false;               // the last write failed
        uint64_t asked = 0;                 // saves asked for so far
        uint64_t written = 0;               // the newest of them whose state reached the disk
        std::optional<SaveFailure> failure; // why the last write failed
    };

    void load();
    void takeLoadedReminders(LoadedReminders loaded);
    void loadSettings();
    void loadFingerprints();
    void loadAppState();
    bool preserveUnreadable(const std::filesystem::path& path, FileState& state);
    // The four files in the order of SaveMarks, and the path of each.
    std::array<FileState*, 4> fileStates();
    std::array<const FileState*, 4> fileStates() const;
    const std::filesystem::path& pathOf(const FileState& state) const;
    // The bytes of the file that `state` belongs to, made from a copy of its state taken now.
    std::function<std::string()> snapshot(const FileState& state) const;
    // Asks for a save of the file: writes it, then what earlier failures left unsaved.
    bool save(FileState& state);
    // Writes the file's current state (again).
    bool writeDataFile(FileState& state);
    void finishBackgroundWrite(FileState& state, uint64_t written, const Result<void>& outcome);
    // Records a write of `state` that did not reach the disk; returns false.
    bool failWrite(FileState& state, std::string reason);
    // After a write of `written`: the other files still unsaved go again, saveFailure() is
    // worked out afresh, and a failure of this write is told in the toast.
    void finishSave(FileState& written, bool ok);
    // Writes the files whose last write failed, but `except`; clears saveFailure() when none is
    // left unsaved, and says whether none is.
    bool writeUnsaved(const FileState* except);
    void noteUnreadable(const std::filesystem::path& path, FileState& state, bool denied);
    void syncApiKey();
    void notify(Change change);
    void installNotificationWiring();
    void rescheduleNotifications();
    // The current day as a range of instants, worked out once per list.
    struct Today
    {
        Today(const Calendar& cal, Instant t);
        // A day on its own: the lists of a day do not change with the time of day.
        Today(Instant dayStart, Instant dayEnd);
        Instant now;
        Instant start;
        Instant end;
    };
    bool belongs(const ReminderItem& r, SmartFilter filter, const Today& today) const;
    ReminderItem* find(const Uuid& id);
    std::optional<std::size_t> placeOf(const Uuid& id) const;
    // Tells Change::reminders with what it did, item by item.
    void notifyReminders(RemindersChange change);
    // Keeps what follows the reminders change by change (the counts, the places of the ids, the
    // writer's copy) in step with `change`.
    void followRemindersChange(const RemindersChange& change);
    // The writer's copy of the reminders and the steps that bring it up to date (WriterImage.cpp).
    struct WriterImage;
    struct CountCache
    {
        Instant dayStart;
        Instant dayEnd;
        std::array<int, 5> counts{};
    };

    std::vector<ReminderItem> m_reminders;
    bool m_remindersLoaded = true;
    bool m_saveWaitsForLoad = false; // a save of the reminders was asked for while they were read
    std::vector<std::function<void()>> m_afterLoad;
    RemindersChange m_remindersChange;                // the one being told
    std::optional<RemindersChange> m_describedChange; // what the next Change::reminders tells
    bool m_remindersToldSinceSave = false;
    // The place of each id counted from the back (put at the front, a reminder leaves the others'
    // places from the back as they were); the first reminder of an id wins.
    mutable std::unordered_map<Uuid, std::size_t> m_placesFromBack;
    mutable bool m_placesValid = false;
    mutable std::optional<CountCache> m_counts;
    std::shared_ptr<WriterImage> m_writerImage;
    bool m_writerImageHoldsList = false; // the change told next is in the writer's copy already
    AppSettings m_settings;
    SmartFilter m_selectedFilter = SmartFilter::all;
    std::optional<Uuid> m_selectedReminderId;
    std::string m_searchText;
    std::optional<std::string> m_statusToast;
    ToastKind m_statusToastKind = ToastKind::success;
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
    bool m_apiKeyOnDemand = false;
    bool m_apiKeyKnown = false;

    // Shows a toast for `duration`, offering `undo` with it when there is one.
    void postToast(std::string message, ToastKind kind, std::chrono::nanoseconds duration, std::optional<Removal> undo);
    std::optional<TimerScheduler::TaskId> m_toastTask;
    std::optional<Removal> m_undo; // what the toast shown offers to take back
    std::vector<std::pair<SubscriptionId, Observer>> m_observers;
    SubscriptionId m_nextSubscription = 1;
    // Handed weakly to delayed tasks and callbacks so they do nothing once the store is gone.
    std::shared_ptr<ReminderStore*> m_self;
};

} // namespace tavrix
