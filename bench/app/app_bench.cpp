// The main window on a large data directory, under a real X server: cold start to the first
// painted window, a keystroke in the search field (re-filter and repaint), a keystroke in the
// detail editor's title (until it returns to the event loop), painting while scrolling the
// whole list, resident memory, and the notifications with 10 000 future reminders (rescheduling
// them all, a keystroke in the settings' base URL), and the import window (a large home listed, a
// dropped screenshot, opened from the menu beside a bare dialog). Run by bench/app/run, which
// prepares the data, a display and a private session bus with a notification server.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <time.h>
#include <unistd.h>
#include <vector>

#include <QApplication>
#include <QDialog>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListView>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QStringListModel>
#include <QThreadPool>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

#include "app/QtTimerScheduler.h"
#include "app/import/SmartImportView.h"
#include "app/mainwindow/ContentView.h"
#include "app/reminders/ReminderListModel.h"
#include "app/shell/TavrixApp.h"
#include "app/state/AppNavigationState.h"
#include "app/state/BackgroundFileWriter.h"
#include "app/state/RemindersLoad.h"
#include "app/state/StoreSignals.h"
#include "app/widgets/Icons.h"
#include "core/notifications/NotificationManager.h"
#include "core/store/ReminderStore.h"
#include "platform/FreedesktopNotificationCenter.h"

namespace {

using Clock = std::chrono::steady_clock;

double ms(Clock::duration d)
{
    return std::chrono::duration<double, std::milli>(d).count();
}

long statusKB(const char* key)
{
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind(key, 0) == 0) {
            return std::stol(line.substr(std::string(key).size()));
        }
    }
    return -1;
}

struct Stats
{
    double median;
    double p95;
    double max;
};

Stats stats(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    if (v.empty()) {
        return {0, 0, 0};
    }
    return {v[v.size() / 2], v[std::min(v.size() - 1, v.size() * 95 / 100)], v.back()};
}

void key(QWidget* w, const QString& text, int code = 0)
{
    QKeyEvent press(QEvent::KeyPress, code, Qt::NoModifier, text);
    QApplication::sendEvent(w, &press);
    QKeyEvent release(QEvent::KeyRelease, code, Qt::NoModifier, text);
    QApplication::sendEvent(w, &release);
}

// The longest time the GUI thread did not turn its event loop, from the gaps between the ticks
// of a 1 ms timer.
struct StallMeter
{
    QTimer timer;
    Clock::time_point last = Clock::now();
    double longest = 0;
    StallMeter()
    {
        timer.setInterval(1);
        QObject::connect(&timer, &QTimer::timeout, [this] {
            const auto now = Clock::now();
            longest = std::max(longest, ms(now - last));
            last = now;
        });
        timer.start();
    }
};

void report(const char* what, Stats s, double target)
{
    std::printf("%-44s median %7.2f ms  p95 %7.2f ms  max %7.2f ms   target <= %.0f ms: %s\n",
                what,
                s.median,
                s.p95,
                s.max,
                target,
                s.p95 <= target ? "met" : "NOT MET");
}

// The end of the first paint of any widget `which` picks, and of the first paint `shown` picks.
struct PaintWatch final : QObject
{
    std::function<bool(QWidget*)> which;
    std::function<bool(QWidget*)> shown;
    std::optional<Clock::time_point> first;
    std::optional<Clock::time_point> whenShown;
    explicit PaintWatch(std::function<bool(QWidget*)> pick)
        : which(std::move(pick))
    {
        qApp->installEventFilter(this);
    }
    bool eventFilter(QObject* o, QEvent* e) override
    {
        auto* w = o->isWidgetType() ? static_cast<QWidget*>(o) : nullptr;
        if (e->type() != QEvent::Paint || !w) {
            return false;
        }
        // Noted on the next turn of the event loop: once the paint is done and on the screen.
        const auto note = [this](std::optional<Clock::time_point> PaintWatch::*at) {
            QMetaObject::invokeMethod(
                this,
                [this, at] {
                    if (!(this->*at)) {
                        this->*at = Clock::now();
                    }
                },
                Qt::QueuedConnection);
        };
        if (!first && which(w)) {
            note(&PaintWatch::first);
        }
        if (!whenShown && shown && which(w) && shown(w)) {
            note(&PaintWatch::whenShown);
        }
        return false;
    }
};

} // namespace

// How long ago the process was started (exec, dynamic loading), from /proc, in 10 ms ticks.
double sinceProcessStart()
{
    std::ifstream in("/proc/self/stat");
    std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const auto close = stat.rfind(')');
    std::istringstream fields(stat.substr(close + 2));
    std::string field;
    for (int i = 3; i <= 22; ++i) {
        fields >> field; // field 22 is starttime
    }
    timespec boot{};
    clock_gettime(CLOCK_BOOTTIME, &boot);
    const double ticks = double(sysconf(_SC_CLK_TCK));
    return (boot.tv_sec + boot.tv_nsec / 1e9 - std::stod(field) / ticks) * 1000.0;
}

int main(int argc, char** argv)
{
    const double beforeMain = sinceProcessStart();
    const auto start = Clock::now();
    QApplication app(argc, argv);
    QApplication::setApplicationDisplayName(QStringLiteral("塔维备忘 Tavrix"));
    tavrix::ensureIconTheme();
    tavrix::QtTimerScheduler timers;
    tavrix::BackgroundFileWriter writer;
    // As the app has them: the session bus's notification server (bench/app/run starts one).
    tavrix::FreedesktopNotificationCenter notificationCenter;
    tavrix::NotificationManager notifications(notificationCenter, tavrix::SystemClock::shared(), timers);
    tavrix::ReminderStoreServices services;
    services.timers = &timers;
    services.writer = &writer;
    services.notifier = &notifications;
    // As the app starts: the reminders read on the pool while the window shows, handed to the
    // store after its first frame.
    services.loadRemindersLater = true;
    tavrix::ReminderStore store(std::nullopt, services);
    QObject loading;
    tavrix::AfterFirstPaint afterFirstPaint;
    tavrix::loadRemindersInBackground(store, &loading, *QThreadPool::globalInstance(), &afterFirstPaint);
    tavrix::TavrixApp::Options options;
    options.tray = false;
    options.notifications = &notifications;
    // The import windows the shell opens list the bench's home, while the figure of the import
    // window is taken (the user's home otherwise, as the app has it).
    std::atomic<bool> listHome{false};
    if (const char* home = std::getenv("TAVRIX_BENCH_CONV_HOME")) {
        options.importServices = tavrix::ImportServices::defaults(std::filesystem::path(home));
        options.importServices->scan =
            [&listHome, scan = options.importServices->scan, user = tavrix::ImportServices::defaults().scan](
                const std::vector<std::string>& paths) { return listHome ? scan(paths) : user(paths); };
    }
    options.afterFirstPaint = &afterFirstPaint;
    tavrix::TavrixApp shell(store, std::move(options));
    QListView* list = shell.mainWindow()->findChild<QListView*>(QStringLiteral("reminderList"));

    // Cold start: to the end of the first paint of the reminder list.
    bool painted = false;
    Clock::time_point firstPaint;
    struct Watch final : QObject
    {
        bool* painted;
        Clock::time_point* at;
        bool eventFilter(QObject*, QEvent* e) override
        {
            if (e->type() == QEvent::UpdateRequest || e->type() == QEvent::Paint) {
                QMetaObject::invokeMethod(
                    qApp,
                    [p = painted, t = at] {
                        if (!*p) {
                            *p = true;
                            *t = Clock::now();
                        }
                    },
                    Qt::QueuedConnection);
            }
            return false;
        }
    } watch;
    watch.painted = &painted;
    watch.at = &firstPaint;
    list->viewport()->installEventFilter(&watch);
    shell.launch();
    while (!painted) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    const double cold = ms(firstPaint - start) + beforeMain;
    // Then the reminders, read meanwhile, in the list: to the end of the paint that shows them,
    // and the longest the GUI thread was blocked from the first paint until then and through the
    // turns that follow (the rows' layout, the search index).
    StallMeter arriving;
    while (!store.remindersLoaded()) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    painted = false;
    list->viewport()->update();
    while (!painted) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    const double shown = ms(firstPaint - start) + beforeMain;
    list->viewport()->removeEventFilter(&watch);
    std::printf("reminders: %zu, shown in the list: %d; notification service %s, %zu pending\n",
                store.reminders().size(),
                list->model()->rowCount(),
                notifications.isAvailable() ? "present" : "ABSENT",
                notificationCenter.pendingCount());
    std::printf("%-44s %7.1f ms (%.0f ms of it before main)   target <= 500 ms: %s\n",
                "cold start to the first painted window",
                cold,
                beforeMain,
                cold <= 500 ? "met" : "NOT MET");
    std::printf("%-44s %7.1f ms (not a target)\n", "  the reminders read and shown in the list", shown);
    // Against a bare Qt window with a list of as many rows, started just before (bench/app/run):
    // at most 3 times its start with 100 000 reminders, 1.3 times with 10 000.
    if (const char* bare = std::getenv("TAVRIX_BENCH_BARE_MS")) {
        const double bareMs = std::atof(bare);
        const double factor = store.reminders().size() > 10000 ? 3.0 : 1.3;
        std::printf("%-44s %7.1f ms; the main window %.2f times that   target <= %.1f times: %s\n",
                    "  a bare Qt window with a list as long",
                    bareMs,
                    cold / bareMs,
                    factor,
                    cold <= factor * bareMs ? "met" : "NOT MET");
    }

    // Let the batched layout of the rows finish.
    for (int i = 0; i < 200; ++i) {
        QCoreApplication::processEvents();
    }
    std::printf("%-44s %7.1f ms   target <= 50 ms: %s\n",
                "  longest GUI-thread block as they arrive",
                arriving.longest,
                arriving.longest <= 50 ? "met" : "NOT MET");
    arriving.timer.stop();

    // A keystroke in the search field: the key, the re-filter, the repaint of the list.
    auto* search = shell.mainWindow()->findChild<QLineEdit*>(QStringLiteral("searchField"));
    std::vector<double> searchTimes;
    for (int round = 0; round < 5; ++round) {
        for (const QString& c : {QStringLiteral("提"), QStringLiteral("交")}) {
            const auto t = Clock::now();
            key(search, c);
            QCoreApplication::processEvents();
            list->viewport()->repaint();
            searchTimes.push_back(ms(Clock::now() - t));
        }
        for (int i = 0; i < 2; ++i) {
            const auto t = Clock::now();
            key(search, QString(), Qt::Key_Backspace);
            QCoreApplication::processEvents();
            list->viewport()->repaint();
            searchTimes.push_back(ms(Clock::now() - t));
        }
    }
    report("search keystroke: re-filter and repaint", stats(searchTimes), 8);
    {
        // The store's filter of every reminder, and the list model read afresh (another list, an
        // undescribed change), neither on the path of a keystroke.
        std::vector<double> filter;
        std::vector<double> model;
        auto* pane = shell.mainWindow()->findChild<QListView*>(QStringLiteral("reminderList"));
        auto* listModel = static_cast<tavrix::ReminderListModel*>(pane->model());
        store.setSearchText("提交");
        for (int i = 0; i < 10; ++i) {
            auto t = Clock::now();
            (void)store.filteredReminderPointers();
            filter.push_back(ms(Clock::now() - t));
            t = Clock::now();
            listModel->refresh();
            model.push_back(ms(Clock::now() - t));
        }
        store.setSearchText("");
        QCoreApplication::processEvents();
        const Stats f = stats(filter);
        const Stats m = stats(model);
        std::printf("  the store's filter (search 提交)             median %7.2f ms; the model read afresh %7.2f ms\n",
                    f.median,
                    m.median);
    }

    // A keystroke in the detail editor's title: until control returns to the event loop, then
    // (reported apart) the refresh of the list and sidebar that follows on the next turn.
    // The first shown reminder, found without a copy of the whole list (which the app never makes).
    store.setSelectedReminderId(store.filteredReminderPointers().front()->id);
    QCoreApplication::processEvents();
    auto* title = shell.mainWindow()->findChild<QPlainTextEdit*>(QStringLiteral("detailTitle"));
    title->setFocus();
    title->moveCursor(QTextCursor::End);
    std::vector<double> typing;
    std::vector<double> after;
    for (int i = 0; i < (std::getenv("TAVRIX_BENCH_TYPING") ? 400 : 40); ++i) {
        const auto t = Clock::now();
        key(title, i % 2 ? QStringLiteral("字") : QStringLiteral("a"));
        const auto back = Clock::now();
        typing.push_back(ms(back - t));
        QCoreApplication::processEvents();
        after.push_back(ms(Clock::now() - back));
    }
    report("title keystroke: back to the event loop", stats(typing), 4);

    const Stats a = stats(after);
    std::printf("%-44s median %7.2f ms  p95 %7.2f ms  max %7.2f ms   (not a target)\n",
                "  then the list/sidebar refresh",
                a.median,
                a.p95,
                a.max);

    // Scrolling the whole list, one step of three rows per frame.
    QScrollBar* bar = list->verticalScrollBar();
    bar->setValue(0);
    // The rows are laid out in batches on idle turns of the event loop: wait for the last.
    for (int stable = 0, last = -1; stable < 50;) {
        QEventLoop pause; // 5 ms of the event loop: the batches are laid out on timers
        QTimer::singleShot(5, &pause, &QEventLoop::quit);
        pause.exec();
        stable = bar->maximum() == last ? stable + 1 : 0;
        last = bar->maximum();
    }
    std::vector<double> frames;
    const int step = std::max(1, bar->singleStep() * 3);
    for (int v = 0; v <= bar->maximum(); v += step) {
        const auto t = Clock::now();
        bar->setValue(v);
        list->viewport()->repaint();
        frames.push_back(ms(Clock::now() - t));
    }
    std::printf("scroll frames: %zu over %d px (%d rows)\n", frames.size(), bar->maximum(), list->model()->rowCount());
    report("scroll: paint per frame", stats(frames), 16);

    writer.flush();
    const long rss = statusKB("VmRSS:");
    const long hwm = statusKB("VmHWM:");
    std::printf("%-44s %7.1f MB (peak %.1f MB)   target <= 200 MB: %s\n",
                "resident memory",
                rss / 1024.0,
                hwm / 1024.0,
                hwm / 1024.0 <= 200 ? "met" : "NOT MET");

    // Notifications with 10 000 reminders in the future: rescheduling them all (at start, when
    // the default hour or the switch changes, when the service appears), then a keystroke in
    // the settings' base URL (each saves the settings) until the event loop has handled all
    // that follows from it.
    {
        std::vector<tavrix::ReminderItem> future = store.reminders();
        future.resize(std::min<std::size_t>(future.size(), 10000));
        const tavrix::Instant now = store.now();
        for (std::size_t i = 0; i < future.size(); ++i) {
            future[i].isCompleted = false;
            future[i].dueDate = now + std::chrono::minutes(7 * i + 5);
            future[i].hasTime = i % 4 != 0; // a quarter date-only, at the default hour
        }
        std::vector<double> reschedule;
        for (int i = 0; i < 10; ++i) {
            const auto t = Clock::now();
            notifications.rescheduleAll(future, 9, true);
            reschedule.push_back(ms(Clock::now() - t));
        }
        std::printf(
            "notifications: %zu pending of %zu future reminders\n", notificationCenter.pendingCount(), future.size());
        report("rescheduleAll of the future reminders", stats(reschedule), 20);

        store.setReminders(future);
        tavrix::AppSettings online = store.settings();
        online.aiProvider = tavrix::AIProviderType::openAICompatible;
        store.setSettings(online);
        store.saveSettings();
        shell.showSettingsWindow();
        for (int i = 0; i < 50; ++i) {
            QCoreApplication::processEvents();
        }
        auto* baseURL = shell.settingsWindow()->findChild<QLineEdit*>(QStringLiteral("baseURLField"));
        baseURL->setFocus();
        baseURL->end(false);
        std::vector<double> keystrokes;
        for (int i = 0; i < 40; ++i) {
            const auto t = Clock::now();
            if (i % 4 == 3) {
                key(baseURL, QString(), Qt::Key_Backspace);
            } else {
                key(baseURL, QStringLiteral("v"));
            }
            QCoreApplication::processEvents();
            keystrokes.push_back(ms(Clock::now() - t));
        }
        report("settings keystroke (base URL), 10 000 future", stats(keystrokes), 8);
        std::printf("  still pending after typing: %zu\n", notificationCenter.pendingCount());
        shell.settingsWindow()->close();
        store.setSettings(tavrix::AppSettings{});
        store.saveSettings();
    }

    // The import window: time to the conversation list on a large home, and to drafts for a
    // dropped 1080p screenshot; meanwhile the longest time the event loop did not turn (the
    // stall meter).
    const auto waitFor = [](const std::function<bool()>& done, int seconds) {
        const auto until = Clock::now() + std::chrono::seconds(seconds);
        while (!done() && Clock::now() < until) {
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents); // the stall meter's timer wakes it
        }
        return done();
    };
    if (const char* home = std::getenv("TAVRIX_BENCH_CONV_HOME")) {
        // The window scans on appearance; its services read this home instead of the user's.
        tavrix::ImportServices importServices = tavrix::ImportServices::defaults(std::filesystem::path(home));
        tavrix::AppSettings withExports = store.settings();
        withExports.customChatPaths = {(std::filesystem::path(home) / "exports").string(),
                                       (std::filesystem::path(home) / "notes").string()};
        store.setSettings(withExports);
        tavrix::StoreSignals signals2(store);
        tavrix::AppNavigationState navigation;
        navigation.setSmartImportTab(tavrix::SmartImportTab::aiChatName);
        StallMeter meter;
        const auto t = Clock::now();
        auto* view = new tavrix::SmartImportView(store, signals2, navigation, importServices, shell.mainWindow());
        view->show();
        bool listed = false;
        QObject::connect(view, &tavrix::SmartImportView::scanFinished, [&] { listed = true; });
        const bool ok = waitFor([&] { return listed; }, 120);
        QCoreApplication::processEvents();
        const double took = ms(Clock::now() - t);
        const double listedMB = statusKB("VmRSS:") / 1024.0;
        std::printf("%-44s %7.1f ms for %zu conversations   target <= 1500 ms: %s\n",
                    "AI-chat tab: opening to the listed home",
                    took,
                    view->allConversations().size(),
                    ok && took <= 1500 ? "met" : "NOT MET");
        std::printf("%-44s %7.1f ms   target <= 50 ms: %s\n",
                    "  longest event-loop stall meanwhile",
                    meter.longest,
                    meter.longest <= 50 ? "met" : "NOT MET");
        std::printf("%-44s %7.1f MB   target <= 150 MB: %s\n",
                    "  resident memory once listed",
                    listedMB,
                    listedMB <= 150 ? "met" : "NOT MET");
        // A keystroke in its search field, answered off the GUI thread.
        meter.longest = 0;
        meter.last = Clock::now();
        auto* query = view->findChild<QLineEdit*>(QStringLiteral("chatNameQuery"));
        const auto s0 = Clock::now();
        key(query, QStringLiteral("会"));
        const double keyMs = ms(Clock::now() - s0);
        QThreadPool::globalInstance()->waitForDone();
        QCoreApplication::processEvents();
        std::printf("%-44s %7.1f ms (search on the pool: %.0f ms more)\n",
                    "  a keystroke in its search field",
                    keyMs,
                    ms(Clock::now() - s0) - keyMs);
        std::printf("%-44s %7.1f MB (their messages stay in the files)   target <= 150 MB: %s\n",
                    "  resident memory after the search",
                    statusKB("VmRSS:") / 1024.0,
                    statusKB("VmRSS:") / 1024.0 <= 150 ? "met" : "NOT MET");
        delete view;
        store.setSettings(tavrix::AppSettings{});
    }
    if (const char* shot = std::getenv("TAVRIX_BENCH_SCREENSHOT")) {
        // As a user does it: the file dropped on the main window, which opens the import window
        // with it; until its drafts are shown.
        std::vector<double> times;
        double longest = 0;
        std::size_t drafts = 0;
        for (int run = 0; run < 3; ++run) {
            StallMeter meter;
            QMimeData drop;
            drop.setUrls({QUrl::fromLocalFile(QString::fromLocal8Bit(shot))});
            const auto t = Clock::now();
            shell.content()->handleDroppedProviders(&drop);
            tavrix::SmartImportView* view = nullptr;
            waitFor(
                [&] {
                    return (view = qobject_cast<tavrix::SmartImportView*>(shell.content()->presentedSheet())) !=
                           nullptr;
                },
                30);
            bool done = false;
            if (view) {
                QObject::connect(view, &tavrix::SmartImportView::extractionFinished, [&] { done = true; });
                waitFor([&] { return done; }, 60);
                QCoreApplication::processEvents();
                drafts = view->extractedDrafts().size();
            }
            times.push_back(ms(Clock::now() - t));
            longest = std::max(longest, meter.longest);
            if (view) {
                view->reject();
            }
            waitFor([&] { return shell.content()->presentedSheet() == nullptr; }, 10);
            QThreadPool::globalInstance()->waitForDone(); // its scan of the home
        }
        const Stats st = stats(times);
        std::printf("%-44s first %7.1f ms, then median %7.1f ms, %zu drafts   target <= 1500 ms: %s\n",
                    "1080p screenshot dropped on the main window",
                    times.front(),
                    st.median,
                    drafts,
                    st.max <= 1500 ? "met" : "NOT MET");
        std::printf("%-44s %7.1f ms (making the window included; not a target)\n",
                    "  longest event-loop stall meanwhile",
                    longest);
    }

    if (const char* home = std::getenv("TAVRIX_BENCH_CONV_HOME")) {
        // The import window as a user opens it (按 AI 聊天名字导入提醒 in the 文件 menu), on the AI-chat
        // tab, with this home's conversations: from the click to the end of the window's first
        // paint, and to the end of the paint that shows the list; beside a bare Qt window (a
        // dialog with a list of as many rows) opened the same way, each three times.
        tavrix::AppSettings withExports = store.settings();
        withExports.customChatPaths = {(std::filesystem::path(home) / "exports").string(),
                                       (std::filesystem::path(home) / "notes").string()};
        store.setSettings(withExports);
        listHome = true;
        // As the app does it shortly after start: the list scanned ahead, on an idle thread.
        const auto ahead = Clock::now();
        shell.conversationCatalog().refresh(withExports.customChatPaths, true);
        waitFor([&] { return !shell.conversationCatalog().isScanning(); }, 120);
        const double aheadMs = ms(Clock::now() - ahead);
        std::vector<double> bare;
        std::vector<double> firstPaints;
        std::vector<double> listed;
        std::vector<double> fresh;
        std::size_t rows = 0;
        std::size_t conversations = 0;
        for (int run = 0; run < 3; ++run) {
            if (run == 2) {
                // A note changed since: its folder is read again, the others are not.
                const auto note = std::filesystem::path(home) / "notes/note-0000.md";
                std::error_code ec;
                std::filesystem::last_write_time(note, std::filesystem::file_time_type::clock::now(), ec);
            }
            {
                QDialog dialog(shell.mainWindow());
                dialog.setWindowModality(Qt::WindowModal);
                dialog.resize(860, 620);
                auto* layout = new QVBoxLayout(&dialog);
                auto* rowsView = new QListView(&dialog);
                QStringList texts;
                for (int i = 0; i < 3000; ++i) {
                    texts << QStringLiteral("对话 %1").arg(i);
                }
                auto* model = new QStringListModel(texts, &dialog);
                rowsView->setModel(model);
                layout->addWidget(rowsView);
                PaintWatch bareWatch([&](QWidget* w) { return w->window() == &dialog; });
                const auto t = Clock::now();
                dialog.open();
                waitFor([&] { return bareWatch.first.has_value(); }, 10);
                bare.push_back(ms(*bareWatch.first - t));
                dialog.reject();
            }
            QCoreApplication::processEvents();
            PaintWatch openWatch(
                [](QWidget* w) { return qobject_cast<tavrix::SmartImportView*>(w->window()) != nullptr; });
            openWatch.shown = [](QWidget* w) {
                auto* chats = qobject_cast<QListView*>(w->parentWidget());
                return chats && chats->objectName() == QStringLiteral("chatList") && chats->model()->rowCount() > 0;
            };
            auto* menuAction = shell.mainWindow()->findChild<QAction*>(QStringLiteral("actionAIChatImport"));
            const auto t = Clock::now();
            menuAction->trigger();
            const bool ok = waitFor([&] { return openWatch.whenShown.has_value(); }, 120);
            auto* view = qobject_cast<tavrix::SmartImportView*>(shell.content()->presentedSheet());
            firstPaints.push_back(openWatch.first ? ms(*openWatch.first - t) : -1);
            listed.push_back(ok ? ms(*openWatch.whenShown - t) : -1);
            if (view) {
                rows = std::size_t(view->findChild<QListView*>(QStringLiteral("chatList"))->model()->rowCount());
                waitFor([&] { return !view->isScanningChats(); }, 120);
                fresh.push_back(ms(Clock::now() - t));
                conversations = view->allConversations().size();
                view->reject();
            }
            waitFor([&] { return shell.content()->presentedSheet() == nullptr; }, 10);
            QThreadPool::globalInstance()->waitForDone();
            QCoreApplication::processEvents();
        }
        listHome = false;
        const Stats b = stats(bare);
        const Stats p = stats(firstPaints);
        const Stats l = stats(listed);
        std::printf("import window (AI-chat tab, %zu conversations, %zu rows listed):\n", conversations, rows);
        std::printf("%-44s first %7.1f ms, then median %7.1f ms\n",
                    "  a bare Qt dialog with a list: painted",
                    bare.front(),
                    b.median);
        std::printf("%-44s first %7.1f ms, then median %7.1f ms\n",
                    "  click to the window's first paint",
                    firstPaints.front(),
                    p.median);
        std::printf("%-44s first %7.1f ms, then median %7.1f ms   target <= 150 ms: %s\n",
                    "  click to the conversations listed",
                    listed.front(),
                    l.median,
                    l.max >= 0 && l.max <= 150 ? "met" : "NOT MET");
        if (!fresh.empty()) {
            std::printf("%-44s %7.1f ms before; the fresh list in %.1f, %.1f, %.1f ms (a note changed before "
                        "the third)\n",
                        "  the list scanned ahead (idle thread)",
                        aheadMs,
                        fresh[0],
                        fresh.size() > 1 ? fresh[1] : 0.0,
                        fresh.size() > 2 ? fresh[2] : 0.0);
        }
        store.setSettings(tavrix::AppSettings{});
    }

    return 0;
}
