#pragma once

#include <QFrame>

class QLabel;
class QLineEdit;
class QToolButton;
class QVBoxLayout;

namespace tavrix {

class AppNavigationState;
class ReminderStore;
class StoreSignals;

// The tray's panel, 330 wide: quick add, the three import shortcuts, the first seven open
// reminders with their complete circles, the count of open reminders, 打开主窗口 and 退出. A
// frameless popup: Escape or a click outside closes it.
class MenuBarView final : public QFrame
{
    Q_OBJECT

  public:
    static constexpr int kShownReminders = 7;
    static constexpr int kWidth = 330;

    MenuBarView(ReminderStore& store,
                StoreSignals& storeSignals,
                AppNavigationState& navigation,
                QWidget* parent = nullptr);

    // Shows the panel next to `anchor` (the tray icon's place on screen), or at the corner of
    // the screen nearest the panel when the desktop does not say where the icon is.
    void popUp(const QRect& anchor);

  signals:
    // Show the main window and bring Tavrix to the front.
    void openMainWindowRequested();
    void quitRequested();

  protected:
    void keyPressEvent(QKeyEvent* event) override;

  private:
    void refresh();
    void quickAdd();
    void openMain();

    ReminderStore& m_store;
    AppNavigationState& m_navigation;
    QLineEdit* m_quick;
    QToolButton* m_quickButton;
    QWidget* m_rows;
    QVBoxLayout* m_rowsLayout;
    QWidget* m_empty;
    QLabel* m_footer;
    bool m_pending = false;
};

} // namespace tavrix
