/*
 * Builds titled cards and the labels, dividers and scaled fonts that go with them. A card stacks
 * an optional heading over an empty body layout for callers to fill, and paints its background
 * from the current palette. Colours stored in a child's palette or pixmap go through the follow
 * functions, so they are computed again when the palette changes.
 */
#include "app/widgets/GroupCard.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>

#include "app/widgets/Capsule.h"
#include "app/widgets/FollowPalette.h"
#include "app/widgets/Icons.h"

namespace tavrix {

QLabel* tintedLabel(const QString& text, QWidget* parent, Tint tint, qreal factor, QFont::Weight weight)
{
    auto* label = new QLabel(text, parent);
    label->setFont(roleFont(parent->font(), factor, weight));
    // A label on a Base background (a list pane, a card) draws in the Text role unless told
    // otherwise; the tint is set for WindowText.
    label->setForegroundRole(QPalette::WindowText);
    followTint(label, QPalette::WindowText, tint);
    return label;
}

QFrame* divider(QWidget* parent)
{
    auto* line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Plain);
    followPalette(line, [line] {
        QPalette p = line->palette();
        // Taken from the inherited palette because withOpacity multiplies: on the line's own
        // colour a second run would give 0.12 * 0.12, about 0.014, and the line would fade away.
        p.setColor(QPalette::WindowText, withOpacity(inheritedPalette(line).color(QPalette::WindowText), 0.12));
        line->setPalette(p);
    });
    return line;
}

QFont roleFont(const QFont& base, qreal factor, QFont::Weight weight)
{
    QFont font = base;
    // The point size is -1 for a font set in pixels; that one scales its pixel size, with 8 as the
    // floor, so 10 px at 0.7 gives 7 and becomes 8.
    if (font.pointSizeF() > 0) {
        font.setPointSizeF(font.pointSizeF() * factor);
    } else {
        font.setPixelSize(std::max(8, qRound(font.pixelSize() * factor)));
    }
    font.setWeight(weight);
    return font;
}

GroupCard::GroupCard(const QString& title, std::string_view symbol, QWidget* parent)
    : QFrame(parent)
    , m_body(new QVBoxLayout)
{
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(12, 10, 12, 12);
    outer->setSpacing(8);
    auto* header = new QHBoxLayout;
    header->setSpacing(6);
    if (!symbol.empty()) {
        auto* icon = new QLabel(this);
        followPalette(icon, [icon, name = std::string(symbol)] {
            icon->setPixmap(
                symbolPixmap(name, 14, tintColor(Tint::secondary, icon->palette()), icon->devicePixelRatioF()));
        });
        header->addWidget(icon);
    }
    auto* caption = new QLabel(title, this);
    caption->setWordWrap(true);
    caption->setFont(roleFont(font(), 0.92, QFont::DemiBold));
    header->addWidget(caption, 1);
    // A symbol without a title keeps the empty caption, whose stretch holds the icon at the left.
    if (title.isEmpty() && symbol.empty()) {
        delete caption; // a group without a heading
        delete header;
    } else {
        outer->addLayout(header);
    }
    m_body->setSpacing(8);
    outer->addLayout(m_body);
}

void GroupCard::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(withOpacity(palette().color(QPalette::WindowText), 0.08), 1));
    p.setBrush(withOpacity(palette().color(QPalette::WindowText), 0.035));
    // Half a pixel in, the 1 px pen covers whole pixels at the card's edge.
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
}

} // namespace tavrix
