#include "app/widgets/SegmentedControl.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPainter>
#include <QToolButton>

#include "app/widgets/FocusRing.h"

namespace tavrix {

namespace {

// One segment: never focused itself; shows the row's focus when it is the chosen one.
class Segment final : public QToolButton
{
  public:
    using QToolButton::QToolButton;

  protected:
    void paintEvent(QPaintEvent* event) override
    {
        QToolButton::paintEvent(event);
        if (isChecked() && parentWidget() && parentWidget()->hasFocus()) {
            QPainter p(this);
            paintFocusRing(p, QRectF(rect()), palette(), 3);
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
        b->setFocusPolicy(Qt::NoFocus);
        m_group.addButton(b, i);
        layout->addWidget(b);
    }
    m_group.setExclusive(true);
    if (auto* first = m_group.button(0)) {
        first->setChecked(true);
    }
    setFocusPolicy(Qt::StrongFocus);
    // Toggled, not clicked: a screen reader's toggle action chooses a segment without a click.
    connect(&m_group, &QButtonGroup::idToggled, this, [this](int id, bool on) {
        if (on && !m_setting) {
            emit currentIndexChanged(id);
        }
    });
}

int SegmentedControl::currentIndex() const
{
    return m_group.checkedId();
}

void SegmentedControl::setCurrentIndex(int index)
{
    if (auto* b = m_group.button(index)) {
        m_setting = true;
        b->setChecked(true);
        m_setting = false;
    }
}

QAbstractButton* SegmentedControl::button(int index) const
{
    return m_group.button(index);
}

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
    emit currentIndexChanged(index);
}

void SegmentedControl::focusInEvent(QFocusEvent* event)
{
    QWidget::focusInEvent(event);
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
    if (!m_timer) {
        m_timer = startTimer(60);
    }
}

void Spinner::hideEvent(QHideEvent*)
{
    if (m_timer) {
        killTimer(m_timer);
        m_timer = 0;
    }
}

void Spinner::timerEvent(QTimerEvent*)
{
    m_angle = (m_angle + 30) % 360;
    update();
}

void Spinner::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal pen = std::max(1.5, m_size / 8.0);
    const QRectF box(pen, pen, m_size - 2 * pen, m_size - 2 * pen);
    QColor faint = palette().color(QPalette::WindowText);
    faint.setAlphaF(0.15f);
    p.setPen(QPen(faint, pen));
    p.drawEllipse(box);
    p.setPen(QPen(palette().color(QPalette::Highlight), pen, Qt::SolidLine, Qt::RoundCap));
    p.drawArc(box, -m_angle * 16, 100 * 16);
}

} // namespace tavrix
