/*
 * Covers its parent with a drop hint that keeps to the parent's size. The constructor installs an
 * event filter on the parent and copies its rectangle; a later resize passes through eventFilter,
 * which copies it again. Painting reads the palette, font and size afresh each time.
 */
#include "app/widgets/DropOverlay.h"

#include <QEvent>
#include <QPainter>

#include "app/widgets/Capsule.h"
#include "app/widgets/Icons.h"

namespace tavrix {

// `parent` must not be null, as it is dereferenced here. The overlay starts hidden, and its owner
// shows it.
DropOverlay::DropOverlay(QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("dropOverlay"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    hide();
    parent->installEventFilter(this);
    setGeometry(parent->rect());
}

bool DropOverlay::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == parentWidget() && event->type() == QEvent::Resize) {
        setGeometry(parentWidget()->rect());
    }
    return QWidget::eventFilter(watched, event);
}

void DropOverlay::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor accent = tintColor(Tint::accent, palette());
    p.fillRect(rect(), withOpacity(accent, 0.14));
    // Dash lengths count in pen widths: with a pen of 3 px, {4, 3} draws 12 px and skips 9.
    QPen dashed(accent, 3, Qt::DashLine);
    dashed.setDashPattern({4, 3});
    p.setPen(dashed);
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(QRectF(rect()).adjusted(16, 16, -16, -16), 14, 14);

    const QString hint = QStringLiteral("松开鼠标，立即识别截图并提取提醒事项");
    QFont font = this->font();
    font.setPointSizeF(font.pointSizeF() * 1.15);
    font.setWeight(QFont::DemiBold);
    const QFontMetrics metrics(font);
    const QSize card(std::max(metrics.horizontalAdvance(hint) + 56, 280), 140);
    const QRect box(QPoint((width() - card.width()) / 2, (height() - card.height()) / 2), card);
    QColor fill = palette().color(QPalette::Base);
    fill.setAlphaF(0.94f);
    p.setPen(QPen(withOpacity(palette().color(QPalette::WindowText), 0.08), 1));
    p.setBrush(fill);
    p.drawRoundedRect(QRectF(box), 16, 16);
    const int icon = 44;
    p.drawPixmap(box.center().x() - icon / 2,
                 box.top() + 24,
                 symbolPixmap("photo.badge.plus.fill", icon, accent, devicePixelRatioF()));
    p.setFont(font);
    p.setPen(palette().color(QPalette::WindowText));
    // The text starts 80 px below the card's top: 24 above the icon, 44 of icon and a gap of 12.
    p.drawText(QRect(box.left(), box.top() + 24 + icon + 12, box.width(), metrics.height() + 4), Qt::AlignCenter, hint);
}

} // namespace tavrix
