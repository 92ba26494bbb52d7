/*
 * Drives the menu bar panel and the tray icon inside a running app fixture, pressing their widgets
 * and then checking what the store, the navigation state and the main window hold. Child widgets
 * are found by object name, so renaming one in the view makes the lookup here return null. A test
 * changes the store or presses a button, settles the app and reads the panel again; the import
 * buttons are also judged by the extraction calls that were recorded. The panel's requests to open
 * the main window add up in one counter over a whole test.
 */
#include <QClipboard>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QToolButton>

#include <gtest/gtest.h>

#include "app/import/SmartImportView.h"
#include "app/mainwindow/ContentView.h"
#include "app/shell/MenuBarView.h"
#include "app/shell/TrayIcon.h"
#include "app/state/AppNavigationState.h"
#include "app/state/StoreSignals.h"
#include "app/widgets/Icons.h"
#include "tests/app/AppTestSupport.h"

namespace tavrix {
namespace {

using test::at;

class MenuBarViewTest : public ::testing::Test, public test::AppFixture
{
  protected:
    // The first call takes the panel from the app, starts counting its open requests and pops it
    // up, so a test that calls this before adding reminders watches an open panel follow the
    // store. Later calls return the same panel without popping it up. The pointer is a QPointer:
    // were the panel destroyed, the next call would fetch and connect it again.
    MenuBarView& panel()
    {
        if (!m_panel) {
            m_panel = app().menuBarPanel();
            QObject::connect(m_panel, &MenuBarView::openMainWindowRequested, [this] { ++opened; });
            m_panel->popUp(QRect());
            settle();
        }
        return *m_panel;
    }
    // Looks the rows up afresh after settling; the tests call it again after a store change
    // instead of keeping earlier row pointers.
    QList<QWidget*> rows()
    {
        settle();
        return panel().findChildren<QWidget*>(QStringLiteral("panelRow"));
    }
    QString footer()
    {
        settle();
        return panel().findChild<QLabel*>(QStringLiteral("panelFooter"))->text();
    }
    // The import window the main window shows, once its work has come back.
    SmartImportView* sheet()
    {
        recorded();
        // The cast gives null when no sheet, or one of another class, is presented, so callers
        // assert the result before using it.
        return qobject_cast<SmartImportView*>(app().content()->presentedSheet());
    }
    // What the import window was asked to read, its scan of the conversations left out.
    std::vector<std::string> extractions()
    {
        auto all = recorded();
        std::erase(all, std::string("scan"));
        return all;
    }
    // Settles before clearing the calls, so that anything recorded while the sheet closes is
    // dropped and the next case compares only its own. The opened counter is left running.
    void closeSheet()
    {
        app().navigation().setShowSmartImportSheet(false);
        settle();
        calls.clear();
    }
    // The clipboard takes ownership of the mime data, so each call needs a newly allocated object
    // that the caller must not delete.
    static void putOnClipboard(QMimeData* mime)
    {
        QGuiApplication::clipboard()->setMimeData(mime);
    }
    int opened = 0;

  private:
    QPointer<MenuBarView> m_panel;
};

TEST_F(MenuBarViewTest, SevenRowsAtMostAndTheFooterCountsEveryOpenReminder)
{
    panel();
    EXPECT_TRUE(panel().findChild<QWidget*>(QStringLiteral("panelEmpty"))->isVisibleTo(&panel()));
    EXPECT_EQ(footer(), QStringLiteral("共 0 条未完成"));
    // Nine open reminders and then a completed tenth: the list stops at kShownReminders, while the
    // footer says 9, which is neither the rows shown nor the reminders stored.
    for (int i = 0; i < 9; ++i) {
        add(("事项" + std::to_string(i)).c_str(), at("2026-12-22T02:00:00Z"));
    }
    add("做完的", std::nullopt, ReminderPriority::none, true);
    EXPECT_EQ(rows().size(), MenuBarView::kShownReminders);
    EXPECT_EQ(footer(), QStringLiteral("共 9 条未完成"));
    EXPECT_FALSE(panel().findChild<QWidget*>(QStringLiteral("panelEmpty"))->isVisibleTo(&panel()));
}

TEST_F(MenuBarViewTest, DueColoursCircleCompletesAndTheRowOpensTheReminder)
{
    const auto overdue = add("逾期", at("2026-12-21T01:00:00Z"));
    const auto later = add("稍后", at("2026-12-22T01:00:00Z"));
    add("没有时间");
    // Keyed by title because this test does not fix the order of the rows; two rows with one title
    // would fail the size check.
    std::map<QString, QWidget*> byTitle;
    for (QWidget* row : rows()) {
        byTitle[row->findChild<QLabel*>(QStringLiteral("panelRowTitle"))->text()] = row;
    }
    ASSERT_EQ(byTitle.size(), 3u);
    // Gives nullopt for a row that has no due label at all, which is what an undated reminder must
    // show.
    const auto dueColour = [&](const char* title) {
        auto* due = byTitle[QString::fromUtf8(title)]->findChild<QLabel*>(QStringLiteral("panelRowDue"));
        return due ? std::optional(due->palette().color(QPalette::WindowText)) : std::nullopt;
    };
    EXPECT_EQ(dueColour("逾期"), tintColor(Tint::red, panel().palette()));
    EXPECT_EQ(dueColour("稍后"), tintColor(Tint::orange, panel().palette()));
    EXPECT_EQ(dueColour("没有时间"), std::nullopt);

    byTitle[QStringLiteral("逾期")]->findChild<QToolButton*>(QStringLiteral("panelComplete"))->click();
    settle();
    EXPECT_TRUE(stored(overdue.id)->isCompleted);
    EXPECT_EQ(opened, 0); // completing does not open the window
    EXPECT_EQ(rows().size(), 2);

    // The rows are fetched again because completing one changed the list. The click is sent to the
    // row itself, 10 pixels in from its right edge, and the loop ends there since its list was
    // taken before the click.
    for (QWidget* row : rows()) {
        if (row->findChild<QLabel*>(QStringLiteral("panelRowTitle"))->text() == QStringLiteral("稍后")) {
            QTest::mouseClick(row, Qt::LeftButton, {}, QPoint(row->width() - 10, 5));
            break;
        }
    }
    settle();
    EXPECT_EQ(opened, 1);
    EXPECT_EQ(store().selectedReminderId(), later.id);
}

TEST_F(MenuBarViewTest, QuickAddAndTheShortcuts)
{
    auto* field = panel().findChild<QLineEdit*>(QStringLiteral("panelQuickAdd"));
    auto* plus = panel().findChild<QToolButton*>(QStringLiteral("panelQuickAddButton"));
    // Spaces alone do not count as input: the button stays disabled, Return adds nothing and the
    // field keeps its text.
    QTest::keyClicks(field, "   ");
    EXPECT_FALSE(plus->isEnabled());
    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_EQ(field->text(), QStringLiteral("   "));
    EXPECT_TRUE(store().reminders().empty());
    field->setText(QStringLiteral("今晚8点拿快递"));
    EXPECT_TRUE(plus->isEnabled());
    plus->click();
    ASSERT_EQ(store().reminders().size(), 1u);
    // Eight in the evening of 21 December at UTC+8 is 12:00 UTC.
    EXPECT_EQ(store().reminders()[0].dueDate, at("2026-12-21T12:00:00Z"));
    EXPECT_EQ(field->text(), QString());

    panel().findChild<QToolButton*>(QStringLiteral("panelAIChat"))->click();
    EXPECT_EQ(opened, 1);
    EXPECT_EQ(app().navigation().smartImportTab(), SmartImportTab::aiChatName);
    EXPECT_TRUE(app().navigation().showSmartImportSheet());
}

// 截屏提取 and 粘贴提取 with the main window closed to the tray: the window comes back with the import
// window on the tab the material belongs to, and the material is read at once.
TEST_F(MenuBarViewTest, TheImportButtonsOpenTheMainWindowOnTheirTab)
{
    result.drafts = {};
    panel();
    app().mainWindow()->hide();
    panel().findChild<QToolButton*>(QStringLiteral("panelCapture"))->click();
    SmartImportView* view = sheet();
    ASSERT_NE(view, nullptr);
    EXPECT_TRUE(app().mainWindow()->isVisible());
    EXPECT_FALSE(panel().isVisible());
    EXPECT_EQ(app().navigation().smartImportTab(), SmartImportTab::screenshot);
    EXPECT_EQ(extractions(), std::vector<std::string>{"capture"});
    closeSheet();

    struct Case
    {
        const char* clipboard; // "image", a text, or "" for nothing
        SmartImportTab tab;
        std::vector<std::string> calls;
    };
    const Case cases[] = {
        {"image", SmartImportTab::screenshot, {"image 剪贴板截图"}},
        {"周五下午3点开会", SmartImportTab::chatText, {"text 剪贴板文字: 周五下午3点开会"}},
        {"", SmartImportTab::screenshot, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.clipboard);
        auto* mime = new QMimeData;
        if (std::string_view(c.clipboard) == "image") {
            QImage picture(40, 20, QImage::Format_RGB32);
            picture.fill(Qt::white);
            mime->setImageData(picture);
        } else if (*c.clipboard) {
            mime->setText(QString::fromUtf8(c.clipboard));
        }
        putOnClipboard(mime);
        app().mainWindow()->hide();
        // Pressing an import button hides the panel, so each case pops it up again.
        panel().popUp(QRect());
        panel().findChild<QToolButton*>(QStringLiteral("panelPaste"))->click();
        view = sheet();
        ASSERT_NE(view, nullptr);
        EXPECT_TRUE(app().mainWindow()->isVisible());
        EXPECT_EQ(app().navigation().smartImportTab(), c.tab);
        EXPECT_EQ(extractions(), c.calls);
        const QString name = view->selectedImageName().value_or(QString());
        // An image name is expected only for the image case, which has one call and the screenshot
        // tab. The text case also has one call but lands on the chat text tab, and the last case
        // makes no call.
        EXPECT_EQ(name,
                  c.calls.size() == 1 && c.tab == SmartImportTab::screenshot ? QStringLiteral("剪贴板截图")
                                                                             : QString());
        if (c.tab == SmartImportTab::chatText) {
            EXPECT_EQ(view->findChild<QPlainTextEdit*>(QStringLiteral("chatTextEdit"))->toPlainText(),
                      QString::fromUtf8(c.clipboard));
        }
        closeSheet();
    }
    // One capture and three pastes; the paste that reads nothing still opens the main window.
    EXPECT_EQ(opened, 4);
}

// Completing the last open reminder brings the empty row back and the panel shrinks to it.
TEST_F(MenuBarViewTest, TheEmptyRowComesBackWhenTheLastReminderIsDone)
{
    // Measured before any reminder is added, as the height the panel must return to at the end.
    const int emptyHeight = panel().height();
    add("最后一条", at("2026-12-22T02:00:00Z"));
    ASSERT_EQ(rows().size(), 1);
    // Both pointers are used again after the completion, so the test relies on the panel hiding
    // and showing these two widgets, not recreating them.
    auto* empty = panel().findChild<QWidget*>(QStringLiteral("panelEmpty"));
    auto* list = panel().findChild<QScrollArea*>(QStringLiteral("panelReminders"));
    EXPECT_FALSE(empty->isVisibleTo(&panel()));
    EXPECT_TRUE(list->isVisibleTo(&panel()));
    rows()[0]->findChild<QToolButton*>(QStringLiteral("panelComplete"))->click();
    settle();
    EXPECT_TRUE(rows().isEmpty());
    // Unlike isVisibleTo, isVisible also requires the panel itself to be on screen, so this shows
    // that completing a reminder leaves it open.
    EXPECT_TRUE(empty->isVisible());
    EXPECT_FALSE(list->isVisibleTo(&panel()));
    EXPECT_EQ(footer(), QStringLiteral("共 0 条未完成"));
    const auto texts = empty->findChildren<QLabel*>();
    EXPECT_TRUE(std::any_of(
        texts.begin(), texts.end(), [](QLabel* l) { return l->text() == QStringLiteral("暂无未完成提醒"); }));
    EXPECT_EQ(panel().height(), emptyHeight);
}

// The tray icon's menu: 显示主窗口 brings back the closed main window, 退出 asks to quit; a click on
// the icon opens the panel.
TEST_F(MenuBarViewTest, TheTrayMenuShowsTheMainWindowAndQuits)
{
    TrayIcon tray(store(), app().storeSignals());
    QMenu* menu = tray.tray().contextMenu();
    ASSERT_NE(menu, nullptr);
    QStringList texts;
    for (QAction* a : menu->actions()) {
        if (!a->isSeparator()) {
            texts << a->text();
        }
    }
    EXPECT_EQ(texts, (QStringList{QStringLiteral("显示主窗口"), QStringLiteral("退出")}));
    QObject::connect(&tray, &TrayIcon::showMainWindowRequested, &app(), &TavrixApp::activate);
    int quits = 0;
    int panels = 0;
    // The quit request is only counted here, so triggering the action does not end the test
    // application.
    QObject::connect(&tray, &TrayIcon::quitRequested, [&] { ++quits; });
    QObject::connect(&tray, &TrayIcon::panelRequested, [&] { ++panels; });
    app().mainWindow()->hide(); // closed to the tray
    ASSERT_FALSE(app().mainWindow()->isVisible());
    menu->findChild<QAction*>(QStringLiteral("trayShowMainWindow"))->trigger();
    settle();
    EXPECT_TRUE(app().mainWindow()->isVisible());
    EXPECT_EQ(quits, 0);
    menu->findChild<QAction*>(QStringLiteral("trayQuit"))->trigger();
    EXPECT_EQ(quits, 1);
    // Emits Qt's own signal in place of a real click, with the reason Qt gives for a single click.
    emit tray.tray().activated(QSystemTrayIcon::Trigger);
    EXPECT_EQ(panels, 1);
}

} // namespace
} // namespace tavrix
