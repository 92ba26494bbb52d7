/*
 * Turns a plain Return or Enter on the focused push or tool button into a click, through an event
 * filter on the application object. An event that fails a test returns false and goes on to its
 * receiver untouched; only a press that clicked is consumed.
 */
#include "app/widgets/KeyboardActivation.h"

#include <QApplication>
#include <QKeyEvent>
#include <QPushButton>
#include <QToolButton>

namespace tavrix {

KeyboardActivation::KeyboardActivation(QObject* parent)
    : QObject(parent)
{
    qApp->installEventFilter(this);
}

bool KeyboardActivation::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() != QEvent::KeyPress) {
        return false;
    }
    const auto* key = static_cast<QKeyEvent*>(event);
    if (key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter) {
        return false;
    }
    // Keypad Enter arrives with KeypadModifier set, so that bit is masked out; Ctrl+Return and the
    // repeats of a held key pass through.
    if ((key->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier || key->isAutoRepeat()) {
        return false;
    }
    // Only the focused button itself: the event also passes the filter on its way up the parents.
    auto* button = qobject_cast<QAbstractButton*>(watched);
    if (!button || button != QApplication::focusWidget() || !button->isEnabled()) {
        return false;
    }
    if (!qobject_cast<QPushButton*>(button) && !qobject_cast<QToolButton*>(button)) {
        return false;
    }
    button->click();
    return true;
}

} // namespace tavrix
