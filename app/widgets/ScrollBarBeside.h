#pragma once

#include <QString>

class QAbstractScrollArea;
class QWidget;

namespace tavrix {

// An item view tells assistive technology about its rows but not about its scroll bar, so a
// screen reader cannot tell that a list goes on. This puts `view` in a row with a scroll bar of
// its own beside it, kept in step with the view's (hidden) one and shown while the view
// scrolls; the bar is named `name`. Returns the row, to be placed where the view was.
QWidget* withScrollBarBeside(QAbstractScrollArea* view, const QString& name);

} // namespace tavrix
