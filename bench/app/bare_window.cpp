// The yardstick of the main window's start: a bare Qt window holding a list of as many rows as
// there are reminders, measured like app_bench measures the main window (from the process start
// to the end of the first paint of the list):
//   bare_window COUNT
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <time.h>
#include <unistd.h>

#include <QApplication>
#include <QListView>
#include <QMainWindow>
#include <QStringListModel>

namespace {

using Clock = std::chrono::steady_clock;

// How long ago the process was started, from /proc, in 10 ms ticks (as app_bench has it).
double sinceProcessStart()
{
    std::ifstream in("/proc/self/stat");
    std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::istringstream fields(stat.substr(stat.rfind(')') + 2));
    std::string field;
    for (int i = 3; i <= 22; ++i) {
        fields >> field;
    }
    timespec boot{};
    clock_gettime(CLOCK_BOOTTIME, &boot);
    return (double(boot.tv_sec) + double(boot.tv_nsec) / 1e9 - std::stod(field) / double(sysconf(_SC_CLK_TCK))) *
           1000.0;
}

struct Watch final : QObject
{
    bool painted = false;
    Clock::time_point at;
    bool eventFilter(QObject*, QEvent* e) override
    {
        if ((e->type() == QEvent::UpdateRequest || e->type() == QEvent::Paint) && !painted) {
            QMetaObject::invokeMethod(
                qApp,
                [this] {
                    if (!painted) {
                        painted = true;
                        at = Clock::now();
                    }
                },
                Qt::QueuedConnection);
        }
        return false;
    }
};

} // namespace

int main(int argc, char** argv)
{
    const double beforeMain = sinceProcessStart();
    const auto start = Clock::now();
    QApplication app(argc, argv);
    const int count = argc > 1 ? std::atoi(argv[1]) : 10000;
    QStringList rows;
    rows.reserve(count);
    for (int i = 0; i < count; ++i) {
        rows << QStringLiteral("提交项目周报（%1）").arg(i);
    }
    QStringListModel model(rows);
    QMainWindow window;
    auto* list = new QListView(&window);
    list->setModel(&model);
    list->setLayoutMode(QListView::Batched);
    list->setBatchSize(100);
    window.setCentralWidget(list);
    window.resize(1120, 720);
    Watch watch;
    list->viewport()->installEventFilter(&watch);
    window.show();
    while (!watch.painted) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    std::printf("%.1f\n", std::chrono::duration<double, std::milli>(watch.at - start).count() + beforeMain);
    return 0;
}
