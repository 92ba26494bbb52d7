#pragma once

#include <QColor>
#include <QFont>
#include <QRect>
#include <QString>

class QPainter;

namespace tavrix {

// A text on a capsule (the priority badge, the sidebar's counts): the text in `textColor` on
// `fill`. Returns the capsule's width.
int capsuleWidth(const QFont& font, const QString& text, int horizontalPadding);
QRect paintCapsule(QPainter& painter,
                   QPoint topLeft,
                   const QFont& font,
                   const QString& text,
                   const QColor& textColor,
                   const QColor& fill,
                   int horizontalPadding,
                   int verticalPadding);

// `color` at `opacity` (0..1) of its own alpha.
QColor withOpacity(QColor color, qreal opacity);

} // namespace tavrix
