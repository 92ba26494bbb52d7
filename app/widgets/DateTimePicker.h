#pragma once

#include <QDateTimeEdit>

namespace tavrix {

// A date (and time) picker that is one stop of the Tab chain: Tab and Shift+Tab leave it instead
// of walking its year, month, day, hour and minute. Inside, the arrow keys move between the
// parts and change them, Ctrl+Left/Right jumps a part, and the calendar pops up as usual.
class DateTimePicker final : public QDateTimeEdit
{
    Q_OBJECT

  public:
    using QDateTimeEdit::QDateTimeEdit;

  protected:
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
};

} // namespace tavrix
