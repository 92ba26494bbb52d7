#pragma once

#include <QPalette>
#include <QRectF>

class QPainter;

namespace tavrix {

// The ring a custom-painted control draws around what has the keyboard focus: two pixels in the
// palette's highlight, so it follows the light and the dark palette. On a highlight fill (the
// prominent button) the ring is drawn in the highlighted text colour instead, inside the fill.
void paintFocusRing(
    QPainter& painter, const QRectF& rect, const QPalette& palette, qreal radius, bool onHighlight = false);

} // namespace tavrix
