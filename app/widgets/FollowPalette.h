#pragma once

#include <functional>
#include <string_view>

#include <QPalette>

#include "app/widgets/Icons.h"

class QAbstractButton;
class QLabel;
class QObject;
class QWidget;

namespace tavrix {

// Runs `apply` now and again whenever `widget`'s palette changes (the desktop switched between
// light and dark, or the window was given another palette) or the desktop's theme changes, so
// colours and icons computed from the palette follow. `apply` may set `widget`'s own palette.
void followPalette(QWidget* widget, std::function<void()> apply);

// The palette `widget` inherits: its parent's, or the application's for a window.
QPalette inheritedPalette(const QWidget* widget);

// Keeps `role` of `widget` in `tint`, taken from the palette it inherits, through palette changes.
void followTint(QWidget* widget, QPalette::ColorRole role, Tint tint);

// Sets `widget`'s WindowText to `tint` of the palette it inherits and keeps it so through palette
// changes; a later call changes the tint.
void setTextTint(QWidget* widget, Tint tint);

// Keeps `button`'s icon the symbol painted in `tint` of its palette, through palette changes.
void followSymbolIcon(QAbstractButton* button, std::string_view symbol, Tint tint);
// Keeps `label`'s pixmap the symbol at `size` painted in `tint` of its palette.
void followSymbolPixmap(QLabel* label, std::string_view symbol, int size, Tint tint);

// The placeholder of a text field in its text colour at reduced opacity, so it reads as a hint in
// a light and a dark palette alike (a palette's own placeholder colour may belong to the other).
QColor placeholderColor(const QPalette& palette);
// Keeps the placeholder colour of every text field (line edits, text edits) polished while
// `owner` lives taken from the field's palette, through palette changes.
void followPlaceholders(QObject* owner);

} // namespace tavrix
