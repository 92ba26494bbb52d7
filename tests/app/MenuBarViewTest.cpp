#include <QLabel>
#include <QLineEdit>
#include <QToolButton>

#include <gtest/gtest.h>

#include "app/shell/MenuBarView.h"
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
    int opened = 0;

  private:
    QPointer<MenuBarView> m_panel;
};

TEST_F(MenuBarViewTest, SevenRowsAtMostAndTheFooterCountsEveryOpenReminder)
{
    panel();
    EXPECT_TRUE(panel().findChild<QWidget*>(QStringLiteral("panelEmpty"))->isVisibleTo(&panel()));
    EXPECT_EQ(footer(), QStringLiteral("共 0 条未完成"));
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
    std::map<QString, QWidget*> byTitle;
    for (QWidget* row : rows()) {
        byTitle[row->findChild<QLabel*>(QStringLiteral("panelRowTitle"))->text()] = row;
    }
    ASSERT_EQ(byTitle.size(), 3u);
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
    QTest::keyClicks(field, "   ");
    EXPECT_FALSE(plus->isEnabled());
    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_EQ(field->text(), QStringLiteral("   "));
    EXPECT_TRUE(store().reminders().empty());
    field->setText(QStringLiteral("今晚8点拿快递"));
    EXPECT_TRUE(plus->isEnabled());
    plus->click();
    ASSERT_EQ(store().reminders().size(), 1u);
    EXPECT_EQ(store().reminders()[0].dueDate, at("2026-12-21T12:00:00Z"));
    EXPECT_EQ(field->text(), QString());

    panel().findChild<QToolButton*>(QStringLiteral("panelAIChat"))->click();
    EXPECT_EQ(opened, 1);
    EXPECT_EQ(app().navigation().smartImportTab(), SmartImportTab::aiChatName);
    EXPECT_TRUE(app().navigation().showSmartImportSheet());
}

} // namespace
} // namespace tavrix
