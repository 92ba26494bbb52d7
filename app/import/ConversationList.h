#pragma once

#include <functional>
#include <memory>
#include <vector>

#include <QAbstractListModel>
#include <QPointer>
#include <QStyledItemDelegate>

#include "core/conversations/LocalAIConversation.h"

class QListView;
class QPushButton;

namespace tavrix {

// The conversations the AI-chat tab lists (the search result), one row each.
class ConversationListModel final : public QAbstractListModel
{
    Q_OBJECT

  public:
    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

    // Rows pointing into `owner`, which the model keeps alive.
    void setConversations(std::shared_ptr<const std::vector<AIConversationSummary>> owner,
                          std::vector<const AIConversationSummary*> conversations);
    // More rows at the end (matches found later), into the same owner.
    void appendConversations(const std::vector<const AIConversationSummary*>& conversations);
    const AIConversationSummary& conversation(int row) const
    {
        return *m_items[std::size_t(row)];
    }
    // The highlighted row (the conversation last sent to extraction).
    void setActiveId(std::string id);
    const std::string& activeId() const
    {
        return m_activeId;
    }
    // Repaints the rows (linking and the extraction state changed).
    void touch();

  private:
    std::shared_ptr<const std::vector<AIConversationSummary>> m_owner;
    std::vector<const AIConversationSummary*> m_items;
    std::string m_activeId;
};

// Paints a conversation row: the source icon, title with its source capsule, the snippet, the
// message count and date, and two buttons (提取事项, 关联追踪/已关联) hit-tested by position.
// The current row's two are real buttons laid over the painting (beside the list, which tells
// assistive technology only about its rows): Tab reaches them from the list, Return and Space
// press them, a screen reader reads and presses them. Return on a row extracts from it.
class ConversationDelegate final : public QStyledItemDelegate
{
    Q_OBJECT

  public:
    struct Hooks
    {
        std::function<bool(const AIConversationSummary&)> isWatched;
        std::function<bool()> isExtracting;
        std::function<void(const AIConversationSummary&)> extract;
        std::function<void(const AIConversationSummary&)> toggleWatch;
    };
    ConversationDelegate(QListView* view, Hooks hooks);

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    bool editorEvent(QEvent* event,
                     QAbstractItemModel* model,
                     const QStyleOptionViewItem& option,
                     const QModelIndex& index) override;

    QRect extractButtonRect(const QRect& row) const;
    QRect linkButtonRect(const QRect& row) const;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void followView();
    // Puts the real buttons over the current row (hidden while it is not wholly in view).
    void placeButtons();
    void placeButtonsLater();
    void adoptButtons();
    bool coversRow(const QModelIndex& index) const;

    QListView* m_view;
    // Kept apart from the view: while the view is destroyed its viewport still sends events
    // here, when the view can no longer be asked for it.
    QPointer<QWidget> m_viewport;
    Hooks m_hooks;
    QPointer<QPushButton> m_extract;
    QPointer<QPushButton> m_link;
    bool m_placing = false;
};

} // namespace tavrix
