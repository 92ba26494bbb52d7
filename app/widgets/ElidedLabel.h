#pragma once

#include <QLabel>

namespace tavrix {

// A one-line label that gives up width when its row is short: the text ends in "…" and the whole
// text shows as a tooltip. text() stays the whole text.
class ElidedLabel final : public QLabel
{
    Q_OBJECT

  public:
    using QLabel::QLabel;

    // The text does not fit and shows shortened.
    bool isElided() const;
    QSize minimumSizeHint() const override;

  protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
};

} // namespace tavrix
