/*
 * Shows a still picture stretched over the window, lets the user drag a rectangle on it and
 * reports the result in the picture's pixels. The mouse handlers keep the anchor and cursor in
 * widget coordinates, selection() makes a rectangle of them and pictureRect() converts it.
 * Release, Enter, Escape, a right click and closing all lead to finish(), which calls the callback
 * at most once.
 */
#include "app/widgets/RegionPicker.h"

#include <QCloseEvent>
#include <QFile>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QTimer>

namespace tavrix {

namespace {

// A drag shorter than this (in either direction) is a click, not a region.
constexpr int kMinimumDrag = 4;

} // namespace

RegionPicker::RegionPicker(QImage picture, std::function<void(std::optional<QRect>)> done)
    : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint)
    , m_picture(std::move(picture))
    , m_done(std::move(done))
{
    setObjectName(QStringLiteral("regionPicker"));
    // close() also deletes the picker, so it has to be created with new.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("框选截屏区域"));
    setAccessibleName(QStringLiteral("框选截屏区域"));
    setAccessibleDescription(QStringLiteral("拖动鼠标框选区域；按回车截取整个屏幕，按 Esc 取消"));
    setCursor(Qt::CrossCursor);
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
    // Tests on a real compositor without a pointer choose here what the user would drag: the
    // file holds "x,y,w,h" in the picture's pixels, or "cancel".
    const QString choice = qEnvironmentVariable("TAVRIX_TEST_REGION_FILE");
    if (!choice.isEmpty()) {
        QTimer::singleShot(500, this, [this, choice] {
            QFile file(choice);
            const QString text =
                file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()).trimmed() : QString();
            const QStringList parts = text.split(QLatin1Char(','));
            // An unreadable file leaves an empty text, which splits into one part and so cancels,
            // as "cancel" does.
            if (parts.size() == 4) {
                finish(QRect(parts[0].toInt(), parts[1].toInt(), parts[2].toInt(), parts[3].toInt())
                           .intersected(m_picture.rect()));
            } else {
                finish(std::nullopt);
            }
        });
    }
}

// Scales each axis by picture size over widget size. QRect's right and bottom are inclusive, so
// one is added before scaling and taken off after: at a factor of 2, columns 10 to 19 become 20 to
// 39, where plain scaling would end at 38. The intersection cuts off a drag that left the window.
QRect RegionPicker::pictureRect(const QRect& widgetRect) const
{
    if (width() < 1 || height() < 1) {
        return {};
    }
    const double sx = double(m_picture.width()) / width();
    const double sy = double(m_picture.height()) / height();
    const QRect r = widgetRect.normalized();
    const QRect mapped(QPoint(int(r.left() * sx), int(r.top() * sy)),
                       QPoint(int((r.right() + 1) * sx) - 1, int((r.bottom() + 1) * sy) - 1));
    return mapped.intersected(m_picture.rect());
}

// Without an anchor the result is a null rectangle of zero width, which painting and Enter both
// take as no selection. Normalizing allows drags up or to the left.
QRect RegionPicker::selection() const
{
    return m_anchor ? QRect(*m_anchor, m_cursor).normalized() : QRect();
}

void RegionPicker::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.drawImage(rect(), m_picture);
    // The whole picture is dimmed first, then the selected part is drawn again at full brightness
    // on top.
    p.fillRect(rect(), QColor(0, 0, 0, 110));
    const QRect s = selection();
    if (s.isValid()) {
        p.drawImage(s, m_picture, pictureRect(s));
        p.setPen(QPen(palette().color(QPalette::Highlight), 2));
        p.drawRect(s.adjusted(0, 0, -1, -1));
        return;
    }
    p.setPen(Qt::white);
    p.drawText(rect().adjusted(0, 40, 0, 0),
               Qt::AlignHCenter | Qt::AlignTop,
               QStringLiteral("拖动鼠标框选要识别的区域 · 回车截取整个屏幕 · Esc 取消"));
}

void RegionPicker::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton) {
        m_anchor = event->position().toPoint();
        // The cursor also follows plain hovering, so it is set to the anchor here to start the
        // selection from the press.
        m_cursor = *m_anchor;
        update();
    } else if (event->button() == Qt::RightButton) {
        finish(std::nullopt);
    }
}

void RegionPicker::mouseMoveEvent(QMouseEvent* event)
{
    m_cursor = event->position().toPoint();
    if (m_anchor) {
        update();
    }
}

void RegionPicker::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || !m_anchor) {
        return;
    }
    m_cursor = event->position().toPoint();
    const QRect s = selection();
    // Either side being too short is enough: a drag of 40 by 3 is dropped and the picker stays
    // open.
    if (s.width() < kMinimumDrag || s.height() < kMinimumDrag) {
        m_anchor.reset(); // a click: start again
        update();
        return;
    }
    finish(pictureRect(s));
}

void RegionPicker::keyPressEvent(QKeyEvent* event)
{
    switch (event->key()) {
    case Qt::Key_Escape:
        finish(std::nullopt);
        return;
    case Qt::Key_Return:
    case Qt::Key_Enter: {
        const QRect s = selection();
        // Enter also works in the middle of a drag; a selection below the minimum counts as none
        // and gives the whole picture.
        finish(s.width() >= kMinimumDrag && s.height() >= kMinimumDrag ? pictureRect(s) : m_picture.rect());
        return;
    }
    default:
        QWidget::keyPressEvent(event);
    }
}

void RegionPicker::closeEvent(QCloseEvent* event)
{
    finish(std::nullopt); // closed by the desktop: a cancel
    QWidget::closeEvent(event);
}

// A filled m_done means no result has been reported yet. It is emptied before the call because
// close() comes back here through closeEvent(), which must not report a second time. The picker is
// hidden before the callback runs, and the callback must not delete it, since close() still
// follows.
void RegionPicker::finish(std::optional<QRect> region)
{
    if (!m_done) {
        return;
    }
    auto done = std::move(m_done);
    m_done = nullptr;
    hide();
    done(region);
    close();
}

} // namespace tavrix
