#pragma once

#include <QLayout>
#include <QList>

namespace tavrix {

// Lays its items out left to right and wraps them onto the next line when the width runs out
// (the editor's action row and quick-time buttons in a narrow pane). An item aligned right
// (QLayout::setAlignment) goes to the right end of its line.
class FlowLayout final : public QLayout
{
  public:
    explicit FlowLayout(int horizontalSpacing = 6, int verticalSpacing = 6);
    ~FlowLayout() override;

    void addItem(QLayoutItem* item) override;
    int count() const override;
    QLayoutItem* itemAt(int index) const override;
    QLayoutItem* takeAt(int index) override;
    Qt::Orientations expandingDirections() const override;
    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;
    QSize minimumSize() const override;
    QSize sizeHint() const override;
    void setGeometry(const QRect& rect) override;

  private:
    // Places the items in `rect` (only measures when `apply` is false); returns the height used.
    int arrange(const QRect& rect, bool apply) const;

    QList<QLayoutItem*> m_items;
    int m_horizontalSpacing;
    int m_verticalSpacing;
};

} // namespace tavrix
