#pragma once

#include <functional>
#include <optional>

#include <QTabWidget>

#include "core/model/AppSettings.h"
#include "core/sync/CalDavSync.h"

class QCheckBox;
class QComboBox;
class QGridLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QTimer;
class QVBoxLayout;
class QWidget;

namespace tavrix {

class NotificationManager;
class ReminderStore;
class Spinner;
class StoreSignals;
class SyncController;

// What the settings need from outside, each replaceable in tests.
struct SettingsServices
{
    NotificationManager* notifications = nullptr; // the test notification; none: not available
    // The connection test (runs off the GUI thread): a success text or the failure's description.
    std::function<std::pair<bool, std::string>(const AppSettings&)> testConnection;
    // Asks for a file or folder to scan for conversations; nothing when cancelled.
    std::function<std::optional<QString>(QWidget* parent, const QString& title, const QString& accept)> choosePath;
    // Opens the desktop's notification settings; false when the desktop offers no way.
    std::function<bool()> openNotificationSettings;
    // Which text recognition this machine has (runs off the GUI thread: it opens the module).
    std::function<std::string()> ocrEngine;
    // The start at login: whether it is on, and turning it on or off (the failure's reason, in
    // Chinese, or nothing). Absent: the switch is not shown.
    std::function<bool()> loginStartEnabled;
    std::function<std::optional<std::string>(bool on)> setLoginStart;
    // The key field is shown and the store has not been handed the key: read it (off the GUI
    // thread) and hand it over. Absent: the key is the store's as it is.
    std::function<void()> readApiKey;
    // The CalDAV sync: its tab is shown when there is one.
    SyncController* sync = nullptr;

    static SettingsServices defaults(NotificationManager* notifications);
};

// The settings in four tabs: the extraction engine and language-model service, notifications,
// the conversation folders and the sync with a CalDAV server. Every control writes into the store's settings and saves
// them at once; the view keeps no copy, so a change made elsewhere shows here too.
class SettingsView final : public QTabWidget
{
    Q_OBJECT

  public:
    SettingsView(ReminderStore& store,
                 StoreSignals& storeSignals,
                 SettingsServices services,
                 QWidget* parent = nullptr);

    bool isTestingAI() const
    {
        return m_isTestingAI;
    }

  protected:
    void showEvent(QShowEvent* event) override;

  private:
    void buildEngineTab();
    void buildNotificationsTab();
    void buildChatSourcesTab();
    void buildSyncTab();
    // The sync tab from the sync's account and state.
    void refreshSync();
    // Reads the sync password (on the pool) once its field is in sight.
    void readSyncPasswordWhenShown();
    void connectSync();
    void pickCalendar(int index);
    void showSyncMessage(QLabel* label, const QString& text, bool ok);
    // Changes the store's settings and saves them.
    void edit(const std::function<void(AppSettings&)>& change);
    // The controls from the store's settings.
    void refresh();
    // Asks for the key once its field is in sight and the store has not been handed it.
    void readKeyWhenShown();
    void rebuildPaths();
    void testAIConnection();
    void addCustomPath();

    ReminderStore& m_store;
    SettingsServices m_services;
    bool m_refreshing = false;
    bool m_isTestingAI = false;
    // What a connection test tries: the engine and how it is reached. The message of a test says
    // nothing once any of them changes.
    struct TestedEngine
    {
        AIProviderType provider{};
        std::string baseURL;
        std::string model;
        std::string apiKey;
        friend bool operator==(const TestedEngine&, const TestedEngine&) = default;
    };
    static TestedEngine testedEngine(const AppSettings& settings);
    std::optional<TestedEngine> m_tested; // of the running test or of the message shown
    std::vector<std::string> m_shownPaths;

    QComboBox* m_provider = nullptr;
    QLabel* m_offlineCaption = nullptr;
    QLabel* m_ocrEngine = nullptr;
    QWidget* m_presets = nullptr;
    QWidget* m_parameters = nullptr;
    QLineEdit* m_baseURL = nullptr;
    QLabel* m_apiKeyLabel = nullptr;
    QLineEdit* m_apiKey = nullptr;
    QTimer* m_apiKeySave = nullptr;
    QLineEdit* m_model = nullptr;
    QCheckBox* m_vision = nullptr;
    QPushButton* m_testButton = nullptr;
    Spinner* m_testSpinner = nullptr;
    QLabel* m_testMessage = nullptr;
    QCheckBox* m_notificationsEnabled = nullptr;
    QSpinBox* m_defaultHour = nullptr;
    QLabel* m_defaultHourLabel = nullptr;
    QCheckBox* m_autoAdd = nullptr;
    QCheckBox* m_loginStart = nullptr;
    QLabel* m_notificationStatus = nullptr;
    QVBoxLayout* m_pathsLayout = nullptr;
    QLabel* m_noPaths = nullptr;

    SyncController* m_sync = nullptr;
    bool m_syncFieldsFilled = false;
    bool m_syncPasswordRead = false;
    bool m_connecting = false;
    std::optional<sync::Discovery> m_discovery; // what the last 连接 found
    std::string m_connectedPassword;            // what it connected with, for a new calendar
    QLineEdit* m_syncServer = nullptr;
    QLineEdit* m_syncUser = nullptr;
    QLineEdit* m_syncPassword = nullptr;
    QPushButton* m_syncConnect = nullptr;
    Spinner* m_syncConnectSpinner = nullptr;
    QLabel* m_syncConnectMessage = nullptr;
    QWidget* m_syncCalendarRow = nullptr;
    QComboBox* m_syncCalendars = nullptr;
    QCheckBox* m_syncAuto = nullptr;
    QPushButton* m_syncNow = nullptr;
    Spinner* m_syncNowSpinner = nullptr;
    QLabel* m_syncStatus = nullptr;
    QLabel* m_syncNowMessage = nullptr;
    QPushButton* m_syncConflicts = nullptr;
};

} // namespace tavrix
