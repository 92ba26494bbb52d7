/*
 * Measures and paints a check box label wrapped to the widget's width. heightForWidth() and
 * paintEvent() both take the label's geometry from textRect(), and measuring and drawing share
 * kTextFlags, so the height reported to a layout matches the lines drawn. The style still draws
 * the indicator, but with an empty label.
 */
#include "app/widgets/WrappingCheckBox.h"

#include <QStyleOptionButton>
#include <QStylePainter>

namespace tavrix {

namespace {

constexpr int kTextFlags = Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap;

}

WrappingCheckBox::WrappingCheckBox(const QString& text, QWidget* parent)
    : QCheckBox(text, parent)
{
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

int WrappingCheckBox::indicatorWidth() const
{
    return style()->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, this) +
           style()->pixelMetric(QStyle::PM_CheckBoxLabelSpacing, nullptr, this);
}

QRect WrappingCheckBox::textRect(int width) const
{
    const int left = indicatorWidth();
    // The huge height leaves width as the only limit; the floor of 1 keeps the rectangle valid
    // when the widget is narrower than the indicator.
    const QRect bound = fontMetrics().boundingRect(QRect(0, 0, std::max(1, width - left), 100000), kTextFlags, text());
    return {left, 1, std::max(1, width - left), bound.height()};
}

bool WrappingCheckBox::hasHeightForWidth() const
{
    return true;
}

int WrappingCheckBox::heightForWidth(int width) const
{
    const int box = style()->pixelMetric(QStyle::PM_IndicatorHeight, nullptr, this);
    // The 2 is one pixel above and one below the text: a label 40 high needs 42, unless the
    // indicator or the one-line hint is taller.
    return std::max({box, textRect(width).height() + 2, QCheckBox::sizeHint().height()});
}

QSize WrappingCheckBox::minimumSizeHint() const
{
    // About eight characters a line.
    const int width = indicatorWidth() + fontMetrics().horizontalAdvance(QStringLiteral("中中中中中中中中"));
    return {std::min(width, QCheckBox::sizeHint().width()), QCheckBox::sizeHint().height()};
}

bool WrappingCheckBox::hitButton(const QPoint& pos) const
{
    // Accepts clicks across the whole widget, including wrapped lines and blank space.
    return rect().contains(pos);
}

void WrappingCheckBox::paintEvent(QPaintEvent*)
{
    QStylePainter painter(this);
    QStyleOptionButton option;
    initStyleOption(&option);
    const QString label = option.text;
    const QRect text = textRect(width());
    // The box beside the first line, then the label wrapped in the rest of the width.
    option.text.clear();
    // Capped near one line's height, or the style would centre the box against the full wrapped
    // label.
    option.rect.setHeight(std::min(height(), std::max(QCheckBox::sizeHint().height(), fontMetrics().height() + 2)));
    painter.drawControl(QStyle::CE_CheckBox, option);
    style()->drawItemText(&painter, text, kTextFlags, palette(), isEnabled(), label, QPalette::WindowText);
    if (option.state & QStyle::State_HasFocus) {
        QStyleOptionFocusRect focus;
        focus.initFrom(this);
        focus.rect = text.adjusted(-2, -1, 2, 1);
        painter.drawPrimitive(QStyle::PE_FrameFocusRect, focus);
    }
}

} // namespace tavrix
