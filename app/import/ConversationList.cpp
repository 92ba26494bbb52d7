/*
 * Supplies a list view with conversation rows and draws them, each with an extract and a link
 * button. The model holds plain pointers into a shared vector and keeps that vector alive. The
 * delegate paints the buttons on most rows but lays two real push buttons over the current one,
 * where keyboard and assistive tools can reach them. Scrolling, resizing, model changes and a new
 * current row lead to placeButtonsLater, which merges them into one placeButtons call. What a
 * button does is left to the owner's hooks.
 */
#include "app/import/ConversationList.h"

#include <QApplication>
#include <QDateTime>
#include <QKeyEvent>
#include <QListView>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScrollBar>
#include <QStyleOptionButton>
#include <QStylePainter>
#include <QTextLayout>

#include "app/widgets/Capsule.h"
#include "app/widgets/GroupCard.h"
#include "app/widgets/Icons.h"
#include "core/time/DateFormat.h"

namespace tavrix {

namespace {

// Shared by the painting and the button rectangles, which must agree, or clicks would miss the
// painted buttons.
constexpr int kPad = 10;
constexpr int kIcon = 22;
constexpr int kButtonWidth = 78;

// Without a default case a compiler can warn when a source is added. Local documents and unknown
// values share the last symbol.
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

// Expects an Instant that counts from the Unix epoch; the result is local time in the short format
// of the system locale.
QString shortDateTime(Instant t)
{
    return QLocale::system().toString(
        QDateTime::fromMSecsSinceEpoch(
            std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()).count()),
        QLocale::ShortFormat);
}

// Used for the painted and the real buttons alike, so a row keeps its wording when it becomes
// current.
const QString kExtractText = QStringLiteral("提取事项");
const QString kLinkText = QStringLiteral("关联追踪");
const QString kLinkedText = QStringLiteral("已关联");

// A row's button as the delegate paints it (提取事项 with the default button's look).
class RowButton final : public QPushButton
{
  public:
    RowButton(const QString& text, bool prominent, QWidget* parent)
        : QPushButton(text, parent)
        , m_prominent(prominent)
    {
        // In a dialog, a push button would otherwise become the default button on focus and answer
        // to Enter.
        setAutoDefault(false);
    }

  protected:
    void paintEvent(QPaintEvent*) override
    {
        QStylePainter p(this);
        QStyleOptionButton option;
        initStyleOption(&option);
        if (m_prominent) {
            // Changes only the look. Calling setDefault would also make the button claim Enter in
            // a dialog.
            option.features |= QStyleOptionButton::DefaultButton;
        }
        p.drawControl(QStyle::CE_PushButton, option);
    }

  private:
    bool m_prominent;
};

} // namespace

int ConversationListModel::rowCount(const QModelIndex& parent) const
{
    // A flat list: rows have no children, so a valid parent has none to count.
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

// The pointers must point into the vector held by `owner`, which the model keeps alive for as long
// as it shows the rows. Views read nothing between the begin and end calls, so the two members may
// change one after the other.
void ConversationListModel::setConversations(std::shared_ptr<const std::vector<AIConversationSummary>> owner,
                                             std::vector<const AIConversationSummary*> conversations)
{
    beginResetModel();
    m_owner = std::move(owner);
    m_items = std::move(conversations);
    endResetModel();
}

// Adds rows without a reset, so the scroll position and current row stay. The rows must come from
// the vector already held in m_owner, since no new owner is passed.
void ConversationListModel::appendConversations(const std::vector<const AIConversationSummary*>& conversations)
{
    if (conversations.empty()) {
        return;
    }
    const int first = int(m_items.size());
    // The last row is inclusive: 3 rows added to 5 give first 5 and last 7. An empty batch would
    // put last before first, hence the return above.
    beginInsertRows({}, first, first + int(conversations.size()) - 1);
    m_items.insert(m_items.end(), conversations.begin(), conversations.end());
    endInsertRows();
}

void ConversationListModel::setActiveId(std::string id)
{
    m_activeId = std::move(id);
    touch();
}

// Reports all rows as changed, for state kept outside the model, such as the watch marks. The
// delegate places its buttons anew on the same signal.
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
{
    // The buttons are children of the view's parent, not of the view, so they can be deleted
    // before the delegate; placeButtons tests for that.
    m_extract = new RowButton(kExtractText, true, view->parentWidget());
    m_extract->setObjectName(QStringLiteral("chatRowExtractButton"));
    m_link = new RowButton(kLinkText, false, view->parentWidget());
    m_link->setObjectName(QStringLiteral("chatRowLinkButton"));
    m_link->setFont(roleFont(view->font(), 0.82));
    m_link->setIconSize(QSize(11, 11));
    for (QPushButton* b : {m_extract.data(), m_link.data()}) {
        b->hide();
    }
    connect(m_extract, &QPushButton::clicked, this, [this] {
        const QModelIndex current = m_view->currentIndex();
        // The button's enabled state dates from the last placeButtons call, so the hook is asked
        // again at the click.
        if (current.isValid() && !(m_hooks.isExtracting && m_hooks.isExtracting()) && m_hooks.extract) {
            m_hooks.extract(static_cast<const ConversationListModel*>(current.model())->conversation(current.row()));
        }
    });
    connect(m_link, &QPushButton::clicked, this, [this] {
        const QModelIndex current = m_view->currentIndex();
        if (current.isValid() && m_hooks.toggleWatch) {
            m_hooks.toggleWatch(
                static_cast<const ConversationListModel*>(current.model())->conversation(current.row()));
        }
    });
    followView();
}

void ConversationDelegate::followView()
{
    m_view->installEventFilter(this);
    m_viewport = m_view->viewport();
    m_viewport->installEventFilter(this);
    connect(m_view->verticalScrollBar(), &QScrollBar::valueChanged, this, &ConversationDelegate::placeButtonsLater);
    if (QAbstractItemModel* model = m_view->model()) {
        connect(model, &QAbstractItemModel::modelReset, this, &ConversationDelegate::placeButtonsLater);
        connect(model, &QAbstractItemModel::layoutChanged, this, &ConversationDelegate::placeButtonsLater);
        // The buttons are placed after this slot has chosen the row, although the connection above
        // comes first, because placeButtonsLater only queues the work.
        connect(model, &QAbstractItemModel::modelReset, this, [this] {
            // A row is current from the start, so its buttons are there to reach.
            if (!m_view->currentIndex().isValid() && m_view->model()->rowCount() > 0) {
                m_view->setCurrentIndex(m_view->model()->index(0, 0));
            }
        });
        connect(model, &QAbstractItemModel::dataChanged, this, &ConversationDelegate::placeButtonsLater);
        connect(model, &QAbstractItemModel::rowsInserted, this, &ConversationDelegate::placeButtonsLater);
        connect(model, &QAbstractItemModel::rowsRemoved, this, &ConversationDelegate::placeButtonsLater);
    }
    if (QItemSelectionModel* selection = m_view->selectionModel()) {
        connect(selection, &QItemSelectionModel::currentChanged, this, &ConversationDelegate::placeButtonsLater);
    }
}

// Watches the view and its viewport for whatever moves, hides or recolours the buttons, and gives
// the view an Enter key. Returning false lets the view handle the event as usual.
bool ConversationDelegate::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != m_view && watched != m_viewport.data()) {
        return QStyledItemDelegate::eventFilter(watched, event); // an editor's
    }
    switch (event->type()) {
    case QEvent::ParentChange:
    case QEvent::Resize:
    case QEvent::Show:
    case QEvent::Hide:
    case QEvent::PaletteChange:
        placeButtonsLater();
        break;
    case QEvent::KeyPress:
        if (watched == m_view) {
            const auto* key = static_cast<QKeyEvent*>(event);
            const QModelIndex current = m_view->currentIndex();
            if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) && key->modifiers() == Qt::NoModifier &&
                current.isValid()) {
                // click() does nothing on a disabled button and otherwise runs the same handler as
                // the mouse. Returning true keeps the key from going further.
                m_extract->click();
                return true;
            }
        }
        break;
    default:
        break;
    }
    return false;
}

// Merges requests: a reset followed by a new current row queues one placement, not two. Since it
// runs from the event loop, it sees the state after both changes.
void ConversationDelegate::placeButtonsLater()
{
    if (m_placing) {
        return;
    }
    m_placing = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            // Cleared before the placement, so a change caused by it can queue another one.
            m_placing = false;
            placeButtons();
        },
        Qt::QueuedConnection);
}

void ConversationDelegate::adoptButtons()
{
    // The view is put in a row with its scroll bar after the delegate is made: the buttons go
    // with it, and come after it in the Tab order.
    QWidget* parent = m_view->parentWidget();
    if (!parent || m_extract->parentWidget() == parent) {
        return;
    }
    // setParent hides a widget, so the buttons stay unseen until placeButtons shows them again.
    m_extract->setParent(parent);
    m_link->setParent(parent);
    QWidget::setTabOrder(m_view, m_extract);
    QWidget::setTabOrder(m_extract, m_link);
}

// Moves the two real buttons over the current row and brings their text, icon and enabled state up
// to date. Without a visible current row they are hidden.
void ConversationDelegate::placeButtons()
{
    if (!m_extract || !m_link) {
        return;
    }
    adoptButtons();
    const QModelIndex current = m_view->currentIndex();
    bool shown = current.isValid() && m_view->isVisible();
    if (shown) {
        const QRect row = m_view->visualRect(current);
        const QRect extract = extractButtonRect(row);
        const QRect link = linkButtonRect(row);
        const QRect viewport = m_view->viewport()->rect();
        // The buttons are not children of the viewport and would not be clipped at its edge, so
        // both must fit inside it entirely. On a row cut off there, paint draws them.
        shown = viewport.contains(extract) && viewport.contains(link);
        if (shown) {
            // Row rectangles are in viewport coordinates, the buttons in those of their parent.
            // With the viewport at (12, 40) in the parent, a button at (300, 10) goes to (312,
            // 50). mapTo needs that parent to be an ancestor of the viewport, hence adoptButtons
            // first.
            const QPoint offset = m_view->viewport()->mapTo(m_extract->parentWidget(), QPoint());
            const AIConversationSummary& c =
                static_cast<const ConversationListModel*>(current.model())->conversation(current.row());
            const bool watched = m_hooks.isWatched && m_hooks.isWatched(c);
            const QString title = QString::fromStdString(c.title);
            m_extract->setGeometry(extract.translated(offset));
            m_extract->setEnabled(!(m_hooks.isExtracting && m_hooks.isExtracting()));
            m_extract->setAccessibleDescription(title);
            m_link->setGeometry(link.translated(offset));
            m_link->setText(watched ? kLinkedText : kLinkText);
            m_link->setIcon(symbolIcon(watched ? "link.circle.fill" : "link",
                                       tintColor(watched ? Tint::purple : Tint::secondary, m_view->palette())));
            m_link->setAccessibleDescription(title);
            m_extract->raise();
            m_link->raise();
        }
    }
    m_extract->setVisible(shown);
    m_link->setVisible(shown);
    // coversRow may now answer differently, so the rows are repainted with or without their
    // painted buttons.
    m_view->viewport()->update();
}

bool ConversationDelegate::coversRow(const QModelIndex& index) const
{
    return m_extract && m_extract->isVisible() && index == m_view->currentIndex();
}

QRect ConversationDelegate::extractButtonRect(const QRect& row) const
{
    // For a row 400 wide at the origin and a font height of 16, right() is 399, so the button
    // starts at 399 - 10 - 78 = 311, is 24 high and ends at y 33. The link button then starts at
    // 39 and is 22 high.
    const int h = QFontMetrics(m_view->font()).height() + 8;
    return {row.right() - kPad - kButtonWidth, row.top() + kPad, kButtonWidth, h};
}

QRect ConversationDelegate::linkButtonRect(const QRect& row) const
{
    const QRect extract = extractButtonRect(row);
    return {extract.left(), extract.bottom() + 6, kButtonWidth, extract.height() - 2};
}

// The taller of the text column and the button column, plus padding. With a font height of 16, a
// small one of 13 and its line spacing of 14, the text needs 16 + 28 + 13 + 8 = 65 and the buttons
// 54, so the row is 85 high.
QSize ConversationDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const
{
    const QFontMetrics body(m_view->font());
    const QFontMetrics small(roleFont(m_view->font(), 0.82));
    const int text = body.height() + 2 * small.lineSpacing() + small.height() + 8;
    const int buttons = 2 * (body.height() + 8) + 6;
    return {m_view->viewport()->width(), 2 * kPad + std::max(text, buttons)};
}

// Draws a row from the model's data: background or dividing line, source icon, title with the
// source capsule, snippet, count and date, then the buttons unless real ones cover them. `y` runs
// down the text column as parts are drawn.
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
    // The square of 22 less 4 on each side leaves 14, the same as kIcon - 8, so the symbol is
    // drawn without scaling.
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
    // The title gets what the capsule leaves: from 41 to 301 with a capsule of 60, that is 301 -
    // 41 - 60 - 6 = 194. The minimum of 20 keeps the width positive in a narrow view.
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
        // Setting the width is what breaks the line, so textStart and textLength are read only
        // afterwards.
        l.setLineWidth(right - left);
        QString text = snippet.mid(l.textStart(), l.textLength());
        if (line == 1) {
            // The second line takes all the remaining text, not just its own part, so that the
            // ellipsis appears when more follows.
            text = sm.elidedText(snippet.mid(l.textStart()), Qt::ElideRight, right - left);
        }
        p->drawText(QPoint(left, y + sm.ascent()), text);
        // Moves on only for a line that was drawn, so the count and date move up under a short
        // snippet.
        y += sm.lineSpacing();
    }
    layout.endLayout();
    y += 2;
    p->setPen(tintColor(Tint::tertiary, palette));
    p->drawText(QPoint(left, y + sm.ascent()),
                QStringLiteral("%1 条消息 · 更新于 %2").arg(c.messageCount).arg(shortDateTime(c.updatedAt)));

    // The two buttons, drawn by the style (the current row has real ones over them).
    if (coversRow(index)) {
        // Matches the save() at the top; without it, this early return would leave the painter's
        // state changed for the next row.
        p->restore();
        return;
    }
    const bool extracting = m_hooks.isExtracting && m_hooks.isExtracting();
    QStyleOptionButton extract;
    extract.rect = extractButtonRect(r);
    extract.text = kExtractText;
    // Mirrors the real button, which placeButtons disables while an extraction runs.
    extract.state = QStyle::State_Raised | (extracting ? QStyle::State_None : QStyle::State_Enabled);
    extract.features = QStyleOptionButton::DefaultButton;
    extract.palette = palette;
    extract.fontMetrics = QFontMetrics(m_view->font());
    p->setFont(m_view->font());
    QApplication::style()->drawControl(QStyle::CE_PushButton, &extract, p, m_view);
    const bool watched = m_hooks.isWatched && m_hooks.isWatched(c);
    QStyleOptionButton link;
    link.rect = linkButtonRect(r);
    link.text = watched ? kLinkedText : kLinkText;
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

// Handles clicks on the painted buttons, using the same rectangles as paint. Only a release of the
// left button counts, and true tells the view that the event is used up.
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
            // During an extraction the click does nothing, but it is still consumed.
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
