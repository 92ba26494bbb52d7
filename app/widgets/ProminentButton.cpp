/*
 * Gives a push button the palette's highlight colours by writing them into its own palette, and
 * renders its symbol in matching tints. The constructor hands applyPalette() to followPalette(),
 * so one routine sets both the palette and the icon, and painting stays with the style except for
 * the focus ring added on top.
 */
#include "app/widgets/ProminentButton.h"

#include <QIcon>
#include <QPainter>

#include "app/widgets/FocusRing.h"
#include "app/widgets/FollowPalette.h"
#include "app/widgets/Icons.h"

namespace tavrix {

ProminentButton::ProminentButton(const QString& text, std::string_view symbol, QWidget* parent)
    : QPushButton(text, parent)
    , m_symbol(symbol)
{
    setAutoDefault(false);
    followPalette(this, [this] { applyPalette(); });
}

void ProminentButton::applyPalette()
{
    // The colours come from inheritedPalette(), since palette() already carries what an earlier
    // run wrote into Button and ButtonText.
    const QPalette inherited = inheritedPalette(this);
    QPalette p = palette();
    for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
        p.setColor(group, QPalette::Button, inherited.color(group, QPalette::Highlight));
        p.setColor(group, QPalette::ButtonText, inherited.color(group, QPalette::HighlightedText));
    }
    p.setColor(QPalette::Disabled, QPalette::Button, inherited.color(QPalette::Disabled, QPalette::Button));
    p.setColor(QPalette::Disabled, QPalette::ButtonText, inherited.color(QPalette::Disabled, QPalette::ButtonText));
    setPalette(p);
    if (!m_symbol.empty()) {
        const int size = iconSize().height();
        const qreal ratio = devicePixelRatioF();
        QIcon icon;
        // A pixmap's colour is fixed once painted, so each run builds a new icon, with a separate
        // picture for the disabled state.
        icon.addPixmap(
            symbolPixmap(m_symbol, size, inherited.color(QPalette::Active, QPalette::HighlightedText), ratio),
            QIcon::Normal);
        icon.addPixmap(symbolPixmap(m_symbol, size, inherited.color(QPalette::Disabled, QPalette::ButtonText), ratio),
                       QIcon::Disabled);
        setIcon(icon);
    }
}

void ProminentButton::paintEvent(QPaintEvent* event)
{
    QPushButton::paintEvent(event);
    if (hasFocus()) {
        QPainter p(this);
        paintFocusRing(p, QRectF(rect()), palette(), 3, true);
    }
}

} // namespace tavrix
