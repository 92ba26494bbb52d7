#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

#include <QApplication>
#include <QDBusConnection>
#include <QLibraryInfo>
#include <QMessageBox>
#include <QSocketNotifier>
#include <QTranslator>

#include "app/QtTimerScheduler.h"
#include "app/shell/ApplicationService.h"
#include "app/shell/BackgroundFileWriter.h"
#include "app/shell/TavrixApp.h"
#include "app/widgets/Icons.h"
#include "core/notifications/NotificationManager.h"
#include "core/store/DataDirectoryLock.h"
#include "core/store/ReminderStore.h"
#include "platform/FreedesktopNotificationCenter.h"
#include "platform/SystemCredentialStore.h"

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

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Tavrix"));
    // The main window is titled with it; other windows get it appended ("设置 — 塔维备忘 Tavrix").
    QApplication::setApplicationDisplayName(QStringLiteral("塔维备忘 Tavrix"));
    QApplication::setDesktopFileName(QStringLiteral("app.tavrix.Tavrix"));
    // Qt's own texts (the file dialogs' buttons and labels) in Chinese, like the rest of the app.
    QTranslator qtTexts;
    if (qtTexts.load(QLocale(QStringLiteral("zh_CN")),
                     QStringLiteral("qtbase"),
                     QStringLiteral("_"),
                     QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        QApplication::installTranslator(&qtTexts);
    }
    useChineseFonts();
    tavrix::ensureIconTheme();

    // One Tavrix per user: a second launch brings the first to the front and leaves.
    tavrix::ApplicationService instance(QDBusConnection::sessionBus());
    if (instance.claim() == tavrix::ApplicationService::Claim::handedOver) {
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
    tavrix::NotificationManager notifications(notificationCenter, tavrix::SystemClock::shared());
    // Saves leave the GUI thread at once; the writer thread writes the newest state of each file.
    tavrix::BackgroundFileWriter writer;
    tavrix::ReminderStoreServices services;
    services.timers = &timers;
    services.credentials = credentials.get();
    services.notifier = &notifications;
    services.writer = &writer;
    tavrix::ReminderStore store(dataDirectory, services);

    tavrix::TavrixApp::Options options;
    options.notifications = &notifications;
    tavrix::TavrixApp shell(store, std::move(options));
    instance.setHandlers({[&shell] { shell.activate(); },
                          [&shell](const QString& action) { shell.activateAction(action); },
                          [&shell](const QStringList& uris) { shell.open(uris); }});
    for (const auto& u : store.unreadableFiles()) {
        store.showToast("无法读取 " + u.file.filename().string() + "，已从空白开始；原文件会在第一次保存前另存为 " +
                        u.file.filename().string() + ".unreadable-…");
    }
    quitOnTerminate(&app);
    // What is queued is written, and what failed is written once more, before the process ends.
    QObject::connect(&app, &QCoreApplication::aboutToQuit, [&store] { store.flushUnsaved(); });

    shell.launch();
    return QApplication::exec();
}
