/*
 * Paints the rows of the reminder list, tells the view how tall each one is, and handles clicks on
 * the check box. sizeHint and paint each lay the row out from the same constants and cached fonts,
 * so a change to the layout has to be made in both. The index's model is cast without a check, so
 * the view must show a ReminderListModel directly, with no proxy between. A click changes the
 * store, not the row; the new look comes back through the model's own signals.
 */
#include "app/reminders/ReminderRowDelegate.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QTextLayout>

#include "app/reminders/ReminderListModel.h"
#include "app/reminders/ReminderPresentation.h"
#include "app/widgets/Capsule.h"
#include "app/widgets/GroupCard.h"
#include "app/widgets/Icons.h"

namespace tavrix {

namespace {

constexpr int kHorizontalPadding = 12;
constexpr int kVerticalPadding = 8;
constexpr int kCheckSize = 20;
constexpr int kCheckGap = 10;
constexpr int kLineGap = 4;
constexpr int kBadgeGap = 6;
constexpr int kMetaIcon = 11;
constexpr int kMetaGap = 8;

// The title as at most two lines of `width`, the second elided.
struct TitleLines
{
    QString first;
    QString second;
};

// Only the first line is laid out, to learn where it breaks; what remains is elided into the
// second. A title that fits returns early with an empty second line, which paint takes to mean one
// line.
TitleLines wrapTitle(const QString& title, const QFont& font, int width)
{
    const QFontMetrics metrics(font);
    if (metrics.horizontalAdvance(title) <= width) {
        return {title, {}};
    }
    QTextLayout layout(title, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    line.setLineWidth(width);
    const int firstLength = line.textLength();
    layout.endLayout();
    const QString first = title.left(firstLength).trimmed();
    const QString rest = title.mid(firstLength).trimmed();
    return {first, metrics.elidedText(rest, Qt::ElideRight, width)};
}

} // namespace

// The view is also the QObject parent, so it deletes the delegate, and m_view is usable whenever
// the view asks for a size or a painting.
ReminderRowDelegate::ReminderRowDelegate(QAbstractItemView* view)
    : QStyledItemDelegate(view)
    , m_view(view)
{}

const ReminderRowDelegate::Fonts& ReminderRowDelegate::fonts() const
{
    // Made again only when the view's font changes: sizeHint runs for every row of a layout.
    const QFont base = m_view->font();
    // The reference returned points into the cache, so it holds only until a call that finds
    // another view font.
    if (m_fonts && m_fontsBase == base) {
        return *m_fonts;
    }
    m_fontsBase = base;
    // The values go in by position, so their order matters.
    m_fonts = Fonts{roleFont(base, 1.0, QFont::Medium),
                    roleFont(base, 0.88, QFont::Normal),
                    roleFont(base, 0.8, QFont::Normal),
                    roleFont(base, 0.8, QFont::Medium),
                    roleFont(base, 0.78, QFont::Bold),
                    roleFont(base, 1.25, QFont::Normal)};
    return *m_fonts;
}

// Used for both painting and hit testing, so the clickable area follows the painted box. For a row
// at (0, 0) the box starts at (12, 9).
QRect ReminderRowDelegate::checkboxRect(const QRect& rowRect) const
{
    return {rowRect.left() + kHorizontalPadding, rowRect.top() + kVerticalPadding + 1, kCheckSize, kCheckSize};
}

int ReminderRowDelegate::textLeft(const QRect& rowRect) const
{
    return rowRect.left() + kHorizontalPadding + kCheckSize + kCheckGap;
}

// Adds up the height from top to bottom: title, notes, labels, with the bottom padding added on
// return. The width comes from the viewport, not the option, so a hint holds only for the viewport
// width it was worked out with.
QSize ReminderRowDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex& index) const
{
    const auto* model = static_cast<const ReminderListModel*>(index.model());
    const ReminderItem& item = model->item(index.row());
    const Fonts& f = fonts();
    const int width = m_view->viewport()->width();
    // A viewport 400 wide leaves 400 - 42 - 12 = 346 for the title, less the capsule and its gap
    // when there is a priority.
    int textWidth = width - (kHorizontalPadding + kCheckSize + kCheckGap) - kHorizontalPadding;
    if (item.priority != ReminderPriority::none) {
        textWidth -= capsuleWidth(f.badge, QString::fromUtf8(displayName(item.priority).data()), 5) + kBadgeGap;
    }
    const QFontMetrics title(f.title);
    const bool twoLines = title.horizontalAdvance(QString::fromStdString(item.title)) > textWidth;
    int height = kVerticalPadding + title.height() * (twoLines ? 2 : 1);
    if (!item.notes.empty()) {
        height += kLineGap + QFontMetrics(f.notes).height();
    }
    const bool hasMeta = item.dueDate || item.repeatRule != RepeatRule::none || item.source.isSmartImport();
    if (hasMeta) {
        height += kLineGap + std::max(QFontMetrics(f.metaMedium).height(), kMetaIcon);
    }
    // A short row must still hold the check box: at least 8 + 20 + 1 = 29, and 37 with the bottom
    // padding.
    height = std::max(height, kVerticalPadding + kCheckSize + 1);
    return {width, height + kVerticalPadding};
}

void ReminderRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const auto* model = static_cast<const ReminderListModel*>(index.model());
    const ReminderItem& item = model->item(index.row());
    // The model's instant, not the clock, so that rows painted between two of its updates agree on
    // what is overdue.
    const RowPresentation look = presentRow(item, model->now(), model->calendar());
    const QPalette& palette = option.palette;
    const Fonts& f = fonts();
    const QRect rect = option.rect;
    const qreal dpr = painter->device()->devicePixelRatioF();

    // The painter is shared with the other rows; restore at the end undoes the pen, brush, font
    // and render hint set here.
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    // Selection and hover as a rounded inset band.
    const QRectF band = QRectF(rect).adjusted(4, 1, -4, -1);
    // Selection is tested first, so a selected row under the mouse shows no hover band. Only a row
    // with neither gets the separator line.
    if (option.state & QStyle::State_Selected) {
        painter->setPen(Qt::NoPen);
        painter->setBrush(withOpacity(palette.color(QPalette::Highlight),
                                      (option.state & QStyle::State_HasFocus) || m_view->hasFocus() ? 0.24 : 0.14));
        painter->drawRoundedRect(band, 7, 7);
    } else if (option.state & QStyle::State_MouseOver) {
        painter->setPen(Qt::NoPen);
        painter->setBrush(withOpacity(palette.color(QPalette::WindowText), 0.04));
        painter->drawRoundedRect(band, 7, 7);
    } else {
        painter->setPen(QPen(withOpacity(palette.color(QPalette::WindowText), 0.07), 1));
        painter->drawLine(textLeft(rect), rect.bottom(), rect.right() - kHorizontalPadding, rect.bottom());
    }

    // The check box.
    const QRect check = checkboxRect(rect);
    painter->drawPixmap(check, symbolPixmap(look.checkSymbol, kCheckSize, tintColor(look.checkTint, palette), dpr));

    // The title and its priority capsule.
    const int left = textLeft(rect);
    const int right = rect.right() - kHorizontalPadding;
    const QString badge =
        item.priority != ReminderPriority::none ? QString::fromUtf8(displayName(item.priority).data()) : QString();
    const int badgeWidth = badge.isEmpty() ? 0 : capsuleWidth(f.badge, badge, 5) + kBadgeGap;
    // A copy, so that striking out a completed title leaves the cached font as it is for the other
    // rows.
    QFont titleFont = f.title;
    titleFont.setStrikeOut(item.isCompleted);
    const QFontMetrics titleMetrics(titleFont);
    // Both title lines leave room for the capsule, since it may follow either one. With 300 to
    // share and 46 for the capsule and its gap, lines are at most 254 wide.
    const TitleLines lines = wrapTitle(QString::fromStdString(item.title), titleFont, right - left - badgeWidth);
    painter->setFont(titleFont);
    painter->setPen(item.isCompleted ? tintColor(Tint::secondary, palette) : palette.color(QPalette::Text));
    int y = rect.top() + kVerticalPadding;
    painter->drawText(QPoint(left, y + titleMetrics.ascent()), lines.first);
    // Track the last title line drawn, because the capsule sits right after it.
    int lastLineWidth = titleMetrics.horizontalAdvance(lines.first);
    int lastLineTop = y;
    y += titleMetrics.height();
    if (!lines.second.isEmpty()) {
        painter->drawText(QPoint(left, y + titleMetrics.ascent()), lines.second);
        lastLineWidth = titleMetrics.horizontalAdvance(lines.second);
        lastLineTop = y;
        y += titleMetrics.height();
    }
    if (!badge.isEmpty()) {
        const QColor color = tintColor(look.priorityTint, palette);
        const int badgeHeight = QFontMetrics(f.badge).height() + 2;
        paintCapsule(*painter,
                     QPoint(left + lastLineWidth + kBadgeGap, lastLineTop + (titleMetrics.height() - badgeHeight) / 2),
                     f.badge,
                     badge,
                     color,
                     withOpacity(color, 0.16),
                     5,
                     1);
    }

    // The notes, one line.
    if (!item.notes.empty()) {
        y += kLineGap;
        const QFontMetrics notes(f.notes);
        QString text = QString::fromStdString(item.notes);
        // The height hint counts one line for the notes, so line breaks become spaces before the
        // text is elided.
        text.replace(QLatin1Char('\n'), QLatin1Char(' '));
        painter->setFont(f.notes);
        painter->setPen(tintColor(Tint::secondary, palette));
        painter->drawText(QPoint(left, y + notes.ascent()), notes.elidedText(text, Qt::ElideRight, right - left));
        y += notes.height();
    }

    // Due, repeat and source labels.
    if (!look.meta.empty()) {
        y += kLineGap;
        int x = left;
        for (const MetaLabel& label : look.meta) {
            const QFont& font = label.medium ? f.metaMedium : f.meta;
            const QFontMetrics metrics(font);
            const QColor color = tintColor(label.tint, palette);
            const int lineHeight = std::max(metrics.height(), kMetaIcon);
            // What is left for the text after the icon and its gap of 3. With right at 345, a
            // label at x = 300 gets 31 and is elided to that; at x = 310 it would get 21, so it
            // and the labels after it are dropped.
            const int room = right - x - kMetaIcon - 3;
            if (room < 24) {
                break;
            }
            painter->drawPixmap(QRect(x, y + (lineHeight - kMetaIcon) / 2, kMetaIcon, kMetaIcon),
                                symbolPixmap(label.symbol, kMetaIcon, color, dpr));
            x += kMetaIcon + 3;
            const QString text = metrics.elidedText(label.text, Qt::ElideRight, room);
            painter->setFont(font);
            painter->setPen(color);
            painter->drawText(QPoint(x, y + (lineHeight - metrics.height()) / 2 + metrics.ascent()), text);
            // Moves on by the elided width. A label that filled its room puts x near or past the
            // right edge, which ends the loop on the next turn.
            x += metrics.horizontalAdvance(text) + kMetaGap;
        }
    }
    painter->restore();
}

// Press, release and double click on the box are all consumed, but only a release toggles, so one
// click toggles once. Other events, and clicks elsewhere in the row, go to the base class.
bool ReminderRowDelegate::editorEvent(QEvent* event,
                                      QAbstractItemModel* model,
                                      const QStyleOptionViewItem& option,
                                      const QModelIndex& index)
{
    if (event->type() == QEvent::MouseButtonRelease || event->type() == QEvent::MouseButtonPress ||
        event->type() == QEvent::MouseButtonDblClick) {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        // The target is 4 larger than the box on each side, so 28 by 28 for a box of 20.
        if (mouse->button() == Qt::LeftButton &&
            checkboxRect(option.rect).adjusted(-4, -4, 4, 4).contains(mouse->pos())) {
            if (event->type() == QEvent::MouseButtonRelease) {
                auto* list = static_cast<ReminderListModel*>(model);
                // The change can move this row or take it out of the list through the model, so
                // the index is not used after this call.
                list->store().toggleComplete(list->item(index.row()).id);
            }
            return true; // the check box takes the click; the row's selection stays as it was
        }
    }
    return QStyledItemDelegate::editorEvent(event, model, option, index);
}

} // namespace tavrix
