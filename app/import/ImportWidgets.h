#pragma once

#include <string>
#include <string_view>

#include <QPalette>
#include <QPushButton>

#include "app/widgets/FollowPalette.h"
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
        followPalette(b, [b, name = std::string(symbol)] {
            b->setIcon(symbolIcon(name, tintColor(Tint::primary, inheritedPalette(b))));
        });
    }
    return b;
}

} // namespace tavrix
