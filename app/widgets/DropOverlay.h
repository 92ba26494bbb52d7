#pragma once

#include <QWidget>

namespace tavrix {

// Shown over the whole window while a drag it accepts hovers: an accent tint, a dashed border 16
// px in from the edges and a card with the hint. It lets every mouse event through.
class DropOverlay final : public QWidget
{
    Q_OBJECT

  public:
    explicit DropOverlay(QWidget* parent);

  protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
};

} // namespace tavrix
