#pragma once

#include <QCheckBox>

namespace tavrix {

// A check box whose label wraps onto more lines when the pane is narrow, instead of pushing the
// pane wider than the window. The box sits beside the first line.
class WrappingCheckBox final : public QCheckBox
{
    Q_OBJECT

  public:
    explicit WrappingCheckBox(const QString& text = {}, QWidget* parent = nullptr);

    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;
    QSize minimumSizeHint() const override;

  protected:
    bool hitButton(const QPoint& pos) const override;
    void paintEvent(QPaintEvent* event) override;

  private:
    int indicatorWidth() const; // the box and the gap after it
    QRect textRect(int width) const;
};

} // namespace tavrix
