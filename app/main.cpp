#include <QApplication>
#include <QFileDialog>
#include <QLabel>
#include <QLibraryInfo>
#include <QMainWindow>
#include <QMenuBar>
#include <QMessageBox>
#include <QTranslator>
#include <QVBoxLayout>
#include <QWidget>

#include "app/QtTimerScheduler.h"
#include "core/interchange/ICalendar.h"
#include "core/notifications/NotificationManager.h"
#include "core/store/DataDirectoryLock.h"
#include "core/store/ReminderStore.h"
#include "platform/FreedesktopNotificationCenter.h"
#include "platform/SystemCredentialStore.h"

// The first window of Tavrix: it loads the store from the user's data directory and shows how
// many reminders it holds. The real main window grows from here.
int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Tavrix"));
    QApplication::setApplicationDisplayName(QStringLiteral("塔维备忘"));
    QApplication::setDesktopFileName(QStringLiteral("app.tavrix.Tavrix"));
    // Qt's own texts (the file dialogs' buttons and labels) in Chinese, like the rest of the app.
    QTranslator qtTexts;
    if (qtTexts.load(QLocale(QStringLiteral("zh_CN")),
                     QStringLiteral("qtbase"),
                     QStringLiteral("_"),
                     QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        QApplication::installTranslator(&qtTexts);
    }

    const auto dataDirectory = tavrix::ReminderStore::defaultDataDirectory();
    // One writer per data directory: while another Tavrix holds it, this one writes nothing; a
    // changing tavrix-cli command is waited for.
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
    tavrix::ReminderStoreServices services;
    services.timers = &timers;
    services.credentials = credentials.get();
    services.notifier = &notifications;
    tavrix::ReminderStore store(dataDirectory, services);

    QMainWindow window;
    window.setObjectName(QStringLiteral("main"));
    window.setWindowTitle(QStringLiteral("塔维备忘"));
    auto* central = new QWidget(&window);
    window.setCentralWidget(central);
    auto* layout = new QVBoxLayout(central);
    auto* count = new QLabel(&window);
    count->setObjectName(QStringLiteral("reminderCount"));
    count->setAlignment(Qt::AlignCenter);
    layout->addWidget(count);
    // The store's toast: what it says of saves (「保存失败：…」) and of files it could not read.
    auto* toast = new QLabel(&window);
    toast->setObjectName(QStringLiteral("toast"));
    toast->setAlignment(Qt::AlignCenter);
    toast->setWordWrap(true);
    layout->addWidget(toast);

    const auto refresh = [&] {
        std::size_t open = 0;
        for (const auto& r : store.reminders()) {
            open += r.isCompleted ? 0 : 1;
        }
        count->setText(QStringLiteral("共 %1 条提醒事项，%2 条待办").arg(store.reminders().size()).arg(open));
    };
    refresh();
    store.subscribe([&](tavrix::ReminderStore::Change c) {
        if (c == tavrix::ReminderStore::Change::reminders) {
            refresh();
        } else if (c == tavrix::ReminderStore::Change::statusToast) {
            toast->setText(QString::fromStdString(store.statusToast().value_or(std::string())));
        }
    });
    for (const auto& u : store.unreadableFiles()) {
        store.showToast("无法读取 " + u.file.filename().string() + "，已从空白开始；原文件会在第一次保存前另存为 " +
                        u.file.filename().string() + ".unreadable-…");
    }
    // File: iCalendar out and in, each told in the toast.
    QMenu* file = window.menuBar()->addMenu(QStringLiteral("文件"));
    file->setObjectName(QStringLiteral("fileMenu"));
    QAction* exportAction = file->addAction(QStringLiteral("导出为 iCalendar…"), &window, [&] {
        const QString path = QFileDialog::getSaveFileName(&window,
                                                          QStringLiteral("导出为 iCalendar"),
                                                          QStringLiteral("塔维备忘.ics"),
                                                          QStringLiteral("iCalendar (*.ics)"));
        if (path.isEmpty()) {
            return;
        }
        const auto done =
            tavrix::ICalendar::exportToFile(path.toStdString(), store.reminders(), store.now(), store.calendar());
        store.showToast(done ? "已导出 " + std::to_string(store.reminders().size()) + " 条提醒事项" : done.error());
    });
    exportAction->setObjectName(QStringLiteral("exportICalendar"));
    QAction* importAction = file->addAction(QStringLiteral("从 iCalendar 导入…"), &window, [&] {
        const QString path = QFileDialog::getOpenFileName(
            &window, QStringLiteral("从 iCalendar 导入"), QString(), QStringLiteral("iCalendar (*.ics)"));
        if (path.isEmpty()) {
            return;
        }
        const auto summary = tavrix::ICalendar::importFileInto(store, path.toStdString());
        // A failed save has told the toast already.
        if (!summary || !store.saveFailure()) {
            store.showToast(summary ? summary->text() : summary.error());
        }
    });
    importAction->setObjectName(QStringLiteral("importICalendar"));
    file->addSeparator();
    file->addAction(QStringLiteral("退出"), QKeySequence::Quit, &app, &QApplication::quit);

    // Changes whose save failed are written again at quit.
    QObject::connect(&app, &QCoreApplication::aboutToQuit, [&store] { store.flushUnsaved(); });

    window.resize(420, 240);
    window.show();
    return QApplication::exec();
}
