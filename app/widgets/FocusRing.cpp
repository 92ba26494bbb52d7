/*
 * Strokes a rounded rectangle inside the given one and leaves the painter's state as it found it.
 */
#include "app/widgets/FocusRing.h"

#include <QPainter>
#include <QPen>

namespace tavrix {

void paintFocusRing(QPainter& painter, const QRectF& rect, const QPalette& palette, qreal radius, bool onHighlight)
{
    constexpr qreal kWidth = 2;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(
        QPen(palette.color(onHighlight ? QPalette::HighlightedText : QPalette::Highlight), kWidth, Qt::SolidLine));
    // The pen straddles its path: an inset of 1 keeps the 2 px stroke just inside `rect`, and 3
    // leaves 2 px of the fill around it.
    const qreal inset = onHighlight ? kWidth + 1 : kWidth / 2;
    painter.drawRoundedRect(rect.adjusted(inset, inset, -inset, -inset), radius, radius);
    painter.restore();
}

} // namespace tavrix
