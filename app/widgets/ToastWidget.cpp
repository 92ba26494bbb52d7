#include "app/widgets/ToastWidget.h"

#include <algorithm>
#include <cmath>

#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QParallelAnimationGroup>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QTextLayout>

#include "app/widgets/Capsule.h"
#include "app/widgets/Icons.h"

namespace tavrix {

namespace {
constexpr int kBottomGap = 18;
constexpr int kSlide = 24;
constexpr int kDurationMs = 200;
constexpr qreal kMaxCornerRadius = 18;
} // namespace

// The toast's text, laid out in lines no wider than it may be: at word boundaries where it can,
// inside a word where a word alone is too wide (QLabel would cut such a word off).
class ToastText final : public QWidget
{
  public:
    explicit ToastText(QWidget* parent)
        : QWidget(parent)
    {}

    QString text() const
    {
        return m_text;
    }
    void setText(const QString& text)
    {
        m_text = text;
        setAccessibleName(text);
        update();
    }

    // The size the text takes when no line may be wider than `maxWidth`.
    QSize sizeFor(int maxWidth) const
    {
        QTextLayout layout;
        const qreal height = lay(layout, maxWidth);
        qreal width = 0;
        for (int i = 0; i < layout.lineCount(); ++i) {
            width = std::max(width, layout.lineAt(i).naturalTextWidth());
        }
        return {int(std::ceil(width)), int(std::ceil(height))};
    }

    QStringList lines() const
    {
        QTextLayout layout;
        lay(layout, width());
        QStringList out;
        for (int i = 0; i < layout.lineCount(); ++i) {
            const QTextLine line = layout.lineAt(i);
            out << m_text.mid(line.textStart(), line.textLength());
        }
        return out;
    }

  protected:
    void paintEvent(QPaintEvent*) override
    {
        QTextLayout layout;
        lay(layout, width());
        QPainter p(this);
        p.setPen(palette().color(QPalette::WindowText));
        layout.draw(&p, QPointF(0, 0));
    }

  private:
    // Lays the text out in lines of at most `width`; returns their height.
    qreal lay(QTextLayout& layout, qreal width) const
    {
        layout.setText(m_text);
        layout.setFont(font());
        QTextOption option;
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        layout.setTextOption(option);
        qreal y = 0;
        layout.beginLayout();
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            line.setLineWidth(width);
            line.setPosition(QPointF(0, y));
            y += line.height();
        }
        layout.endLayout();
        return y;
    }

    QString m_text;
};

// The toast's action: its text in the accent colour, bold, on a light tint of it when the
// pointer is over it or it is pressed, and ringed in the accent when it has the keyboard focus.
// The colours are read from the palette at each paint, so they follow a change of it.
class ToastAction final : public QPushButton
{
  public:
    explicit ToastAction(QWidget* parent)
        : QPushButton(parent)
    {
        setFocusPolicy(Qt::StrongFocus);
        setCursor(Qt::PointingHandCursor);
        setAutoDefault(false);
        setFlat(true);
        QFont f = font();
        f.setBold(true);
        setFont(f);
    }

    QSize sizeHint() const override
    {
        const QFontMetrics metrics(font());
        return {metrics.horizontalAdvance(text()) + 2 * kPadding, metrics.height() + 8};
    }
    QSize minimumSizeHint() const override
    {
        return sizeHint();
    }

  protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QColor accent = tintColor(Tint::accent, palette());
        const QRectF box = QRectF(rect()).adjusted(1, 1, -1, -1);
        const qreal radius = box.height() / 2;
        if (isDown() || underMouse()) {
            p.setPen(Qt::NoPen);
            p.setBrush(withOpacity(accent, isDown() ? 0.22 : 0.12));
            p.drawRoundedRect(box, radius, radius);
        }
        if (hasFocus()) {
            p.setBrush(Qt::NoBrush);
            p.setPen(QPen(accent, 1.5));
            p.drawRoundedRect(box, radius, radius);
        }
        p.setPen(accent);
        p.setFont(font());
        p.drawText(rect(), Qt::AlignCenter, text());
    }
    void keyPressEvent(QKeyEvent* event) override
    {
        if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
            animateClick();
            return;
        }
        QPushButton::keyPressEvent(event);
    }

  private:
    static constexpr int kPadding = 10;
};

ToastWidget::ToastWidget(QWidget* parent)
    : QWidget(parent)
    , m_icon(new QLabel(this))
    , m_label(new ToastText(this))
    , m_action(new ToastAction(this))
    , m_opacity(new QGraphicsOpacityEffect(this))
{
    setObjectName(QStringLiteral("toast"));
    m_icon->setObjectName(QStringLiteral("toastIcon"));
    m_label->setObjectName(QStringLiteral("toastText"));
    m_action->setObjectName(QStringLiteral("toastUndoButton"));
    m_action->hide();
    connect(m_action, &QPushButton::clicked, this, &ToastWidget::actionTriggered);
    // Clicks go through to what lies beneath, unless there is a button to take them.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(16, 9, 18, 9);
    layout->setSpacing(8);
    layout->addWidget(m_icon);
    layout->addWidget(m_label);
    layout->addWidget(m_action);
    setGraphicsEffect(m_opacity);
    hide();
    parent->installEventFilter(this);
}

QString ToastWidget::text() const
{
    return m_shown ? m_label->text() : QString();
}

QStringList ToastWidget::lines() const
{
    return m_shown ? m_label->lines() : QStringList();
}

QString ToastWidget::action() const
{
    return m_shown && !m_action->isHidden() ? m_action->text() : QString();
}

void ToastWidget::setText(const QString& text, Kind kind, const QString& action)
{
    if (text.isEmpty()) {
        if (m_shown) {
            m_shown = false;
            // A toast on its way out offers nothing.
            m_action->hide();
            setAttribute(Qt::WA_TransparentForMouseEvents);
            animate(false);
        }
        return;
    }
    m_kind = kind;
    m_action->setText(action);
    m_action->setAccessibleName(action);
    m_action->setVisible(!action.isEmpty());
    setAttribute(Qt::WA_TransparentForMouseEvents, action.isEmpty());
    m_icon->setPixmap(
        kind == Kind::failure
            ? symbolPixmap("exclamationmark.triangle.fill", 16, tintColor(Tint::red, palette()), devicePixelRatioF())
            : symbolPixmap("checkmark.circle.fill", 16, tintColor(Tint::green, palette()), devicePixelRatioF()));
    m_label->setText(text);
    update();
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
    const int actionWidth = m_action->isHidden() ? 0 : m_action->sizeHint().width() + layout()->spacing();
    m_label->setFixedSize(m_label->sizeFor(std::max(200, parentWidget()->width() - 120 - actionWidth)));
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
    // A capsule on one line; a taller toast keeps its corners small enough to clear the text.
    const qreal radius = std::min(box.height() / 2, kMaxCornerRadius);
    // A soft shadow, then the capsule in the window's base colour.
    for (int i = 3; i >= 1; --i) {
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0, 0, 0, 14 * (4 - i)));
        p.drawRoundedRect(box.translated(0, i * 0.7).adjusted(-i * 0.6, -i * 0.3, i * 0.6, i * 0.6), radius, radius);
    }
    QColor fill = palette().color(QPalette::Base);
    fill.setAlphaF(0.97f);
    p.setBrush(fill);
    // A failure's outline in the error colour too.
    p.setPen(QPen(m_kind == Kind::failure ? withOpacity(tintColor(Tint::red, palette()), 0.55)
                                          : withOpacity(palette().color(QPalette::WindowText), 0.10),
                  1));
    p.drawRoundedRect(box, radius, radius);
}

bool ToastWidget::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == parentWidget() && event->type() == QEvent::Resize) {
        reposition();
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace tavrix
