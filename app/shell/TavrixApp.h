#pragma once

#include <chrono>
#include <memory>
#include <optional>

#include <QMainWindow>
#include <QObject>
#include <QPointer>

#include "app/import/SmartImportView.h"
#include "app/settings/SettingsView.h"
#include "app/state/AfterFirstPaint.h"
#include "app/state/SyncController.h"
#include "core/text/Uuid.h"

class QMenu;

namespace tavrix {

class ApiKeyOnDemand;
class AppNavigationState;
class ContentView;
class DataFileWriter;
class MenuBarView;
class NotificationManager;
class ReminderStore;
class StoreSignals;
class SyncController;
class TrayIcon;

// The main window: closing it keeps Tavrix running in the tray, unless the desktop has no tray,
// where closing it quits (so the app is never left unreachable).
class MainWindow final : public QMainWindow
{
    Q_OBJECT

  public:
    using QMainWindow::QMainWindow;
    // Whether closing hides to the tray; false quits.
    void setKeepsRunningWhenClosed(bool keep)
    {
        m_keepRunning = keep;
    }

  protected:
    void closeEvent(QCloseEvent* event) override;

  private:
    bool m_keepRunning = false;
};

// The application shell: the navigation state, the main window with its menus and shortcuts,
// the tray icon and the settings window, around the one store it is given.
class TavrixApp final : public QObject
{
    Q_OBJECT

  public:
    struct Options
    {
        bool tray = true; // show the tray icon where the desktop has a tray
        // Asked for permission after launch; a click on a notification opens what it shows.
        NotificationManager* notifications = nullptr;
        // What the import and settings windows use (the real ones unless a test replaces them).
        std::optional<ImportServices> importServices;
        std::optional<SettingsServices> settingsServices;
        // The CalDAV server (the real one unless a test replaces it) and when the app syncs by itself.
        std::optional<SyncServices> syncServices;
        SyncController::Triggers syncTriggers;
        // The store's writer: a sync's changes count as applied once written (none: at once).
        DataFileWriter* writer = nullptr;
        // The import window's list of AI conversations is scanned ahead, on an idle thread, this
        // long after the reminders are shown (none: the window's first appearance scans).
        std::optional<std::chrono::milliseconds> scanConversationsAhead;
        // What waits for the main window's first frame (the loaded reminders, the start of the
        // sync): launch opens it after that frame, or at once for a start in the tray.
        AfterFirstPaint* afterFirstPaint = nullptr;
    };

    TavrixApp(ReminderStore& store, Options options, QObject* parent = nullptr);
    ~TavrixApp() override;

    // Shows the main window in front (unless `inBackground`: the tray only) and asks for
    // notification permission.
    void launch(bool inBackground = false);
    // The main window on 今天 (the summary of missed reminders opens it).
    void showToday();
    // The main window with the reminder selected, in a list that shows it (a click on its
    // notification).
    void showReminder(const Uuid& id);
    // At quit: the notifications still on screen are withdrawn, and the check is recorded with
    // the reminders they stood for, which the next start shows again while they are due.
    void withdrawNotifications();
    // Brings the main window back (a second launch, the tray).
    void activate();
    // The desktop actions: new-reminder, capture-import, clipboard-import.
    void activateAction(const QString& name);
    // Files opened with Tavrix: the first image goes to the smart import sheet.
    void open(const QStringList& uris);
    void showSettingsWindow();

    MainWindow* mainWindow() const
    {
        return m_window;
    }
    ContentView* content() const
    {
        return m_content;
    }
    AppNavigationState& navigation() const
    {
        return *m_navigation;
    }
    StoreSignals& storeSignals() const
    {
        return *m_signals;
    }
    // The AI conversations the import windows list, kept between them.
    ConversationCatalog& conversationCatalog() const
    {
        return *m_conversations;
    }
    SyncController& sync() const
    {
        return *m_sync;
    }
    TrayIcon* tray() const
    {
        return m_tray.get();
    }
    // The tray's panel (made on first use).
    MenuBarView* menuBarPanel();
    void showMenuBarPanel();
    QWidget* settingsWindow() const
    {
        return m_settingsWindow;
    }

  signals:
    void activated();

  private:
    void buildMenus();
    void buildTray();

    ReminderStore& m_store;
    Options m_options;
    std::unique_ptr<AppNavigationState> m_navigation;
    std::unique_ptr<StoreSignals> m_signals;
    std::shared_ptr<ApiKeyOnDemand> m_apiKey;
    std::unique_ptr<SyncController> m_sync;
    std::unique_ptr<TrayIcon> m_tray;
    MainWindow* m_window = nullptr;
    ContentView* m_content = nullptr;
    QMenu* m_fileMenu = nullptr;
    QPointer<QWidget> m_settingsWindow;
    QPointer<MenuBarView> m_panel;
    SettingsServices m_settingsServices;
    std::shared_ptr<ConversationCatalog> m_conversations;
};

} // namespace tavrix
