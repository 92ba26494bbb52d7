#include "app/import/ConversationList.h"

#include <QApplication>
#include <QDateTime>
#include <QListView>
#include <QMouseEvent>
#include <QPainter>
#include <QStyleOptionButton>
#include <QTextLayout>

#include "app/widgets/Capsule.h"
#include "app/widgets/GroupCard.h"
#include "app/widgets/Icons.h"
#include "core/time/DateFormat.h"

namespace tavrix {

namespace {

constexpr int kPad = 10;
constexpr int kIcon = 22;
constexpr int kButtonWidth = 78;

std::string_view rowSymbol(AIChatSourceApp app)
{
    switch (app) {
    case AIChatSourceApp::antigravity:
        return "sparkles";
    case AIChatSourceApp::claudeCode:
        return "terminal.fill";
    case AIChatSourceApp::codex:
        return "chevron.left.forwardslash.chevron.right";
    case AIChatSourceApp::chatGPTExport:
        return "bubble.left.and.bubble.right.fill";
    case AIChatSourceApp::localDocument:
        break;
    }
    return "doc.text.fill";
}

QString shortDateTime(Instant t)
{
    return QLocale::system().toString(
        QDateTime::fromMSecsSinceEpoch(
            std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()).count()),
        QLocale::ShortFormat);
}

} // namespace

int ConversationListModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_items.size());
}

QVariant ConversationListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= int(m_items.size())) {
        return {};
    }
    const AIConversationSummary& c = *m_items[std::size_t(index.row())];
    if (role == Qt::DisplayRole) {
        return QString::fromStdString(c.title);
    }
    if (role == Qt::AccessibleTextRole) {
        // What the row shows, read in its order: 「首页改版讨论，Claude Code，3 条消息，更新于 …」.
        return QStringList{QString::fromStdString(c.title),
                           QString::fromUtf8(displayName(c.sourceApp).data()),
                           QStringLiteral("%1 条消息").arg(c.messageCount),
                           QStringLiteral("更新于 ") + shortDateTime(c.updatedAt)}
            .join(QStringLiteral("，"));
    }
    return {};
}

void ConversationListModel::setConversations(std::shared_ptr<const std::vector<AIConversationSummary>> owner,
                                             std::vector<const AIConversationSummary*> conversations)
{
    beginResetModel();
    m_owner = std::move(owner);
    m_items = std::move(conversations);
    endResetModel();
}

void ConversationListModel::appendConversations(const std::vector<const AIConversationSummary*>& conversations)
{
    if (conversations.empty()) {
        return;
    }
    const int first = int(m_items.size());
    beginInsertRows({}, first, first + int(conversations.size()) - 1);
    m_items.insert(m_items.end(), conversations.begin(), conversations.end());
    endInsertRows();
}

void ConversationListModel::setActiveId(std::string id)
{
    m_activeId = std::move(id);
    touch();
}

void ConversationListModel::touch()
{
    if (!m_items.empty()) {
        emit dataChanged(index(0), index(int(m_items.size()) - 1));
    }
}

ConversationDelegate::ConversationDelegate(QListView* view, Hooks hooks)
    : QStyledItemDelegate(view)
    , m_view(view)
    , m_hooks(std::move(hooks))
{}

QRect ConversationDelegate::extractButtonRect(const QRect& row) const
{
    const int h = QFontMetrics(m_view->font()).height() + 8;
    return {row.right() - kPad - kButtonWidth, row.top() + kPad, kButtonWidth, h};
}

QRect ConversationDelegate::linkButtonRect(const QRect& row) const
{
    const QRect extract = extractButtonRect(row);
    return {extract.left(), extract.bottom() + 6, kButtonWidth, extract.height() - 2};
}

QSize ConversationDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const
{
    const QFontMetrics body(m_view->font());
    const QFontMetrics small(roleFont(m_view->font(), 0.82));
    const int text = body.height() + 2 * small.lineSpacing() + small.height() + 8;
    const int buttons = 2 * (body.height() + 8) + 6;
    return {m_view->viewport()->width(), 2 * kPad + std::max(text, buttons)};
}

void ConversationDelegate::paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const auto* model = static_cast<const ConversationListModel*>(index.model());
    const AIConversationSummary& c = model->conversation(index.row());
    const QPalette& palette = option.palette;
    const QRect r = option.rect;
    p->save();
    p->setRenderHint(QPainter::Antialiasing);
    if (c.id == model->activeId()) {
        p->setPen(Qt::NoPen);
        p->setBrush(withOpacity(palette.color(QPalette::Highlight), 0.08));
        p->drawRoundedRect(QRectF(r).adjusted(3, 2, -3, -2), 8, 8);
    } else {
        p->setPen(QPen(withOpacity(palette.color(QPalette::WindowText), 0.07), 1));
        p->drawLine(r.left() + kPad + kIcon + 10, r.bottom(), r.right() - kPad, r.bottom());
    }
    // The source icon on a faint purple square.
    const QColor purple = tintColor(Tint::purple, palette);
    const QRect icon(r.left() + kPad, r.top() + kPad, kIcon, kIcon);
    p->setPen(Qt::NoPen);
    p->setBrush(withOpacity(purple, 0.12));
    p->drawRoundedRect(QRectF(icon), 5, 5);
    p->drawPixmap(icon.adjusted(4, 4, -4, -4),
                  symbolPixmap(rowSymbol(c.sourceApp), kIcon - 8, purple, p->device()->devicePixelRatioF()));

    const int left = icon.right() + 10;
    const int right = extractButtonRect(r).left() - 10;
    QFont title = roleFont(m_view->font(), 0.95, QFont::DemiBold);
    const QFontMetrics tm(title);
    const QFont small = roleFont(m_view->font(), 0.82);
    const QFontMetrics sm(small);
    const QString source = QString::fromUtf8(displayName(c.sourceApp).data());
    const int capsule = capsuleWidth(small, source, 5);
    int y = r.top() + kPad;
    p->setFont(title);
    p->setPen(palette.color(QPalette::Text));
    const QString titleText =
        tm.elidedText(QString::fromStdString(c.title), Qt::ElideRight, std::max(20, right - left - capsule - 6));
    p->drawText(QPoint(left, y + tm.ascent()), titleText);
    paintCapsule(*p,
                 QPoint(left + tm.horizontalAdvance(titleText) + 6, y + (tm.height() - sm.height() - 2) / 2),
                 small,
                 source,
                 tintColor(Tint::secondary, palette),
                 withOpacity(tintColor(Tint::secondary, palette), 0.14),
                 5,
                 1);
    y += tm.height() + 2;
    // The snippet, at most two lines.
    p->setFont(small);
    p->setPen(tintColor(Tint::secondary, palette));
    QString snippet = QString::fromStdString(c.previewSnippet);
    snippet.replace(QLatin1Char('\n'), QLatin1Char(' '));
    QTextLayout layout(snippet, small);
    layout.beginLayout();
    for (int line = 0; line < 2; ++line) {
        QTextLine l = layout.createLine();
        if (!l.isValid()) {
            break;
        }
        l.setLineWidth(right - left);
        QString text = snippet.mid(l.textStart(), l.textLength());
        if (line == 1) {
            text = sm.elidedText(snippet.mid(l.textStart()), Qt::ElideRight, right - left);
        }
        p->drawText(QPoint(left, y + sm.ascent()), text);
        y += sm.lineSpacing();
    }
    layout.endLayout();
    y += 2;
    p->setPen(tintColor(Tint::tertiary, palette));
    p->drawText(QPoint(left, y + sm.ascent()),
                QStringLiteral("%1 条消息 · 更新于 %2").arg(c.messageCount).arg(shortDateTime(c.updatedAt)));

    // The two buttons, drawn by the style.
    const bool extracting = m_hooks.isExtracting && m_hooks.isExtracting();
    QStyleOptionButton extract;
    extract.rect = extractButtonRect(r);
    extract.text = QStringLiteral("提取事项");
    extract.state = QStyle::State_Raised | (extracting ? QStyle::State_None : QStyle::State_Enabled);
    extract.features = QStyleOptionButton::DefaultButton;
    extract.palette = palette;
    extract.fontMetrics = QFontMetrics(m_view->font());
    p->setFont(m_view->font());
    QApplication::style()->drawControl(QStyle::CE_PushButton, &extract, p, m_view);
    const bool watched = m_hooks.isWatched && m_hooks.isWatched(c);
    QStyleOptionButton link;
    link.rect = linkButtonRect(r);
    link.text = watched ? QStringLiteral("已关联") : QStringLiteral("关联追踪");
    link.icon =
        symbolIcon(watched ? "link.circle.fill" : "link", tintColor(watched ? Tint::purple : Tint::secondary, palette));
    link.iconSize = QSize(11, 11);
    link.state = QStyle::State_Raised | QStyle::State_Enabled;
    link.palette = palette;
    p->setFont(small);
    link.fontMetrics = sm;
    QApplication::style()->drawControl(QStyle::CE_PushButton, &link, p, m_view);
    p->restore();
}

bool ConversationDelegate::editorEvent(QEvent* event,
                                       QAbstractItemModel* model,
                                       const QStyleOptionViewItem& option,
                                       const QModelIndex& index)
{
    if (event->type() == QEvent::MouseButtonRelease) {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        const auto* list = static_cast<ConversationListModel*>(model);
        const AIConversationSummary& c = list->conversation(index.row());
        if (mouse->button() == Qt::LeftButton && extractButtonRect(option.rect).contains(mouse->pos())) {
            if (!(m_hooks.isExtracting && m_hooks.isExtracting()) && m_hooks.extract) {
                m_hooks.extract(c);
            }
            return true;
        }
        if (mouse->button() == Qt::LeftButton && linkButtonRect(option.rect).contains(mouse->pos())) {
            if (m_hooks.toggleWatch) {
                m_hooks.toggleWatch(c);
            }
            return true;
        }
    }
    return QStyledItemDelegate::editorEvent(event, model, option, index);
}

} // namespace tavrix
