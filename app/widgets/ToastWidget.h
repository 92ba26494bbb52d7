#pragma once

#include <QLabel>
#include <QPointer>
#include <QWidget>

class QGraphicsOpacityEffect;
class QParallelAnimationGroup;

namespace tavrix {

// The status toast: a capsule with a green check and the text, 18 px above the bottom edge of
// its parent, sliding up and fading in when a text arrives and out again when it goes.
class ToastWidget final : public QWidget
{
    Q_OBJECT

  public:
    explicit ToastWidget(QWidget* parent);

    // Shows `text`, or hides the toast when it is empty.
    void setText(const QString& text);
    QString text() const;
    // Keeps the toast centred above the parent's bottom edge (call when the parent resizes).
    void reposition();

  protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    QPoint restingPosition() const;
    // The label's width and wrapping for the parent's width, and the toast's size.
    void fit();
    void animate(bool in);

    QLabel* m_icon;
    QLabel* m_label;
    QGraphicsOpacityEffect* m_opacity;
    QPointer<QParallelAnimationGroup> m_animation;
    bool m_shown = false;
};

} // namespace tavrix
