#include "app/widgets/DateTimePicker.h"

#include <QKeyEvent>

namespace tavrix {

namespace {

// Tab or Shift+Tab (without Ctrl or Alt): the direction to leave in.
std::optional<bool> tabForward(const QEvent* event)
{
    if (event->type() != QEvent::KeyPress) {
        return std::nullopt;
    }
    const auto* key = static_cast<const QKeyEvent*>(event);
    if (key->modifiers() & (Qt::ControlModifier | Qt::AltModifier)) {
        return std::nullopt;
    }
    if (key->key() == Qt::Key_Backtab || (key->key() == Qt::Key_Tab && (key->modifiers() & Qt::ShiftModifier))) {
        return false;
    }
    if (key->key() == Qt::Key_Tab) {
        return true;
    }
    return std::nullopt;
}

} // namespace

bool DateTimePicker::event(QEvent* event)
{
    if (const auto forward = tabForward(event)) {
        // QWidget's, not QDateTimeEdit's, which moves to the next part first.
        QWidget::focusNextPrevChild(*forward); // NOLINT(bugprone-parent-virtual-call)
        return true;
    }
    return QDateTimeEdit::event(event);
}

void DateTimePicker::keyPressEvent(QKeyEvent* event)
{
    if (const auto forward = tabForward(event)) {
        QWidget::focusNextPrevChild(*forward); // NOLINT(bugprone-parent-virtual-call): as above
        return;
    }
    QDateTimeEdit::keyPressEvent(event);
}

} // namespace tavrix
