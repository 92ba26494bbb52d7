#pragma once

#include <algorithm>
#include <array>
#include <cstdlib>
#include <memory>
#include <mutex>

#include <QThreadPool>

#include <QAbstractButton>
#include <QApplication>
#include <QCoreApplication>
#include <QIcon>
#include <QImage>
#include <QPalette>
#include <QTest>

#include "app/import/SmartImportView.h"
#include "app/reminders/ReminderDetailView.h"
#include "app/shell/TavrixApp.h"
#include "core/notifications/NotificationManager.h"
#include "core/store/ReminderStore.h"
#include "tests/platform/QtTestApplication.h"
#include "tests/support/MemoryNotificationCenter.h"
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
            m_store = std::make_unique<ReminderStore>(temp.path() / "Tavrix", storeServices);
        }
        return *m_store;
    }
    // Call before store() and app() to give both a notification manager over `notificationCenter`.
    NotificationManager& useNotifications()
    {
        m_notifications.emplace(notificationCenter, clock, [] { return *Calendar::inZone("Asia/Shanghai"); });
        storeServices.notifier = &*m_notifications;
        return *m_notifications;
    }
    MemoryNotificationCenter notificationCenter;
    // Replace before store() is first called to give the store other services.
    ReminderStore::Services storeServices{
        &clock, &timers, nullptr, nullptr, [] { return *Calendar::inZone("Asia/Shanghai"); }};
    TavrixApp& app()
    {
        if (!m_app) {
            TavrixApp::Options options;
            options.tray = false;
            options.importServices = importServices();
            options.settingsServices = settingsServices();
            options.notifications = m_notifications ? &*m_notifications : nullptr;
            m_app = std::make_unique<TavrixApp>(store(), std::move(options));
            m_app->mainWindow()->show();
            settle();
        }
        return *m_app;
    }
    template <typename W> W* find(const char* name)
    {
        W* w = app().mainWindow()->findChild<W*>(QString::fromLatin1(name));
        // The editor's controls are made when a reminder is first shown; a test may ask before.
        auto* editor = app().mainWindow()->findChild<ReminderDetailView*>();
        if (!w && editor && !editor->isBuilt()) {
            editor->ensureBuilt();
            w = app().mainWindow()->findChild<W*>(QString::fromLatin1(name));
        }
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

    // What the import window was asked to do, in order ("image first.png", "text 剪贴板文字: …",
    // "capture", "scan"); the fakes answer with `result`.
    std::vector<std::string> calls;
    std::vector<std::string> imageBytes; // what each image extraction was handed
    ExtractionResult result;
    // Replace before app() is first called to use other services.
    std::function<ImportServices()> importServices = [this] {
        ImportServices s;
        s.extractImage = [this](const std::string& bytes, const std::optional<std::string>& name, const AppSettings&) {
            record("image " + name.value_or("-"));
            std::lock_guard lock(m_callsMutex);
            imageBytes.push_back(bytes);
            return result;
        };
        s.extractText = [this](const std::string& text, const ReminderSource& source, const AppSettings&) {
            record("text " + source.label.value_or("-") + ": " + text);
            return result;
        };
        s.extractConversation = [this](const LocalAIConversation& c, const AppSettings&) {
            record("conversation " + c.id);
            return result;
        };
        s.scan = [this](const std::vector<std::string>&) {
            record("scan");
            return std::vector<AIConversationSummary>{};
        };
        s.capture = [this](const QString&) {
            record("capture");
            return ScreenCaptureService::CaptureResult{CaptureOutcome::cancelled, {}};
        };
        return s;
    };
    std::function<SettingsServices()> settingsServices = [] { return SettingsServices{}; };
    // The calls so far, once every queued answer has come back.
    std::vector<std::string> recorded()
    {
        // An answer may start more work (a decoded screenshot starts its recognition).
        for (int round = 0; round < 3; ++round) {
            SmartImportView::recognitionPool().waitForDone();
            QThreadPool::globalInstance()->waitForDone();
            settle();
        }
        std::lock_guard lock(m_callsMutex);
        return calls;
    }
    void record(std::string call)
    {
        std::lock_guard lock(m_callsMutex);
        calls.push_back(std::move(call));
    }

    TempDir temp;
    FixedClock clock;
    ManualTimerScheduler timers;

  private:
    std::mutex m_callsMutex;
    std::optional<NotificationManager> m_notifications; // outlives the store and the shell
    std::unique_ptr<ReminderStore> m_store;
    std::unique_ptr<TavrixApp> m_app;
};

// The desktop switched to a dark palette (Breeze Dark's colours) for as long as it lives.
class DarkDesktop
{
  public:
    DarkDesktop()
    {
        const std::pair<QPalette::ColorRole, QColor> roles[] = {
            {QPalette::Window, QColor(49, 54, 59)},
            {QPalette::WindowText, QColor(239, 240, 241)},
            {QPalette::Base, QColor(35, 38, 41)},
            {QPalette::AlternateBase, QColor(49, 54, 59)},
            {QPalette::Text, QColor(239, 240, 241)},
            {QPalette::Button, QColor(49, 54, 59)},
            {QPalette::ButtonText, QColor(239, 240, 241)},
            {QPalette::Highlight, QColor(61, 174, 233)},
            {QPalette::HighlightedText, QColor(252, 252, 252)},
        };
        for (const auto& [role, color] : roles) {
            palette.setColor(role, color);
        }
        QApplication::setPalette(palette);
        AppFixture::settle();
    }
    ~DarkDesktop()
    {
        QApplication::setPalette(m_before);
    }
    DarkDesktop(const DarkDesktop&) = delete;
    DarkDesktop& operator=(const DarkDesktop&) = delete;

    QPalette palette;

  private:
    QPalette m_before = QApplication::palette();
};

// An empty field's placeholder as the window shows it: the grey of the field's background (its
// commonest pixel) and of the placeholder's strongest pixel.
inline std::pair<int, int> shownPlaceholder(QWidget& field)
{
    field.clearFocus(); // no text cursor in the picture
    QCoreApplication::processEvents();
    QWidget* window = field.window();
    const QImage image = window->grab(QRect(field.mapTo(window, QPoint()), field.size())).toImage();
    std::array<int, 256> counts{};
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            ++counts[std::size_t(qGray(image.pixel(x, y)))];
        }
    }
    const int background = int(std::max_element(counts.begin(), counts.end()) - counts.begin());
    int strongest = background;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const int g = qGray(image.pixel(x, y));
            if (std::abs(g - background) > std::abs(strongest - background)) {
                strongest = g;
            }
        }
    }
    return {background, strongest};
}

// The mean colour of an icon's opaque pixels (its ink).
inline QColor inkOf(const QIcon& icon)
{
    const QImage image = icon.pixmap(16).toImage();
    long red = 0;
    long green = 0;
    long blue = 0;
    long ink = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (c.alpha() > 200) {
                ++ink;
                red += c.red();
                green += c.green();
                blue += c.blue();
            }
        }
    }
    return ink ? QColor(int(red / ink), int(green / ink), int(blue / ink)) : QColor();
}

} // namespace tavrix::test
