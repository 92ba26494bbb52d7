/*
 * Draws a row of exclusive text segments and, separately, a spinner driven by a timer. The button
 * group holds the choice, with each title's index as the button's id, so no second copy of the
 * index is kept. Mouse clicks reach the segments, while the focus and the arrow keys belong to the
 * row, which paints the track below them. User choices are reported through the group's toggle
 * signal or the key handler; m_setting mutes the former while code sets the choice.
 */
#include "app/widgets/SegmentedControl.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPainter>
#include <QToolButton>

#include "app/widgets/Capsule.h"
#include "app/widgets/FocusRing.h"
#include "app/widgets/Icons.h"

namespace tavrix {

namespace {

// The track's corner radius. Segments are inset by 2 and use 6 - 2 = 4, so their corners run
// parallel to the track's.
constexpr qreal kRadius = 6;

// One segment: the chosen one is filled with the accent colour in every palette, the others
// lie flat on the control's track. Colours are read from the palette at each paint, so they
// follow a switch between light and dark. A segment never takes the focus itself: the chosen one
// shows the row's focus.
class Segment final : public QToolButton
{
  public:
    using QToolButton::QToolButton;

    // Measured in the widget's own font, although the chosen segment is painted in demi-bold, so
    // the hint stays the same when the choice moves.
    QSize sizeHint() const override
    {
        const QFontMetrics metrics(font());
        return {metrics.horizontalAdvance(text()) + 20, metrics.height() + 10};
    }
    QSize minimumSizeHint() const override
    {
        const QFontMetrics metrics(font());
        return {metrics.horizontalAdvance(text()) + 8, metrics.height() + 10};
    }

  protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QPalette& palette = this->palette();
        const QRectF box = QRectF(rect()).adjusted(2, 2, -2, -2);
        QColor ink = palette.color(QPalette::ButtonText);
        if (isChecked()) {
            p.setPen(Qt::NoPen);
            p.setBrush(palette.color(QPalette::Highlight));
            p.drawRoundedRect(box, kRadius - 2, kRadius - 2);
            ink = palette.color(QPalette::HighlightedText);
        } else if (isDown() || underMouse()) {
            p.setPen(Qt::NoPen);
            p.setBrush(withOpacity(palette.color(QPalette::ButtonText), isDown() ? 0.14 : 0.07));
            p.drawRoundedRect(box, kRadius - 2, kRadius - 2);
        }
        // Applied after the ink is chosen, so a disabled segment fades whether it is checked or
        // not.
        if (!isEnabled()) {
            ink = withOpacity(ink, 0.45);
        }
        QFont f = font();
        if (isChecked()) {
            f.setWeight(QFont::DemiBold);
        }
        p.setFont(f);
        p.setPen(ink);
        p.drawText(rect(), Qt::AlignCenter | Qt::TextSingleLine, text());
        if (isChecked() && parentWidget() && parentWidget()->hasFocus()) {
            // On the accent fill: the ring in the highlighted text's colour, inside the fill.
            paintFocusRing(p, box, palette, kRadius - 3, true);
        }
    }
};

} // namespace

SegmentedControl::SegmentedControl(const QStringList& titles, QWidget* parent)
    : QWidget(parent)
{
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    for (int i = 0; i < titles.size(); ++i) {
        auto* b = new Segment(this);
        b->setObjectName(QStringLiteral("segment%1").arg(i));
        b->setText(titles[i]);
        b->setCheckable(true);
        b->setAutoRaise(false);
        b->setToolButtonStyle(Qt::ToolButtonTextOnly);
        b->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        b->setAttribute(Qt::WA_Hover);
        b->setFocusPolicy(Qt::NoFocus);
        // The id is the title's index; currentIndex(), setCurrentIndex() and the separator drawing
        // all rely on this.
        m_group.addButton(b, i);
        layout->addWidget(b);
    }
    m_group.setExclusive(true);
    // Checked before the signals are connected, so construction reports no change. With no titles
    // there is no button 0 and currentIndex() stays -1.
    if (auto* first = m_group.button(0)) {
        first->setChecked(true);
    }
    setFocusPolicy(Qt::StrongFocus);
    // Toggled, not clicked: a screen reader's toggle action chooses a segment without a click.
    connect(&m_group, &QButtonGroup::idToggled, this, [this](int id, bool on) {
        // Moving the choice toggles two buttons, the old one off and the new one on; testing `on`
        // gives one signal per move.
        if (on && !m_setting) {
            emit currentIndexChanged(id);
        }
    });
    // The separators depend on which neighbours are chosen, so the track is repainted with every
    // toggle.
    connect(&m_group, &QButtonGroup::idToggled, this, [this] { update(); });
}

int SegmentedControl::currentIndex() const
{
    return m_group.checkedId();
}

// setChecked() emits the toggle signal before it returns, so the flag need only be set around that
// call. An index without a button leaves the choice as it is.
void SegmentedControl::setCurrentIndex(int index)
{
    if (auto* b = m_group.button(index)) {
        m_setting = true;
        b->setChecked(true);
        m_setting = false;
    }
    update();
}

void SegmentedControl::paintEvent(QPaintEvent*)
{
    // The track the segments lie on, with a thin line between two unchosen neighbours.
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QPalette& palette = this->palette();
    const QColor line = withOpacity(palette.color(QPalette::WindowText), isDark(palette) ? 0.22 : 0.16);
    p.setPen(QPen(line, 1));
    p.setBrush(palette.color(QPalette::Button));
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), kRadius, kRadius);
    const auto buttons = m_group.buttons();
    for (int i = 1; i < buttons.size(); ++i) {
        QAbstractButton* left = m_group.button(i - 1);
        QAbstractButton* right = m_group.button(i);
        // With four segments and number 1 chosen, only the line between 2 and 3 is drawn.
        if (left && right && !left->isChecked() && !right->isChecked()) {
            const int x = right->geometry().left();
            p.drawLine(QPointF(x, height() * 0.28), QPointF(x, height() * 0.72));
        }
    }
}

QAbstractButton* SegmentedControl::button(int index) const
{
    return m_group.button(index);
}

// The choice stops at both ends instead of wrapping: Right on the last segment goes to QWidget
// like an unhandled key, and an empty row does the same.
void SegmentedControl::keyPressEvent(QKeyEvent* event)
{
    const int count = int(m_group.buttons().size());
    int index = currentIndex();
    if (event->key() == Qt::Key_Left && index > 0) {
        --index;
    } else if (event->key() == Qt::Key_Right && index + 1 < count) {
        ++index;
    } else {
        QWidget::keyPressEvent(event);
        return;
    }
    setCurrentIndex(index);
    // setCurrentIndex() mutes the signal, so a choice made by key is reported here, once.
    emit currentIndexChanged(index);
}

void SegmentedControl::focusInEvent(QFocusEvent* event)
{
    QWidget::focusInEvent(event);
    // The row has the focus but the chosen segment draws the ring, so the segments are told to
    // repaint.
    updateSegments();
}

void SegmentedControl::focusOutEvent(QFocusEvent* event)
{
    QWidget::focusOutEvent(event);
    updateSegments();
}

void SegmentedControl::updateSegments()
{
    for (QAbstractButton* b : m_group.buttons()) {
        b->update();
    }
}

Spinner::Spinner(int size, QWidget* parent)
    : QWidget(parent)
    , m_size(size)
{
    setFixedSize(size, size);
}

QSize Spinner::sizeHint() const
{
    return {m_size, m_size};
}

void Spinner::showEvent(QShowEvent*)
{
    // A timer id of 0 means stopped; the test keeps a repeated show event from starting a second
    // timer whose id would replace the first.
    if (!m_timer) {
        m_timer = startTimer(60);
    }
}

// No ticks arrive while hidden; the angle is kept, so the arc goes on from where it stopped.
void Spinner::hideEvent(QHideEvent*)
{
    if (m_timer) {
        killTimer(m_timer);
        m_timer = 0;
    }
}

void Spinner::timerEvent(QTimerEvent*)
{
    // Twelve steps of 30 degrees at 60 ms make a full turn in about 720 ms.
    m_angle = (m_angle + 30) % 360;
    update();
}

void Spinner::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // An eighth of the size, but at least 1.5: size 16 gives a pen of 2 and a box 12 wide. The
    // inset leaves room for the half of the stroke that falls outside the box.
    const qreal pen = std::max(1.5, m_size / 8.0);
    const QRectF box(pen, pen, m_size - 2 * pen, m_size - 2 * pen);
    QColor faint = palette().color(QPalette::WindowText);
    faint.setAlphaF(0.15f);
    p.setPen(QPen(faint, pen));
    p.drawEllipse(box);
    p.setPen(QPen(palette().color(QPalette::Highlight), pen, Qt::SolidLine, Qt::RoundCap));
    // drawArc() counts in sixteenths of a degree, counterclockwise, so the negated angle turns the
    // 100 degree arc clockwise.
    p.drawArc(box, -m_angle * 16, 100 * 16);
}

} // namespace tavrix
