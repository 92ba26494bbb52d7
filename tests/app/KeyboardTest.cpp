#include <QAbstractButton>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include "app/mainwindow/ContentView.h"
#include "app/state/AppNavigationState.h"
#include "app/state/RemovalUndo.h"
#include "app/widgets/SegmentedControl.h"
#include "tests/app/AppTestSupport.h"

namespace tavrix {
namespace {

using test::at;

// The main window driven from the keyboard alone: focus moves with Tab, a focused button acts on
// Return, the menus open with their mnemonics and the focused control shows it.
class KeyboardTest : public ::testing::Test, public test::AppFixture
{
  protected:
    // The window with a reminder in the editor, active, so focus and key events reach it.
    void showSelected()
    {
        const ReminderItem r = add("开评审会", at("2026-12-22T07:00:00Z"));
        app();
        store().setSelectedReminderId(r.id);
        QApplication::setActiveWindow(app().mainWindow());
        settle();
    }
    static QString focusName()
    {
        QWidget* w = QApplication::focusWidget();
        return w ? w->objectName() : QStringLiteral("(none)");
    }
};

TEST_F(KeyboardTest, ReturnAndEnterPressTheFocusedButton)
{
    showSelected();
    for (const char* name :
         {"newButton", "aiImportButton", "entryChatText", "settingsButton", "quickTonight", "detailCompleteButton"}) {
        for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Enter}) {
            SCOPED_TRACE(std::string(name) + (key == Qt::Key_Return ? " Return" : " Enter"));
            auto* button = find<QAbstractButton>(name);
            ASSERT_NE(button, nullptr);
            button->setFocus(Qt::TabFocusReason);
            ASSERT_TRUE(button->hasFocus());
            QSignalSpy clicked(button, &QAbstractButton::clicked);
            QTest::keyClick(button, key, key == Qt::Key_Enter ? Qt::KeypadModifier : Qt::NoModifier);
            EXPECT_EQ(clicked.count(), 1);
            // What the buttons opened is closed again before the sheets would show.
            app().navigation().setShowNewReminderSheet(false);
            app().navigation().setShowSmartImportSheet(false);
            app().navigation().setShowSettingsSheet(false);
            settle();
        }
    }
    // A check box is no button to press: Return leaves it as it is.
    auto* box = find<QAbstractButton>("detailHasDueDate");
    box->setFocus(Qt::TabFocusReason);
    const bool checked = box->isChecked();
    QTest::keyClick(box, Qt::Key_Return);
    EXPECT_EQ(box->isChecked(), checked);
}

TEST_F(KeyboardTest, TabWalksTheWindowInReadingOrderAndTheDatePickerIsOneStop)
{
    showSelected();
    find<QWidget>("smartLists")->setFocus(Qt::TabFocusReason);
    const QStringList expected{
        "smartLists",
        "entryScreenshot",
        "entryAIChat",
        "entryChatText",
        "settingsButton",
        "captureButton",
        "aiImportButton",
        "newButton",
        "quickAdd",
        "pasteButton",
        "searchField",
        "reminderList",
        "detailCompleteButton",
        "detailSnoozeButton",
        "detailDeleteButton",
        "detailTitle",
        "detailNotes",
        "detailHasDueDate",
        "detailHasTime",
        "detailDueDate",
        "quickInOneHour",
        "quickTonight",
        "quickTomorrowMorning",
        "quickTomorrowAfternoon",
        "detailPriority",
        "detailRepeat",
        "detailCategory",
        "smartLists",
    };
    QStringList walked{focusName()};
    for (int i = 1; i < expected.size(); ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        walked << focusName();
    }
    EXPECT_EQ(walked.join(' ').toStdString(), expected.join(' ').toStdString());
    // Back again, the same way.
    QStringList back{focusName()};
    for (int i = 1; i < expected.size(); ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab, Qt::ShiftModifier);
        back << focusName();
    }
    QStringList reversed(expected.rbegin(), expected.rend());
    EXPECT_EQ(back.join(' ').toStdString(), reversed.join(' ').toStdString());
}

// The editor's controls are made when a reminder is first shown, not for the window's first frame;
// made later, they still stand between the list and the toast's undo button in the Tab order.
TEST_F(KeyboardTest, TheEditorIsMadeWhenFirstShownInItsPlaceInTheTabOrder)
{
    const ReminderItem gone = add("退快递");
    const ReminderItem r = add("开评审会", at("2026-12-22T07:00:00Z"));
    app();
    const auto made = [this] {
        return app().mainWindow()->findChild<QWidget*>(QStringLiteral("detailTitle")) != nullptr;
    };
    EXPECT_FALSE(made());
    deleteWithUndo(store(), gone.id); // the toast offers 撤销: a Tab stop after the editor
    store().setSelectedReminderId(r.id);
    QApplication::setActiveWindow(app().mainWindow());
    settle();
    ASSERT_TRUE(made());
    ASSERT_TRUE(find<QWidget>("toastUndoButton")->isVisible());
    const std::pair<const char*, const char*> steps[] = {
        {"reminderList", "detailCompleteButton"},
        {"detailCategory", "toastUndoButton"},
    };
    for (const auto& [from, to] : steps) {
        find<QWidget>(from)->setFocus(Qt::TabFocusReason);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        EXPECT_EQ(focusName().toStdString(), to) << from;
    }
}

TEST_F(KeyboardTest, AltFOpensTheFileMenu)
{
    showSelected();
    auto* file = app().mainWindow()->findChild<QMenu*>(QStringLiteral("fileMenu"));
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->title(), QStringLiteral("文件(&F)"));
    find<QWidget>("reminderList")->setFocus(Qt::TabFocusReason);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_F, Qt::AltModifier);
    settle();
    EXPECT_TRUE(file->isVisible());
    // Every entry of the menu has a letter of its own.
    QList<QChar> letters;
    for (QAction* a : file->actions()) {
        if (a->isSeparator()) {
            continue;
        }
        const qsizetype amp = a->text().indexOf(QLatin1Char('&'));
        ASSERT_GE(amp, 0) << a->text().toStdString();
        const QChar letter = a->text().at(amp + 1).toUpper();
        EXPECT_FALSE(letters.contains(letter)) << a->text().toStdString();
        letters << letter;
    }
    file->hide();
}

TEST_F(KeyboardTest, TheFocusedControlPaintsItsFocus)
{
    showSelected();
    auto* lists = find<QListWidget>("smartLists");
    auto* priority = find<SegmentedControl>("detailPriority");
    ASSERT_NE(priority, nullptr);
    struct Case
    {
        const char* name;
        QWidget* focus; // what takes the focus
        QWidget* shown; // where it shows
        QRect area;     // in `shown`; empty: all of it
    };
    const Case cases[] = {
        {"newButton", find<QWidget>("newButton"), find<QWidget>("newButton"), {}},
        {"smartLists", lists, lists->viewport(), lists->visualItemRect(lists->currentItem())},
        {"detailPriority", priority, priority->button(priority->currentIndex()), {}},
    };
    QWidget* elsewhere = find<QWidget>("searchField");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QRect area = c.area.isEmpty() ? c.shown->rect() : c.area;
        elsewhere->setFocus(Qt::TabFocusReason);
        settle();
        ASSERT_FALSE(c.focus->hasFocus());
        const QImage before = c.shown->grab(area).toImage();
        c.focus->setFocus(Qt::TabFocusReason);
        settle();
        ASSERT_TRUE(c.focus->hasFocus());
        const QImage after = c.shown->grab(area).toImage();
        EXPECT_NE(before, after);
    }
}

} // namespace
} // namespace tavrix
