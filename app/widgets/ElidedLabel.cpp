/*
 * Fits a label's text to its current width while painting, so the stored text is never cut.
 * isElided measures the whole text against the same contents rectangle that paintEvent elides to,
 * and event asks it when a tooltip is requested.
 */
#include "app/widgets/ElidedLabel.h"

#include <QHelpEvent>
#include <QPainter>
#include <QStyle>
#include <QToolTip>

namespace tavrix {

bool ElidedLabel::isElided() const
{
    return fontMetrics().horizontalAdvance(text()) > contentsRect().width();
}

// Caps the base's minimum, which can be as wide as the whole text, so that a layout may shrink the
// label; a shorter text keeps its own smaller minimum.
QSize ElidedLabel::minimumSizeHint() const
{
    // Room for a character or two and the ellipsis.
    QSize size = QLabel::minimumSizeHint();
    const QMargins m = contentsMargins();
    size.setWidth(
        std::min(size.width(), fontMetrics().horizontalAdvance(QStringLiteral("中中…")) + m.left() + m.right()));
    return size;
}

bool ElidedLabel::event(QEvent* event)
{
    // A tooltip set on the label wins and is left to QLabel.
    if (event->type() == QEvent::ToolTip && toolTip().isEmpty()) {
        auto* help = static_cast<QHelpEvent*>(event);
        if (isElided()) {
            QToolTip::showText(help->globalPos(), text(), this);
        } else {
            QToolTip::hideText();
            event->ignore();
        }
        return true;
    }
    return QLabel::event(event);
}

void ElidedLabel::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const QRect area = contentsRect();
    const QString shown = fontMetrics().elidedText(text(), Qt::ElideRight, area.width());
    style()->drawItemText(
        &painter, area, int(alignment()) | Qt::TextSingleLine, palette(), isEnabled(), shown, foregroundRole());
}

} // namespace tavrix
