#pragma once

#include <optional>
#include <vector>

#include <QFont>
#include <QWidget>

class QHBoxLayout;
class QLabel;
class QLineEdit;
class QListView;
class QMenu;
class QPushButton;
class QStackedWidget;
class QToolButton;

namespace tavrix {

class AppNavigationState;
class ElidedLabel;
class ReminderListModel;
class ReminderStore;

// The middle column: the selected list's header with its three buttons, the quick-add field, the
// search row and the reminders (or the empty-list state).
class ReminderListPane final : public QWidget
{
    Q_OBJECT

  public:
    ReminderListPane(ReminderStore& store, AppNavigationState& navigation, QWidget* parent = nullptr);

    // Everything from the store: the header, the rows, the selection, the empty state.
    void refresh();
    // Follows the store's search text and selection.
    void refreshSearch();
    void refreshSelection();
    ReminderListModel* model() const
    {
        return m_model;
    }
    QListView* list() const
    {
        return m_list;
    }

  signals:
    // The row's context menu, just before it opens (tests drive it from here).
    void contextMenuAboutToShow(QMenu* menu);

  protected:
    void changeEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

  private:
    struct HeaderButton
    {
        QPushButton* button;
        QString label;
        int expandedWidth = 0;
        int collapsedWidth = 0;
    };
    // Fits the header row into the pane's width: buttons turn to icons before the title shortens.
    void fitHeader();
    void showContextMenu(const QPoint& at);
    void submitQuickInput(bool fromButton);

    ReminderStore& m_store;
    AppNavigationState& m_navigation;
    ReminderListModel* m_model;
    QHBoxLayout* m_header;
    QLabel* m_listIcon;
    ElidedLabel* m_listTitle;
    std::vector<HeaderButton> m_headerButtons;
    std::optional<QFont> m_headerWidthsFont;
    QLineEdit* m_quickAdd;
    QPushButton* m_quickAddButton;
    QLineEdit* m_search;
    QToolButton* m_searchClear;
    QPushButton* m_clearCompleted;
    QStackedWidget* m_body;
    QListView* m_list;
    QLabel* m_emptyIcon;
    QLabel* m_emptyHeadline;
    bool m_applyingSelection = false;
    bool m_rowsLeaving = false;
};

} // namespace tavrix
