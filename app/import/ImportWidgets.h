#pragma once

#include <string_view>

#include <QPalette>
#include <QPushButton>

#include "app/widgets/Icons.h"

// What the import window's panes share.
namespace tavrix {

// A button of the import window with its symbol; a prominent one in the accent colour.
inline QPushButton*
button(const QString& text, std::string_view symbol, const char* name, QWidget* parent, bool prominent = false)
{
    auto* b = new QPushButton(text, parent);
    b->setObjectName(QString::fromLatin1(name));
    b->setAutoDefault(false);
    if (!symbol.empty()) {
        b->setIcon(symbolIcon(symbol,
                              prominent ? parent->palette().color(QPalette::HighlightedText)
                                        : tintColor(Tint::primary, parent->palette())));
    }
    if (prominent) {
        QPalette p = b->palette();
        p.setColor(QPalette::Button, parent->palette().color(QPalette::Highlight));
        p.setColor(QPalette::ButtonText, parent->palette().color(QPalette::HighlightedText));
        b->setPalette(p);
    }
    return b;
}

} // namespace tavrix
