/*
 * Measures text capsules and paints them, restoring the painter's state and returning the box it
 * filled, and scales a colour's alpha.
 */
#include "app/widgets/Capsule.h"

#include <QFontMetrics>
#include <QPainter>

namespace tavrix {

int capsuleWidth(const QFont& font, const QString& text, int horizontalPadding)
{
    // The same sum as in paintCapsule, so both must change together: a text 30 wide with padding 6
    // gives 42.
    return QFontMetrics(font).horizontalAdvance(text) + 2 * horizontalPadding;
}

QRect paintCapsule(QPainter& painter,
                   QPoint topLeft,
                   const QFont& font,
                   const QString& text,
                   const QColor& textColor,
                   const QColor& fill,
                   int horizontalPadding,
                   int verticalPadding)
{
    const QFontMetrics metrics(font);
    const QRect box(
        topLeft,
        QSize(metrics.horizontalAdvance(text) + 2 * horizontalPadding, metrics.height() + 2 * verticalPadding));
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    // A radius of half the height makes both ends half circles.
    painter.drawRoundedRect(QRectF(box), box.height() / 2.0, box.height() / 2.0);
    painter.setFont(font);
    painter.setPen(textColor);
    painter.drawText(box, Qt::AlignCenter, text);
    painter.restore();
    return box;
}

QColor withOpacity(QColor color, qreal opacity)
{
    // Scales the alpha the colour already has: 0.5 at opacity 0.5 becomes 0.25.
    color.setAlphaF(float(color.alphaF() * opacity));
    return color;
}

} // namespace tavrix
