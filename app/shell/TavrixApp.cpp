/*
 * Builds the app's window, menus, tray icon and sync around one reminder store, and turns outside
 * requests into navigation or store changes. The constructor wires the parts together; menu
 * entries and the tray are held back until the first paint if the options supply a waiter, which
 * launch then sets going. Clicked notifications, desktop actions and opened files bring the window
 * forward before they select or import anything. Image and calendar files are handled in the
 * background from copied values, and the results come back to the app object, which updates the
 * store or the navigation.
 */
#include "app/shell/TavrixApp.h"

#include <algorithm>

#include <QApplication>
#include <QCloseEvent>
#include <QDialog>
#include <QFileDialog>
#include <QFileInfo>
#include <QImageReader>
#include <QLabel>
#include <QMenuBar>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

#include "app/import/ImageIntake.h"
#include "app/mainwindow/ContentView.h"
#include "app/mainwindow/Shortcuts.h"
#include "app/shell/MenuBarView.h"
#include "app/shell/TrayIcon.h"
#include "app/state/ApiKeyOnDemand.h"
#include "app/state/AppNavigationState.h"
#include "app/state/Background.h"
#include "app/state/ConversationCatalog.h"
#include "app/state/StoreSignals.h"
#include "app/widgets/AccessibleRoles.h"
#include "app/widgets/FollowPalette.h"
#include "app/widgets/KeyboardActivation.h"
#include "core/interchange/ICalendar.h"
#include "core/notifications/NotificationManager.h"
#include "core/store/ReminderStore.h"

namespace tavrix {

namespace {

// The model engine's calls, each with the key read in its own worker when it needs one; the
// settings read it when they show its field.
void readApiKeyOnDemand(ImportServices& s, const std::shared_ptr<ApiKeyOnDemand>& keys)
{
    // An absent call stays absent, so its users can still test for it. The old function moves into
    // the wrapper before the wrapper takes its place, and withKey runs when the call is made, on
    // the caller's thread, not during this setup.
    if (s.extractImage) {
        s.extractImage = [inner = std::move(s.extractImage), keys](const std::string& image,
                                                                   const std::optional<std::string>& name,
                                                                   const AppSettings& settings) {
            return inner(image, name, keys->withKey(settings));
        };
    }
    if (s.extractText) {
        s.extractText = [inner = std::move(s.extractText),
                         keys](const std::string& text, const ReminderSource& source, const AppSettings& settings) {
            return inner(text, source, keys->withKey(settings));
        };
    }
    if (s.extractConversation) {
        s.extractConversation = [inner = std::move(s.extractConversation), keys](const LocalAIConversation& c,
                                                                                 const AppSettings& settings) {
            return inner(c, keys->withKey(settings));
        };
    }
}

void readApiKeyOnDemand(SettingsServices& s, const std::shared_ptr<ApiKeyOnDemand>& keys)
{
    if (s.testConnection) {
        s.testConnection = [inner = std::move(s.testConnection), keys](const AppSettings& settings) {
            return inner(keys->withKey(settings));
        };
    }
    // A reader that came with the services is kept. The lambda shares ownership of the key holder,
    // so it stays valid for as long as the services hold it.
    if (!s.readApiKey) {
        s.readApiKey = [keys] { keys->load(); };
    }
}

} // namespace

void MainWindow::closeEvent(QCloseEvent* event)
{
    // Ignoring the event stops Qt from closing the window; it is merely hidden, and activate shows
    // the same one again.
    if (m_keepRunning) {
        hide();
        event->ignore();
        return;
    }
    QMainWindow::closeEvent(event);
    // Quits outright: Qt's own rule about the last closed window would wait while the settings
    // window is still open.
    QApplication::quit();
}

TavrixApp::TavrixApp(ReminderStore& store, Options options, QObject* parent)
    : QObject(parent)
    , m_store(store)
    , m_options(options)
    , m_navigation(std::make_unique<AppNavigationState>())
    , m_signals(std::make_unique<StoreSignals>(store))
    , m_apiKey(ApiKeyOnDemand::create(store, this))
{
    connect(m_signals.get(), &StoreSignals::settingsChanged, this, [this] { m_apiKey->follow(); });
    new KeyboardActivation(this);
    installAccessibleRoles();
    followPlaceholders(this);
    // Built before the settings services, which take a plain pointer to it below.
    m_sync = std::make_unique<SyncController>(store,
                                              *m_signals,
                                              options.syncServices ? *options.syncServices : SyncServices::defaults(),
                                              options.writer,
                                              options.syncTriggers);
    m_window = new MainWindow();
    m_window->setObjectName(QStringLiteral("main"));
    m_window->setWindowTitle(QStringLiteral("塔维备忘 Tavrix"));
    // m_window is a plain pointer used after a close and deleted in the destructor, so Qt must not
    // delete the window by itself.
    m_window->setAttribute(Qt::WA_DeleteOnClose, false);
    m_settingsServices =
        options.settingsServices ? *options.settingsServices : SettingsServices::defaults(options.notifications);
    // Wrapped before the services are passed on: the content view and the settings window must
    // both get the calls that fetch the key.
    readApiKeyOnDemand(m_settingsServices, m_apiKey);
    if (!m_settingsServices.sync) {
        m_settingsServices.sync = m_sync.get();
    }
    ImportServices importServices = options.importServices ? *options.importServices : ImportServices::defaults();
    readApiKeyOnDemand(importServices, m_apiKey);
    // A catalog supplied with the services is kept, otherwise one is made from their scan
    // function. Sharing it lets the scan in launch fill the list the import window reads.
    if (!importServices.catalog) {
        importServices.catalog = std::make_shared<ConversationCatalog>(importServices.scan);
    }
    // Taken before importServices is moved into the content view.
    m_conversations = importServices.catalog;
    m_content = new ContentView(
        store, *m_signals, *m_navigation, std::move(importServices), m_settingsServices, m_apiKey, m_window);
    m_window->setCentralWidget(m_content);
    m_window->setMinimumSize(880, 580);
    m_window->resize(1120, 720);
    // The menu bar stands in the first frame, its entries and the tray come after it: asking the
    // desktop for a tray is a round trip on the session bus.
    m_fileMenu = m_window->menuBar()->addMenu(QStringLiteral("文件(&F)"));
    m_fileMenu->setObjectName(QStringLiteral("fileMenu"));
    // The first paint may come after the app object is gone; the guarded pointer then turns this
    // into a no-op.
    const auto rest = [app = QPointer<TavrixApp>(this)] {
        if (app) {
            app->buildMenus();
            app->buildTray();
        }
    };
    if (AfterFirstPaint* afterPaint = m_options.afterFirstPaint) {
        afterPaint->run(rest);
    } else {
        rest();
    }

    // Both handlers capture this, so the destructor has to clear them: the manager is not owned
    // here.
    if (NotificationManager* n = m_options.notifications) {
        n->setShowTodayHandler([this] { showToday(); });
        n->setShowReminderHandler([this](const Uuid& id) { showReminder(id); });
    }
}

TavrixApp::~TavrixApp()
{
    if (NotificationManager* n = m_options.notifications) {
        n->setShowTodayHandler({});
        n->setShowReminderHandler({});
    }
    // The widgets go first, while the navigation state, signals and sync they refer to still
    // exist; those members are destroyed after this body. A panel or settings window that was not
    // opened is null, which delete accepts.
    delete m_panel;
    delete m_settingsWindow;
    delete m_window;
}

void TavrixApp::buildTray()
{
    // Wanting a tray is not enough. With the option on but no tray on the desktop, this is false:
    // no icon is made, and closing the main window quits. Until this method has run, closing quits
    // as well.
    const bool tray = m_options.tray && QSystemTrayIcon::isSystemTrayAvailable();
    if (tray) {
        m_tray = std::make_unique<TrayIcon>(m_store, *m_signals);
        connect(m_tray.get(), &TrayIcon::showMainWindowRequested, this, &TavrixApp::activate);
        connect(m_tray.get(), &TrayIcon::panelRequested, this, &TavrixApp::showMenuBarPanel);
        // Queued, so that the tray icon's own handler has returned before the application quits.
        connect(m_tray.get(), &TrayIcon::quitRequested, qApp, &QApplication::quit, Qt::QueuedConnection);
        m_tray->show();
    }
    m_window->setKeepsRunningWhenClosed(tray);
    QApplication::setQuitOnLastWindowClosed(!tray);
}

void TavrixApp::buildMenus()
{
    QMenu* file = m_fileMenu;
    // Adds one entry to the file menu and returns it, so that the caller can set its role.
    // Shortcuts apply to the whole application, so they also work while the settings window has
    // the focus; an empty sequence leaves the entry without one.
    const auto add = [&](const char* name, const QString& text, const QKeySequence& keys, auto slot) {
        QAction* a = file->addAction(text, this, slot);
        a->setObjectName(QString::fromLatin1(name));
        if (!keys.isEmpty()) {
            a->setShortcut(keys);
            a->setShortcutContext(Qt::ApplicationShortcut);
        }
        return a;
    };
    add("actionNewReminder", QStringLiteral("新建提醒事项(&N)"), Shortcuts::newReminder(), [this] {
        m_navigation->setShowNewReminderSheet(true);
    });
    file->addSeparator();
    add("actionCaptureImport", QStringLiteral("区域截屏并提取提醒(&R)"), Shortcuts::captureImport(), [this] {
        m_navigation->startScreenCaptureImport();
    });
    add("actionClipboardImport", QStringLiteral("从剪贴板粘贴截图/文字提取(&V)"), Shortcuts::clipboardImport(), [this] {
        m_navigation->importClipboardContent();
    });
    add("actionAIChatImport", QStringLiteral("按 AI 聊天名字导入提醒(&A)"), Shortcuts::aiChatImport(), [this] {
        m_navigation->openSmartImport(SmartImportTab::aiChatName);
    });
    file->addSeparator();
    // iCalendar out and in, each told in the toast.
    add("exportICalendar", QStringLiteral("导出为 iCalendar(&E)…"), {}, [this] {
        const QString path = QFileDialog::getSaveFileName(m_window,
                                                          QStringLiteral("导出为 iCalendar"),
                                                          QStringLiteral("塔维备忘.ics"),
                                                          QStringLiteral("iCalendar (*.ics)"));
        // An empty path means the dialog was cancelled.
        if (path.isEmpty()) {
            return;
        }
        // An export is a backup: it holds every reminder, so it waits for them to be read. The
        // file is written on the pool from a copy: a large store takes a second or more.
        m_store.whenRemindersLoaded([this, path] {
            // The worker shares this copy, so reminders may change during the export without
            // affecting it. The time, hour and calendar are likewise read here, because the worker
            // must not use the store.
            auto items = std::make_shared<const std::vector<ReminderItem>>(m_store.reminders());
            const Instant now = m_store.now();
            const int hour = m_store.settings().defaultReminderHour;
            runInBackground(
                this,
                [items, now, hour, calendar = m_store.calendar(), path] {
                    return ICalendar::exportToFile(path.toStdString(), *items, now, calendar, hour);
                },
                [count = items->size()](TavrixApp& app, const ICalendar::ICalendarResult<void>& done) {
                    // The count comes from the copy: if 12 reminders were exported and one was
                    // added meanwhile, the toast still says 12.
                    if (done) {
                        app.m_store.showToast("已导出 " + std::to_string(count) + " 条提醒事项");
                    } else {
                        app.m_store.showToast(done.error().description(), ReminderStore::ToastKind::failure);
                    }
                });
        });
    });
    add("importICalendar", QStringLiteral("从 iCalendar 导入(&I)…"), {}, [this] {
        const QString path = QFileDialog::getOpenFileName(
            m_window, QStringLiteral("从 iCalendar 导入"), QString(), QStringLiteral("iCalendar (*.ics)"));
        if (path.isEmpty()) {
            return;
        }
        // An import recognises what it imported before: it waits for the reminders to be read.
        // The file is read and parsed on the pool; its entries join the store here.
        m_store.whenRemindersLoaded([this, path] {
            runInBackground(
                this,
                [path, hour = m_store.settings().defaultReminderHour, calendar = m_store.calendar()] {
                    return ICalendar::parseFile(path.toStdString(), hour, calendar);
                },
                [](TavrixApp& app, ICalendar::ICalendarResult<ICalendar::Parsed> parsed) {
                    ReminderStore& store = app.m_store;
                    if (!parsed) {
                        store.showToast(parsed.error().description(), ReminderStore::ToastKind::failure);
                        return;
                    }
                    const auto summary = ICalendar::addParsed(store, std::move(*parsed));
                    // The summary is held back while the store reports a failed save, so that it
                    // does not announce entries as imported when they were not saved.
                    if (!store.saveFailure()) {
                        store.showToast(summary.text());
                    }
                });
        });
    });
    file->addSeparator();
    // The role is set outright because Qt would otherwise guess it from the entry's text on
    // platforms that move such entries.
    add("actionSettings", QStringLiteral("设置(&S)…"), Shortcuts::settings(), [this] {
        showSettingsWindow();
    })->setMenuRole(QAction::PreferencesRole);
    add("actionQuit", QStringLiteral("退出(&Q)"), QKeySequence(Qt::CTRL | Qt::Key_Q), [] {
        QApplication::quit();
    })->setMenuRole(QAction::QuitRole);
}

void TavrixApp::launch(bool inBackground)
{
    // A start in the tray paints no main window, so the waiting work is released at once.
    // Otherwise the window is watched before it is shown below, so that its first frame is not
    // missed.
    if (AfterFirstPaint* afterPaint = m_options.afterFirstPaint) {
        if (inBackground) {
            afterPaint->open();
        } else {
            afterPaint->watch(m_window);
        }
        // Its state read, the network followed, with 自动同步 on the first sync: none of it for
        // the first frame.
        afterPaint->run([sync = QPointer<SyncController>(m_sync.get())] {
            if (sync) {
                sync->start();
            }
        });
    } else {
        m_sync->start(); // with 自动同步 on, the first sync: off the GUI thread, the window does not wait
    }
    if (!inBackground) {
        m_window->show();
        m_window->raise();
        m_window->activateWindow();
    }
    // The delay counts from the moment the reminders are loaded: with 2000 ms, the scan starts two
    // seconds after that at the earliest.
    if (const auto ahead = m_options.scanConversationsAhead) {
        // Once the window has its reminders, while the user looks at them: the import window
        // then lists the conversations at once.
        m_store.whenRemindersLoaded([this, ahead] {
            QTimer::singleShot(*ahead, this, [this] {
                // Skipped if a scan is running or the catalog already has results for these paths.
                // The paths are read when the timer fires, so a setting changed during the delay
                // counts.
                if (!m_conversations->isScanning() && !m_conversations->kept(m_store.settings().customChatPaths)) {
                    m_conversations->refresh(m_store.settings().customChatPaths, true);
                }
            });
        });
    }
    if (m_options.notifications) {
        // Asked once the window is up; the answer is not needed here.
        QTimer::singleShot(0, this, [n = m_options.notifications] { (void)n->requestAuthorization(); });
    }
}

void TavrixApp::activate()
{
    // show alone would leave a minimised window minimised.
    if (m_window->isMinimized()) {
        m_window->showNormal();
    }
    m_window->show();
    m_window->raise();
    m_window->activateWindow();
    emit activated();
}

void TavrixApp::showToday()
{
    activate();
    m_store.setSelectedFilter(SmartFilter::today);
}

void TavrixApp::showReminder(const Uuid& id)
{
    activate();
    const auto& all = m_store.reminders();
    const auto item = std::find_if(all.begin(), all.end(), [&](const ReminderItem& r) { return r.id == id; });
    if (item == all.end()) {
        return; // deleted meanwhile: the window is all there is to show
    }
    const auto holds = [&](const std::vector<const ReminderItem*>& list) {
        return std::any_of(list.begin(), list.end(), [&](const ReminderItem* r) { return r->id == id; });
    };
    // If the current list, with its filter and search, already shows the reminder, both are left
    // as the user set them.
    if (!holds(m_store.filteredReminderPointers())) {
        // The list that holds it, unsearched: 今天 while it is due, else every open (or done) one.
        m_store.setSearchText({});
        for (const SmartFilter filter : {SmartFilter::today, SmartFilter::all, SmartFilter::completed}) {
            // Tries each filter with an empty search without selecting it, so the visible list
            // changes once at most. The first match wins; if none matches, the selected filter
            // stays.
            if (holds(m_store.filteredReminderPointers(filter, {}))) {
                m_store.setSelectedFilter(filter);
                break;
            }
        }
    }
    // Selected last, once the list that holds the reminder is in place.
    m_store.setSelectedReminderId(id);
}

void TavrixApp::withdrawNotifications()
{
    NotificationManager* n = m_options.notifications;
    // Without an available notification service nothing is withdrawn and the last recorded check
    // stands.
    if (n && n->isAvailable()) {
        // Everything due until now was shown; what is still on screen comes back at the next start.
        m_store.recordNotificationCheck(m_store.now(), n->withdrawAll());
    }
}

void TavrixApp::activateAction(const QString& name)
{
    // An unknown name does no more than bring the window forward.
    activate();
    if (name == QStringLiteral("new-reminder")) {
        m_navigation->setShowNewReminderSheet(true);
    } else if (name == QStringLiteral("capture-import")) {
        m_navigation->startScreenCaptureImport();
    } else if (name == QStringLiteral("clipboard-import")) {
        m_navigation->importClipboardContent();
    }
}

void TavrixApp::open(const QStringList& uris)
{
    activate();
    // Decoded off the GUI thread; the first file that is an image goes to the import sheet.
    runInBackground(
        this,
        [uris] {
            // An error with an empty text means that no failure has been noted yet. The first
            // message is kept and later ones are dropped.
            ImageIntake::Intake first = tl::make_unexpected(QString());
            for (const QString& uri : uris) {
                const QUrl url(uri);
                if (!url.isLocalFile()) {
                    if (first.error().isEmpty()) {
                        first = tl::make_unexpected(QStringLiteral("只能打开本机上的图片文件：") + uri);
                    }
                    continue;
                }
                auto read = ImageIntake::readFile(url.toLocalFile());
                if (read) {
                    // One readable image is enough: given a web address, a broken file and a good
                    // image, the image is returned and the earlier errors are forgotten. Without
                    // the good image, the message about the web address would be shown.
                    return read;
                }
                if (first.error().isEmpty()) {
                    first = std::move(read);
                }
            }
            return first;
        },
        [](TavrixApp& self, ImageIntake::Intake opened) {
            if (opened) {
                self.m_navigation->importScreenshot(std::move(*opened));
            } else if (!opened.error().isEmpty()) {
                // An empty list of files ends with the empty error, and so shows no toast.
                self.m_store.showToast(opened.error().toStdString(), ReminderStore::ToastKind::failure);
            }
        });
}

MenuBarView* TavrixApp::menuBarPanel()
{
    // Made on first use and then kept; the guarded pointer becomes null if the panel is deleted
    // elsewhere, and the next call makes a new one.
    if (!m_panel) {
        m_panel = new MenuBarView(m_store, *m_signals, *m_navigation);
        connect(m_panel, &MenuBarView::openMainWindowRequested, this, &TavrixApp::activate);
        connect(m_panel, &MenuBarView::quitRequested, qApp, &QApplication::quit, Qt::QueuedConnection);
    }
    return m_panel;
}

void TavrixApp::showMenuBarPanel()
{
    MenuBarView* panel = menuBarPanel();
    // A second request while the panel is open closes it.
    if (panel->isVisible()) {
        panel->hide();
        return;
    }
    // Without a tray icon the panel gets an empty rectangle, as there is no place to anchor it to.
    panel->popUp(m_tray ? m_tray->tray().geometry() : QRect());
}

void TavrixApp::showSettingsWindow()
{
    // Closing the dialog hides it, so later calls bring back the same window with its contents. It
    // has no parent, which makes it independent of the main window and leaves its deletion to the
    // destructor.
    if (!m_settingsWindow) {
        auto* window = new QDialog(nullptr, Qt::Window);
        window->setObjectName(QStringLiteral("settingsWindow"));
        window->setWindowTitle(QStringLiteral("设置"));
        window->setFixedSize(620, 560);
        auto* layout = new QVBoxLayout(window);
        layout->setContentsMargins(14, 14, 14, 14); // the tabs inset from the window's edges
        layout->addWidget(new SettingsView(m_store, *m_signals, m_settingsServices, window));
        m_settingsWindow = window;
    }
    m_settingsWindow->show();
    m_settingsWindow->raise();
    m_settingsWindow->activateWindow();
}

} // namespace tavrix
