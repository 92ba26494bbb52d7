#include <csignal>
#include <cstdio>
#include <sys/socket.h>
#include <unistd.h>

#include <QApplication>
#include <QDBusConnection>
#include <QDir>
#include <QMessageBox>
#include <QSocketNotifier>
#include <QThreadPool>

#include "app/QtTimerScheduler.h"
#include "app/import/SmartImportView.h"
#include "app/shell/ApplicationService.h"
#include "app/shell/LaunchRequest.h"
#include "app/shell/QtTranslations.h"
#include "app/shell/StoreCommandService.h"
#include "app/shell/TavrixApp.h"
#include "app/state/AbandonRunningWork.h"
#include "app/state/BackgroundFileWriter.h"
#include "app/state/ConversationCatalog.h"
#include "app/state/RemindersLoad.h"
#include "app/widgets/Icons.h"
#include "core/notifications/NotificationManager.h"
#include "core/store/DataDirectoryLock.h"
#include "core/store/ReminderStore.h"
#include "platform/FreedesktopNotificationCenter.h"
#include "platform/SystemCredentialStore.h"
#include "platform/WaylandActivation.h"
#include "platform/XdgAutostart.h"

namespace {

int g_signalPipe[2] = {-1, -1};

void onTerminate(int)
{
    const char byte = 1;
    (void)!::write(g_signalPipe[1], &byte, 1);
}

// SIGTERM and SIGINT end the event loop like 退出 does, so what is queued is written first.
void quitOnTerminate(QObject* owner)
{
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, g_signalPipe) != 0) {
        return;
    }
    auto* notifier = new QSocketNotifier(g_signalPipe[0], QSocketNotifier::Read, owner);
    QObject::connect(notifier, &QSocketNotifier::activated, owner, [] {
        char byte = 0;
        (void)!::read(g_signalPipe[0], &byte, 1);
        QApplication::quit();
    });
    struct sigaction action = {};
    action.sa_handler = onTerminate;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGTERM, &action, nullptr);
    ::sigaction(SIGINT, &action, nullptr);
}

void useChineseFonts()
{
    QFont font = QApplication::font();
    QStringList families = font.families();
    if (families.isEmpty()) {
        families << font.family();
    }
    if (!families.contains(QStringLiteral("Noto Sans CJK SC"))) {
        families << QStringLiteral("Noto Sans CJK SC");
    }
    font.setFamilies(families);
    QApplication::setFont(font);
}

// Shows once what fell due since the last check (a first start has none: nothing is old news
// then) and records the check; when no notification service answers, nothing is checked.
void catchUpNotifications(tavrix::ReminderStore& store, tavrix::NotificationManager& notifications)
{
    if (!notifications.isAvailable()) {
        return;
    }
    const auto& settings = store.settings();
    if (const auto since = store.lastNotificationCheck()) {
        notifications.catchUp(store.reminders(),
                              settings.defaultReminderHour,
                              settings.notificationsEnabled,
                              *since,
                              store.notificationsShownAtQuit());
    } else {
        store.recordNotificationCheck(store.now());
    }
}

} // namespace

int main(int argc, char** argv)
{
    // --help and --version answer at once, without a display and without starting the app.
    if (const auto text = tavrix::informationRequested(argc, argv)) {
        std::fputs(text->toLocal8Bit().constData(), stdout);
        return 0;
    }
    QApplication app(argc, argv);
    // Destroyed after everything below (the store written, its writer joined): 退出 does not wait
    // for a provider call or a scan that is still running.
    tavrix::AbandonRunningWork abandon({QThreadPool::globalInstance(),
                                        &tavrix::SmartImportView::recognitionPool(),
                                        &tavrix::ConversationCatalog::aheadPool()},
                                       std::chrono::milliseconds(100));
    QApplication::setApplicationName(QStringLiteral("Tavrix"));
    // The main window is titled with it; other windows get it appended ("设置 — 塔维备忘 Tavrix").
    QApplication::setApplicationDisplayName(QStringLiteral("塔维备忘 Tavrix"));
    QApplication::setDesktopFileName(QStringLiteral("app.tavrix.Tavrix"));
    tavrix::installQtTranslations(app);
    useChineseFonts();
    tavrix::ensureIconTheme();
    QApplication::setWindowIcon(tavrix::applicationIcon());

    const tavrix::LaunchRequest request =
        tavrix::parseLaunchRequest(QCoreApplication::arguments(), QDir::currentPath());
    for (const QString& problem : request.problems) {
        std::fputs(("tavrix: " + problem + "\n").toLocal8Bit().constData(), stderr);
    }
    // One Tavrix per user: a second launch brings the first to the front (or has it open the
    // files) and leaves. On Wayland only a token from the compositor lets it take the focus: the
    // launch hands its own over.
    tavrix::ApplicationService instance(QDBusConnection::sessionBus());
    if (instance.claim(request.uris, !request.inBackground, request.action, [] {
            return tavrix::launchActivationToken(QGuiApplication::desktopFileName());
        }) == tavrix::ApplicationService::Claim::handedOver) {
        return 0;
    }

    const auto dataDirectory = tavrix::ReminderStore::defaultDataDirectory();
    // One writer per data directory: while another Tavrix holds it (one without a session bus),
    // this one writes nothing; a changing tavrix-cli command is waited for.
    auto lock = tavrix::DataDirectoryLock::acquire(
        dataDirectory, tavrix::DataDirectoryLock::Holder::app, std::chrono::seconds(10));
    if (!lock && lock.error().kind == tavrix::Error::Kind::unavailable) {
        QMessageBox::information(
            nullptr, QStringLiteral("塔维备忘"), QString::fromUtf8(tavrix::DataDirectoryLock::kBusyMessage));
        return 0;
    }
    if (!lock && lock.error().kind == tavrix::Error::Kind::timedOut) {
        QMessageBox::warning(nullptr,
                             QStringLiteral("塔维备忘"),
                             QStringLiteral("数据目录正被 tavrix-cli 使用，请稍后再打开塔维备忘。"));
        return 1;
    }
    tavrix::QtTimerScheduler timers;
    auto credentials = tavrix::SystemCredentialStore::forDataDirectory(dataDirectory.string());
    tavrix::FreedesktopNotificationCenter notificationCenter;
    tavrix::NotificationManager notifications(notificationCenter, tavrix::SystemClock::shared(), timers);
    // Saves leave the GUI thread at once; the writer thread writes the newest state of each file.
    tavrix::BackgroundFileWriter writer;
    // The store's clock: the system's, pinned to a command's --now while tavrix-cli's command runs.
    tavrix::CommandClock clock;
    tavrix::ReminderStoreServices services;
    services.clock = &clock;
    services.calendar = [&clock] { return clock.calendar(); };
    services.timers = &timers;
    services.credentials = credentials.get();
    services.notifier = &notifications;
    services.writer = &writer;
    services.apiKeyOnDemand = true; // read when a model engine needs it, never at start
    // The window shows while reminders.json is read on the pool; what needs the reminders waits.
    services.loadRemindersLater = true;
    tavrix::ReminderStore store(dataDirectory, services);
    QObject loading; // gone before the store
    // The reminders are handed to the store once the window's first frame is painted.
    tavrix::AfterFirstPaint afterFirstPaint;
    tavrix::loadRemindersInBackground(store, &loading, *QThreadPool::globalInstance(), &afterFirstPaint);

    tavrix::TavrixApp::Options options;
    options.notifications = &notifications;
    options.writer = &writer;
    options.scanConversationsAhead = std::chrono::seconds(1);
    options.afterFirstPaint = &afterFirstPaint;
    tavrix::TavrixApp shell(store, std::move(options));
    tavrix::StoreCommandService storeCommands(store, &writer, clock);
    storeCommands.setSync(&shell.sync());
    instance.setHandlers({[&shell] { shell.activate(); },
                          [&shell](const QString& action) { shell.activateAction(action); },
                          [&shell](const QStringList& uris) { shell.open(uris); },
                          [&storeCommands](const QString& command,
                                           const QStringList& arguments,
                                           const QVariantMap& commandOptions,
                                           tavrix::ApplicationService::Handlers::Reply reply) {
                              storeCommands.run(command, arguments, commandOptions, std::move(reply));
                          },
                          [](const QString& token) { tavrix::useActivationToken(token); }});

    // Reminders that fell due while nobody could see them are shown once: now for the time the
    // app was not running, at wake for the time the machine slept.
    notifications.setCheckedHandler([&store](tavrix::Instant at) { store.recordNotificationCheck(at); });
    store.whenRemindersLoaded([&store, &notifications] { catchUpNotifications(store, notifications); });
    // A notification service that starts after Tavrix (at login) gets what is pending then.
    QObject::connect(&notificationCenter,
                     &tavrix::FreedesktopNotificationCenter::availabilityChanged,
                     [&store, &notifications](bool available) {
                         if (!available) {
                             return;
                         }
                         store.whenRemindersLoaded([&store, &notifications] {
                             const auto& settings = store.settings();
                             notifications.rescheduleAll(
                                 store.reminders(), settings.defaultReminderHour, settings.notificationsEnabled);
                             catchUpNotifications(store, notifications);
                         });
                     });

    // Start at login, turned on once at the first start (the user hears of it in the toast); not by
    // a build of the program that runs from its build tree (the settings still offer the switch).
    const std::string program = QCoreApplication::applicationFilePath().toStdString();
    if (!store.loginStartOffered() && !tavrix::XdgAutostart::runsFromBuildTree(program)) {
        tavrix::XdgAutostart autostart(program);
        if (autostart.isEnabled() || autostart.setEnabled(true)) {
            store.showToast("已开启登录时自动启动，塔维备忘会在后台按时提醒；可在设置 → 系统通知中关闭。");
        }
        store.markLoginStartOffered();
    }
    quitOnTerminate(&app);
    // The notifications on screen are withdrawn (their buttons would reach nobody); what is
    // queued is written, and what failed is written once more, before the process ends.
    QObject::connect(&app, &QCoreApplication::aboutToQuit, [&store, &shell] {
        shell.withdrawNotifications();
        store.flushUnsaved();
    });

    shell.launch(request.inBackground);
    // What could not be read is said once the reminders file has been tried too.
    store.whenRemindersLoaded([&store] {
        QStringList denied;
        for (const auto& u : store.unreadableFiles()) {
            if (u.denied) {
                denied << QString::fromStdString(u.file.string());
                continue;
            }
            store.showToast("无法读取 " + u.file.filename().string() + "，已从空白开始；原文件会在第一次保存前另存为 " +
                                u.file.filename().string() + ".unreadable-…",
                            tavrix::ReminderStore::ToastKind::failure);
        }
        if (!denied.isEmpty()) {
            // Not damage: the file is left as it is, and what it holds is not shown until it can be read.
            auto* box =
                new QMessageBox(QMessageBox::Warning,
                                QStringLiteral("塔维备忘"),
                                QStringLiteral("没有读取权限：%1\n\n塔维备忘不会覆盖这个文件，在此期间的改动不会保存。"
                                               "请检查它的所有者和权限，然后重新打开塔维备忘。")
                                    .arg(denied.join(QLatin1Char('\n'))));
            box->setAttribute(Qt::WA_DeleteOnClose);
            box->show();
        }
    });
    if (!request.uris.isEmpty()) {
        shell.open(request.uris);
    }
    if (!request.action.isEmpty()) {
        shell.activateAction(request.action);
    }
    abandon.exitCode = QApplication::exec();
    return abandon.exitCode;
}
