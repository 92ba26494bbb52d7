#pragma once

#include <QLabel>
#include <QPointer>
#include <QWidget>

class QGraphicsOpacityEffect;
class QParallelAnimationGroup;

namespace tavrix {

class ToastAction;
class ToastText;

// The status toast: a capsule with an icon and the text, 18 px above the bottom edge of its
// parent, sliding up and fading in when a text arrives and out again when it goes. A success
// carries the green check; a failure the warning sign in the error colour. A text too long for
// one line wraps, inside a word (a file name) when it must, so it is always shown whole. A toast
// may end with an action button (「撤销」) in the accent colour, reachable with Tab.
class ToastWidget final : public QWidget
{
    Q_OBJECT

  public:
    enum class Kind
    {
        success,
        failure,
    };

    explicit ToastWidget(QWidget* parent);

    // Shows `text`, or hides the toast when it is empty; a non-empty `action` is the text of a
    // button after it, which emits actionTriggered().
    void setText(const QString& text, Kind kind = Kind::success, const QString& action = {});
    QString text() const;
    // The action button's text while the toast shows one, else empty.
    QString action() const;
    Kind kind() const
    {
        return m_kind;
    }
    // The text as it is broken into lines.
    QStringList lines() const;
    // Keeps the toast centred above the parent's bottom edge (call when the parent resizes).
    void reposition();

  signals:
    void actionTriggered();

  protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    QPoint restingPosition() const;
    // The text's lines for the parent's width, and the toast's size.
    void fit();
    void animate(bool in);

    QLabel* m_icon;
    ToastText* m_label;
    ToastAction* m_action;
    QGraphicsOpacityEffect* m_opacity;
    QPointer<QParallelAnimationGroup> m_animation;
    Kind m_kind = Kind::success;
    bool m_shown = false;
};

} // namespace tavrix
