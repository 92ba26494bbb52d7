#pragma once

#include <string_view>

#include <QColor>
#include <QIcon>
#include <QPalette>
#include <QPixmap>

namespace tavrix {

// The colour roles of the views: the tints of the smart lists and of priorities, and the
// secondary and tertiary text colours. Each is chosen for the palette, so it reads on light and
// dark desktops alike.
enum class Tint
{
    orange,
    red,
    blue,
    purple,
    green,
    accent,
    primary,
    secondary,
    tertiary,
};

bool isDark(const QPalette& palette);
QColor tintColor(Tint tint, const QPalette& palette);
QColor tintColor(Tint tint); // the application's palette

// Makes sure the icon theme has our icons: the desktop's theme when it does, else Breeze (the
// dark variant on a dark palette).
void ensureIconTheme();

// Tavrix's own icon: the installed theme's, else the one built in.
QIcon applicationIcon();

// The freedesktop icon name standing for a symbol name of the views ("sparkles" → "tools-wizard").
const char* themeIconName(std::string_view symbol);
// A symbol's icon, painted in `color` when one is given (the icon's own colours otherwise).
QIcon symbolIcon(std::string_view symbol, const QColor& color = {});
QPixmap symbolPixmap(std::string_view symbol, int size, const QColor& color, qreal devicePixelRatio = 1.0);

} // namespace tavrix
