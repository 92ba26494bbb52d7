/*
 * Wraps layout items into lines from left to right. Measuring and placing share arrange:
 * heightForWidth runs it without moving an item, setGeometry runs it to place them, so both break
 * the lines alike for the same width. The layout owns the items in m_items, and adding or taking
 * one invalidates it. Empty items, such as those of hidden widgets, take no room and no spacing.
 */
#include "app/widgets/FlowLayout.h"

#include <QWidget>

namespace tavrix {

FlowLayout::FlowLayout(int horizontalSpacing, int verticalSpacing)
    : m_horizontalSpacing(horizontalSpacing)
    , m_verticalSpacing(verticalSpacing)
{
    setContentsMargins(0, 0, 0, 0);
}

FlowLayout::~FlowLayout()
{
    // takeAt returns null once the list is empty, which ends the loop. Deleting an item leaves its
    // widget alone.
    while (QLayoutItem* item = takeAt(0)) {
        delete item;
    }
}

void FlowLayout::addItem(QLayoutItem* item)
{
    m_items.append(item);
    invalidate();
}

int FlowLayout::count() const
{
    return int(m_items.size());
}

QLayoutItem* FlowLayout::itemAt(int index) const
{
    return m_items.value(index);
}

QLayoutItem* FlowLayout::takeAt(int index)
{
    if (index < 0 || index >= m_items.size()) {
        return nullptr;
    }
    // From here on the caller owns the item.
    QLayoutItem* item = m_items.takeAt(index);
    invalidate();
    return item;
}

Qt::Orientations FlowLayout::expandingDirections() const
{
    return {};
}

bool FlowLayout::hasHeightForWidth() const
{
    return true;
}

int FlowLayout::heightForWidth(int width) const
{
    return arrange(QRect(0, 0, width, 0), false);
}

QSize FlowLayout::minimumSize() const
{
    // The widest item alone on a line.
    QSize size;
    for (const QLayoutItem* item : m_items) {
        if (!item->isEmpty()) {
            size = size.expandedTo(item->minimumSize());
        }
    }
    const QMargins m = contentsMargins();
    return size + QSize(m.left() + m.right(), m.top() + m.bottom());
}

QSize FlowLayout::sizeHint() const
{
    // Everything on one line.
    int width = 0;
    int height = 0;
    for (const QLayoutItem* item : m_items) {
        if (item->isEmpty()) {
            continue;
        }
        width += (width > 0 ? m_horizontalSpacing : 0) + item->sizeHint().width();
        height = std::max(height, item->sizeHint().height());
    }
    const QMargins m = contentsMargins();
    return {width + m.left() + m.right(), height + m.top() + m.bottom()};
}

void FlowLayout::setGeometry(const QRect& rect)
{
    QLayout::setGeometry(rect);
    arrange(rect, true);
}

int FlowLayout::arrange(const QRect& rect, bool apply) const
{
    const QRect area = rect.marginsRemoved(contentsMargins());
    // QRect::right() is the last pixel inside, so + 1 gives the edge just past it.
    const int right = area.right() + 1;
    int y = area.top();
    QList<QLayoutItem*> line;
    int lineWidth = 0;
    const auto place = [&] {
        int lineHeight = 0;
        for (const QLayoutItem* item : line) {
            lineHeight = std::max(lineHeight, item->sizeHint().height());
        }
        if (apply) {
            // Left-aligned items from the left edge, right-aligned ones packed against the right.
            int x = area.left();
            int rightAligned = 0;
            for (const QLayoutItem* item : line) {
                if (item->alignment() & Qt::AlignRight) {
                    rightAligned += item->sizeHint().width() + m_horizontalSpacing;
                }
            }
            // The sum counts one spacing too many, which is added back. With a right edge of 200,
            // spacing 6 and items of 50 and 40, the sum is 102, so the run starts at 104 and ends
            // at 200.
            int xRight = std::max(x, right - rightAligned + m_horizontalSpacing);
            for (QLayoutItem* item : line) {
                const QSize hint = item->sizeHint();
                const int width = std::min(hint.width(), area.width());
                const int top = y + (lineHeight - hint.height()) / 2;
                // A reference, so the advance below moves the position of the side this item is
                // on.
                int& at = (item->alignment() & Qt::AlignRight) ? xRight : x;
                item->setGeometry(QRect(at, top, width, hint.height()));
                at += width + m_horizontalSpacing;
            }
        }
        y += lineHeight + m_verticalSpacing;
        line.clear();
        lineWidth = 0;
    };
    for (QLayoutItem* item : m_items) {
        if (item->isEmpty()) {
            continue;
        }
        const int width = item->sizeHint().width();
        // The first item of a line is taken whatever its width. In a width of 100 with spacing 6,
        // items of 40 and 40 make 86; a third of 30 would make 122 and goes to the next line.
        if (!line.isEmpty() && lineWidth + m_horizontalSpacing + width > area.width()) {
            place();
        }
        lineWidth += (line.isEmpty() ? 0 : m_horizontalSpacing) + width;
        line.append(item);
    }
    if (!line.isEmpty()) {
        place();
    }
    // place() adds a spacing after each line, so the last one comes off: two lines of 20 with
    // spacing 6 bring y from 0 to 52 and use 46.
    const int used = y > area.top() ? y - m_verticalSpacing - area.top() : 0;
    const QMargins m = contentsMargins();
    return used + m.top() + m.bottom();
}

} // namespace tavrix
