#pragma once

#include <optional>

#include <QStyledItemDelegate>

class QAbstractItemView;

namespace tavrix {

// Paints one reminder of the list (no widget per row): the round check box, the title with its
// priority capsule, the notes line and the due, repeat and source labels. A click on the check
// box completes or reopens the reminder.
class ReminderRowDelegate final : public QStyledItemDelegate
{
    Q_OBJECT

  public:
    explicit ReminderRowDelegate(QAbstractItemView* view);

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    bool editorEvent(QEvent* event,
                     QAbstractItemModel* model,
                     const QStyleOptionViewItem& option,
                     const QModelIndex& index) override;

    // Where the check box of a row drawn in `rowRect` sits.
    QRect checkboxRect(const QRect& rowRect) const;

    // The fonts of the row's parts, from the view's font.
    struct Fonts
    {
        QFont title;
        QFont notes;
        QFont meta;
        QFont metaMedium;
        QFont badge;
        QFont check;
    };
    const Fonts& fonts() const;

  private:
    int textLeft(const QRect& rowRect) const;
    QAbstractItemView* m_view;
    mutable std::optional<Fonts> m_fonts;
    mutable QFont m_fontsBase;
};

} // namespace tavrix
