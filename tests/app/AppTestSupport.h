#pragma once

#include <memory>

#include <QAbstractButton>
#include <QApplication>
#include <QCoreApplication>
#include <QTest>

#include "app/shell/TavrixApp.h"
#include "core/store/ReminderStore.h"
#include "tests/platform/QtTestApplication.h"
#include "tests/support/TestSupport.h"

namespace tavrix::test {

// The real shell around a store in a temporary directory, at a fixed instant in Asia/Shanghai.
class AppFixture
{
  public:
    explicit AppFixture(const char* now = "2026-12-21T13:00:00Z") // 21:00 in Shanghai
        : clock(at(now))
    {
        ensureQtApplication<QApplication>();
    }

    ReminderStore& store()
    {
        if (!m_store) {
            m_store = std::make_unique<ReminderStore>(
                temp.path() / "Tavrix", ReminderStore::Services{&clock, &timers, nullptr, nullptr, [] {
                                                                    return *Calendar::inZone("Asia/Shanghai");
                                                                }});
        }
        return *m_store;
    }
    TavrixApp& app()
    {
        if (!m_app) {
            m_app = std::make_unique<TavrixApp>(store(), TavrixApp::Options{false, nullptr});
            m_app->mainWindow()->show();
            settle();
        }
        return *m_app;
    }
    template <typename W> W* find(const char* name)
    {
        W* w = app().mainWindow()->findChild<W*>(QString::fromLatin1(name));
        if (!w) {
            for (QWidget* top : QApplication::topLevelWidgets()) {
                if ((w = top->findChild<W*>(QString::fromLatin1(name)))) {
                    break;
                }
            }
        }
        return w;
    }
    void click(const char* name)
    {
        auto* b = find<QAbstractButton>(name);
        if (!b) {
            ADD_FAILURE() << "no button " << name;
            return;
        }
        QTest::mouseClick(b, Qt::LeftButton);
        settle();
    }
    // Runs what the views queued (their refresh, the sheets).
    static void settle()
    {
        for (int i = 0; i < 3; ++i) {
            QCoreApplication::processEvents();
        }
    }
    ReminderItem add(const char* title,
                     std::optional<Instant> due = std::nullopt,
                     ReminderPriority priority = ReminderPriority::none,
                     bool completed = false)
    {
        ReminderItem r;
        r.id = Uuid::random();
        r.title = title;
        r.dueDate = due;
        r.hasTime = due.has_value();
        r.priority = priority;
        r.isCompleted = completed;
        r.createdAt = clock.now();
        r.category = "默认";
        auto items = store().reminders();
        items.push_back(r);
        store().setReminders(items);
        settle();
        return r;
    }
    const ReminderItem* stored(const Uuid& id)
    {
        for (const auto& r : store().reminders()) {
            if (r.id == id) {
                return &r;
            }
        }
        return nullptr;
    }

    TempDir temp;
    FixedClock clock;
    ManualTimerScheduler timers;

  private:
    std::unique_ptr<ReminderStore> m_store;
    std::unique_ptr<TavrixApp> m_app;
};

} // namespace tavrix::test
