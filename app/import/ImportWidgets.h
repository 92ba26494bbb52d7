#pragma once

#include <string_view>

#include <QPalette>
#include <QPushButton>

#include "app/widgets/Icons.h"
#include "app/widgets/ProminentButton.h"

// What the import window's panes share.
namespace tavrix {

// A button of the import window with its symbol; a prominent one in the accent colour.
inline QPushButton*
button(const QString& text, std::string_view symbol, const char* name, QWidget* parent, bool prominent = false)
{
    QPushButton* b = prominent ? new ProminentButton(text, symbol, parent) : new QPushButton(text, parent);
    b->setObjectName(QString::fromLatin1(name));
    b->setAutoDefault(false);
    if (!prominent && !symbol.empty()) {
        b->setIcon(symbolIcon(symbol, tintColor(Tint::primary, parent->palette())));
    }
    return b;
}

} // namespace tavrix
