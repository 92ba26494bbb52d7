#include "app/widgets/ToastWidget.h"

#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QParallelAnimationGroup>
#include <QPropertyAnimation>

#include "app/widgets/Capsule.h"
#include "app/widgets/Icons.h"

namespace tavrix {

namespace {
constexpr int kBottomGap = 18;
constexpr int kSlide = 24;
constexpr int kDurationMs = 200;
} // namespace

ToastWidget::ToastWidget(QWidget* parent)
    : QWidget(parent)
    , m_icon(new QLabel(this))
    , m_label(new QLabel(this))
    , m_opacity(new QGraphicsOpacityEffect(this))
{
    setObjectName(QStringLiteral("toast"));
    m_label->setObjectName(QStringLiteral("toastText"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(16, 9, 18, 9);
    layout->setSpacing(8);
    m_icon->setPixmap(symbolPixmap("checkmark.circle.fill", 16, tintColor(Tint::green), devicePixelRatioF()));
    layout->addWidget(m_icon);
    layout->addWidget(m_label);
    setGraphicsEffect(m_opacity);
    hide();
    parent->installEventFilter(this);
}

QString ToastWidget::text() const
{
    return m_shown ? m_label->text() : QString();
}

void ToastWidget::setText(const QString& text)
{
    if (text.isEmpty()) {
        if (m_shown) {
            m_shown = false;
            animate(false);
        }
        return;
    }
    m_label->setText(text);
    fit();
    if (!m_shown) {
        m_shown = true;
        animate(true);
    } else {
        move(restingPosition());
    }
    raise();
}

QPoint ToastWidget::restingPosition() const
{
    const QWidget* p = parentWidget();
    return {(p->width() - width()) / 2, p->height() - height() - kBottomGap};
}

void ToastWidget::fit()
{
    m_label->setMaximumWidth(std::max(200, parentWidget()->width() - 120));
    m_label->setWordWrap(QFontMetrics(m_label->font()).horizontalAdvance(m_label->text()) > m_label->maximumWidth());
    adjustSize();
}

void ToastWidget::reposition()
{
    if (!m_shown) {
        return;
    }
    // A toast that arrived before the window had its size (a message at start) is laid out
    // again for the real one; one sliding in lands there at once.
    fit();
    if (m_animation) {
        m_animation->stop();
        delete m_animation;
        m_opacity->setOpacity(1.0);
    }
    move(restingPosition());
}

void ToastWidget::animate(bool in)
{
    if (m_animation) {
        m_animation->stop();
        delete m_animation;
    }
    const QPoint rest = restingPosition();
    const QPoint away = rest + QPoint(0, kSlide);
    auto* group = new QParallelAnimationGroup(this);
    auto* slide = new QPropertyAnimation(this, "pos", group);
    slide->setDuration(kDurationMs);
    slide->setEasingCurve(QEasingCurve::InOutQuad);
    slide->setStartValue(in ? away : pos());
    slide->setEndValue(in ? rest : away);
    auto* fade = new QPropertyAnimation(m_opacity, "opacity", group);
    fade->setDuration(kDurationMs);
    fade->setEasingCurve(QEasingCurve::InOutQuad);
    fade->setStartValue(in ? 0.0 : m_opacity->opacity());
    fade->setEndValue(in ? 1.0 : 0.0);
    group->addAnimation(slide);
    group->addAnimation(fade);
    if (!in) {
        connect(group, &QAbstractAnimation::finished, this, &QWidget::hide);
    }
    m_animation = group;
    move(in ? away : pos());
    show();
    group->start(QAbstractAnimation::DeleteWhenStopped);
}

void ToastWidget::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(rect()).adjusted(3, 2, -3, -4);
    // A soft shadow, then the capsule in the window's base colour.
    for (int i = 3; i >= 1; --i) {
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0, 0, 0, 14 * (4 - i)));
        p.drawRoundedRect(box.translated(0, i * 0.7).adjusted(-i * 0.6, -i * 0.3, i * 0.6, i * 0.6),
                          box.height() / 2,
                          box.height() / 2);
    }
    QColor fill = palette().color(QPalette::Base);
    fill.setAlphaF(0.97f);
    p.setBrush(fill);
    p.setPen(QPen(withOpacity(palette().color(QPalette::WindowText), 0.10), 1));
    p.drawRoundedRect(box, box.height() / 2, box.height() / 2);
}

bool ToastWidget::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == parentWidget() && event->type() == QEvent::Resize) {
        reposition();
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace tavrix
