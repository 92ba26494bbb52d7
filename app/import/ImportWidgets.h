#pragma once

#include <string>
#include <string_view>

#include <QPalette>
#include <QPushButton>

#include "app/widgets/FollowPalette.h"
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
    followPalette(b, [b, prominent, name = std::string(symbol)] {
        const QPalette inherited = inheritedPalette(b);
        if (!name.empty()) {
            b->setIcon(symbolIcon(
                name, prominent ? inherited.color(QPalette::HighlightedText) : tintColor(Tint::primary, inherited)));
        }
        if (prominent) {
            QPalette p = b->palette();
            p.setColor(QPalette::Button, inherited.color(QPalette::Highlight));
            p.setColor(QPalette::ButtonText, inherited.color(QPalette::HighlightedText));
            b->setPalette(p);
        }
    });
    return b;
}

} // namespace tavrix
