#pragma once

#include <functional>

#include <QPalette>

#include "app/widgets/Icons.h"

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

} // namespace tavrix
