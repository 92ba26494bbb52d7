/*
 * Builds the middle pane, from header and quick add down to search and rows, and ties its controls
 * to the store and the navigation state. User actions go from a control to a store call, and the
 * result comes back through refresh, refreshSearch and refreshSelection, which copy the store's
 * state into the widgets. Both directions meet in the list's selection, so m_applyingSelection and
 * m_rowsLeaving mark changes that are not the user's and must not be written back. The header fits
 * itself to the width by dropping button texts, using measurements kept until the font or style
 * changes.
 */
#include "app/mainwindow/ReminderListPane.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/mainwindow/ListStyle.h"
#include "app/mainwindow/Shortcuts.h"
#include "app/reminders/ReminderListModel.h"
#include "app/reminders/ReminderRowDelegate.h"
#include "app/state/AppNavigationState.h"
#include "app/state/RemovalUndo.h"
#include "app/widgets/Capsule.h"
#include "app/widgets/ElidedLabel.h"
#include "app/widgets/FocusRing.h"
#include "app/widgets/FollowPalette.h"
#include "app/widgets/GroupCard.h"
#include "app/widgets/Icons.h"
#include "app/widgets/ProminentButton.h"
#include "app/widgets/ScrollBarBeside.h"
#include "core/store/ReminderStore.h"
#include "core/text/Text.h"

namespace tavrix {

namespace {

// The rounded field around the quick-add row.
class FieldCard final : public QFrame
{
  public:
    using QFrame::QFrame;

  protected:
    // The outline is drawn half a pixel inside the edge, so that the pen, 1 wide, fills whole
    // pixels and is not cut off. On a card 200 wide the line runs from 0.5 to 199.5 and covers 0
    // to 1 and 199 to 200.
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(withOpacity(palette().color(QPalette::WindowText), 0.12), 1));
        p.setBrush(palette().color(QPalette::Base));
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 9, 9);
    }
};

// A button's icon in `tint`, again after a palette change.
void followIcon(QAbstractButton* button, std::string_view symbol, Tint tint)
{
    // The name is copied into a string: the lambda runs again on later palette changes, when the
    // caller's view may no longer point at anything.
    followPalette(button, [button, tint, name = std::string(symbol)] {
        button->setIcon(symbolIcon(name, tintColor(tint, button->palette())));
    });
}

QToolButton* iconButton(std::string_view symbol, Tint tint, const QString& help, QWidget* parent)
{
    auto* b = new QToolButton(parent);
    followIcon(b, symbol, tint);
    b->setAutoRaise(true);
    b->setToolTip(help);
    // The button has no text, so the help also serves as the name a screen reader speaks.
    b->setAccessibleName(help);
    return b;
}

// Space completes or reopens the selected reminder; Delete removes it.
class ReminderListView final : public QListView
{
  public:
    ReminderListView(ReminderStore& store, QWidget* parent)
        : QListView(parent)
        , m_store(store)
    {}

  protected:
    void keyPressEvent(QKeyEvent* event) override
    {
        // Keys act on the store's selection, not on the view's current row. The id is copied, so
        // it keeps its value while the store changes its selection; with none selected the keys go
        // to QListView as usual.
        const auto id = m_store.selectedReminderId();
        if (id && event->key() == Qt::Key_Space) {
            m_store.toggleComplete(*id);
            return;
        }
        if (id && (event->key() == Qt::Key_Delete || event->key() == Qt::Key_Backspace)) {
            // Goes through the removal with undo, as the context menu does, so that the toast can
            // offer to take it back.
            deleteWithUndo(m_store, *id);
            return;
        }
        QListView::keyPressEvent(event);
    }
    void resizeEvent(QResizeEvent* event) override
    {
        QListView::resizeEvent(event);
        scheduleDelayedItemsLayout(); // row heights depend on the width (two-line titles)
    }

  private:
    ReminderStore& m_store;
};

} // namespace

ReminderListPane::ReminderListPane(ReminderStore& store, AppNavigationState& navigation, QWidget* parent)
    : QWidget(parent)
    , m_store(store)
    , m_navigation(navigation)
    , m_model(new ReminderListModel(store, this))
{
    setObjectName(QStringLiteral("reminderListPane"));
    setMinimumWidth(340);
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::Base);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    // Header.
    auto* header = new QHBoxLayout;
    // Kept because fitHeader reads the margins, the spacing and the number of items from this
    // layout.
    m_header = header;
    header->setContentsMargins(18, 16, 14, 10);
    header->setSpacing(8);
    m_listIcon = new QLabel(this);
    m_listIcon->setObjectName(QStringLiteral("listIcon"));
    m_listTitle = new ElidedLabel(this);
    m_listTitle->setObjectName(QStringLiteral("listTitle"));
    m_listTitle->setFont(roleFont(font(), 1.7, QFont::Bold));
    header->addWidget(m_listIcon);
    header->addWidget(m_listTitle, 1);
    auto* capture = new QPushButton(QStringLiteral("截屏提取"), this);
    followIcon(capture, "camera.viewfinder", Tint::primary);
    capture->setObjectName(QStringLiteral("captureButton"));
    capture->setToolTip(withShortcut(QStringLiteral("框选屏幕区域截屏，自动识别并提取提醒事项 (⇧⌘4)")));
    connect(capture, &QPushButton::clicked, this, [this] { m_navigation.startScreenCaptureImport(); });
    auto* aiImport = new QPushButton(QStringLiteral("AI 导入"), this);
    followIcon(aiImport, "sparkles", Tint::primary);
    aiImport->setObjectName(QStringLiteral("aiImportButton"));
    aiImport->setToolTip(QStringLiteral("发截图、粘贴聊天或按 AI 聊天名字导入事项"));
    connect(
        aiImport, &QPushButton::clicked, this, [this] { m_navigation.openSmartImport(SmartImportTab::aiChatName); });
    QPushButton* add = new ProminentButton(QStringLiteral("新建"), "plus", this);
    add->setObjectName(QStringLiteral("newButton"));
    add->setToolTip(withShortcut(QStringLiteral("手动填写一条新提醒事项 (⌘N)")));
    connect(add, &QPushButton::clicked, this, [this] { m_navigation.setShowNewReminderSheet(true); });
    // Runs once the buttons have their full texts, since those are recorded as the labels that
    // fitHeader hides and restores. The order here is also the order in which the texts are given
    // up: capture first, new last.
    for (QPushButton* b : {capture, aiImport, add}) {
        b->setAutoDefault(false);
        header->addWidget(b);
        m_headerButtons.push_back({b, b->text()});
    }
    column->addLayout(header);

    // Quick add.
    auto* card = new FieldCard(this);
    card->setObjectName(QStringLiteral("quickAddCard"));
    auto* quick = new QHBoxLayout(card);
    quick->setContentsMargins(10, 5, 6, 5);
    quick->setSpacing(8);
    auto* plus = new QLabel(card);
    followPalette(plus, [plus] {
        plus->setPixmap(
            symbolPixmap("plus.circle.fill", 16, tintColor(Tint::accent, plus->palette()), plus->devicePixelRatioF()));
    });
    m_quickAdd = new QLineEdit(card);
    m_quickAdd->setObjectName(QStringLiteral("quickAdd"));
    m_quickAdd->setFrame(false);
    m_quickAdd->setPlaceholderText(QStringLiteral("快速添加（支持自然语言，如：明天下午3点开评审会 !高）"));
    m_quickAdd->setAccessibleName(QStringLiteral("快速添加"));
    m_quickAddButton = new QPushButton(QStringLiteral("添加"), card);
    m_quickAddButton->setObjectName(QStringLiteral("quickAddButton"));
    m_quickAddButton->setAutoDefault(false);
    m_quickAddButton->hide();
    auto* bar = new QFrame(card);
    bar->setFrameShape(QFrame::VLine);
    bar->setFixedHeight(18);
    auto* paste = iconButton("doc.on.clipboard",
                             Tint::secondary,
                             withShortcut(QStringLiteral("粘贴剪贴板里的截图或聊天文字立即提取 (⇧⌘V)")),
                             card);
    paste->setObjectName(QStringLiteral("pasteButton"));
    connect(paste, &QToolButton::clicked, this, [this] { m_navigation.importClipboardContent(); });
    quick->addWidget(plus);
    quick->addWidget(m_quickAdd, 1);
    quick->addWidget(m_quickAddButton);
    quick->addWidget(bar);
    quick->addWidget(paste);
    // The add button shows as soon as there is any text, white space included; submitQuickInput
    // tells the two ways of sending apart for that case.
    connect(m_quickAdd, &QLineEdit::textChanged, this, [this](const QString& text) {
        m_quickAddButton->setVisible(!text.isEmpty());
    });
    connect(m_quickAdd, &QLineEdit::returnPressed, this, [this] { submitQuickInput(false); });
    connect(m_quickAddButton, &QPushButton::clicked, this, [this] { submitQuickInput(true); });
    auto* cardRow = new QHBoxLayout;
    cardRow->setContentsMargins(14, 0, 14, 12);
    cardRow->addWidget(card);
    column->addLayout(cardRow);
    column->addWidget(divider(this));

    // Search.
    auto* searchRow = new QFrame(this);
    searchRow->setObjectName(QStringLiteral("searchRow"));
    searchRow->setAutoFillBackground(true);
    followPalette(searchRow, [searchRow] {
        // The tint is taken from the inherited palette, not from the row's own, which this
        // function overwrites; the half opacity is thus applied to an unaltered colour on each
        // run.
        QPalette p = searchRow->palette();
        p.setColor(QPalette::Window, withOpacity(inheritedPalette(searchRow).color(QPalette::Button), 0.5));
        searchRow->setPalette(p);
    });
    auto* search = new QHBoxLayout(searchRow);
    search->setContentsMargins(16, 6, 12, 6);
    search->setSpacing(8);
    auto* glass = new QLabel(searchRow);
    followPalette(glass, [glass] {
        glass->setPixmap(symbolPixmap(
            "magnifyingglass", 14, tintColor(Tint::secondary, glass->palette()), glass->devicePixelRatioF()));
    });
    m_search = new QLineEdit(searchRow);
    m_search->setObjectName(QStringLiteral("searchField"));
    m_search->setFrame(false);
    m_search->setPlaceholderText(QStringLiteral("搜索事项、备注或来源对话..."));
    m_search->setAccessibleName(QStringLiteral("搜索"));
    {
        // A transparent base lets the tint of the search row show through the field.
        QPalette p = m_search->palette();
        p.setColor(QPalette::Base, Qt::transparent);
        m_search->setPalette(p);
    }
    m_searchClear = iconButton("xmark.circle.fill", Tint::secondary, QStringLiteral("清除搜索"), searchRow);
    m_searchClear->setObjectName(QStringLiteral("searchClear"));
    m_searchClear->hide();
    // The field itself is not touched here: it empties when refreshSearch copies the store's text
    // back.
    connect(m_searchClear, &QToolButton::clicked, this, [this] { m_store.setSearchText({}); });
    m_clearCompleted = new QPushButton(QStringLiteral("清空已完成"), searchRow);
    m_clearCompleted->setObjectName(QStringLiteral("clearCompletedButton"));
    m_clearCompleted->setFlat(true);
    m_clearCompleted->setAutoDefault(false);
    followTint(m_clearCompleted, QPalette::ButtonText, Tint::red);
    connect(m_clearCompleted, &QPushButton::clicked, this, [this] { clearCompletedWithUndo(m_store); });
    // textEdited, unlike textChanged, is not emitted by setText, so refreshSearch can fill the
    // field without the text being sent to the store again.
    connect(m_search, &QLineEdit::textEdited, this, [this](const QString& text) {
        m_store.setSearchText(text.toStdString());
    });
    search->addWidget(glass);
    search->addWidget(m_search, 1);
    search->addWidget(m_searchClear);
    search->addWidget(m_clearCompleted);
    column->addWidget(searchRow);
    column->addWidget(divider(this));

    // The rows, or the empty state.
    m_body = new QStackedWidget(this);
    m_list = new ReminderListView(store, m_body);
    m_list->setObjectName(QStringLiteral("reminderList"));
    // While rows are taken out the selection model moves the current row to a neighbour: not a
    // choice of the user's, so the store's selection stays (and is shown again on the refresh
    // that follows the change). Connected before the view's own handlers, which move it.
    connect(m_model, &QAbstractItemModel::rowsAboutToBeRemoved, this, [this] { m_rowsLeaving = true; });
    connect(m_model, &QAbstractItemModel::rowsRemoved, this, [this] { m_rowsLeaving = false; });
    m_list->setModel(m_model);
    m_list->setItemDelegate(new ReminderRowDelegate(m_list));
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    m_list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Long lists are laid out in portions between which events are handled: 250 rows take three
    // rounds, of 100, 100 and 50.
    m_list->setLayoutMode(QListView::Batched);
    m_list->setBatchSize(100);
    m_list->setMouseTracking(true);
    m_list->setContextMenuPolicy(Qt::CustomContextMenu);
    m_list->setAccessibleName(QStringLiteral("提醒事项"));
    m_list->setSpacing(0);
    connect(m_list, &QWidget::customContextMenuRequested, this, &ReminderListPane::showContextMenu);
    // Connected after setModel, because that call gives the view a new selection model and a
    // connection to an earlier one would be lost.
    connect(m_list->selectionModel(), &QItemSelectionModel::currentChanged, this, [this](const QModelIndex& current) {
        // Three cases are not a choice of the user's: refreshSelection is setting the row, rows
        // are being removed, or there is no current row any more. The store keeps its selection in
        // all of them.
        if (m_applyingSelection || m_rowsLeaving || !current.isValid()) {
            return;
        }
        m_store.setSelectedReminderId(m_model->item(current.row()).id);
    });
    // Selected without becoming current (the select action of a screen reader): shown all the same.
    connect(m_list->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this](const QItemSelection& now) {
        if (m_applyingSelection || m_rowsLeaving || now.indexes().isEmpty()) {
            return;
        }
        m_store.setSelectedReminderId(m_model->item(now.indexes().front().row()).id);
    });
    // Becomes page 0 of m_body; the empty state added below becomes page 1. refresh switches by
    // these numbers.
    m_body->addWidget(withScrollBarBeside(m_list, QStringLiteral("提醒事项滚动条")));

    auto* empty = new QWidget(m_body);
    empty->setObjectName(QStringLiteral("emptyListState"));
    auto* emptyColumn = new QVBoxLayout(empty);
    emptyColumn->setSpacing(10);
    emptyColumn->addStretch();
    m_emptyIcon = new QLabel(empty);
    m_emptyIcon->setAlignment(Qt::AlignCenter);
    m_emptyHeadline = tintedLabel(QString(), empty, Tint::secondary, 1.1, QFont::DemiBold);
    m_emptyHeadline->setObjectName(QStringLiteral("emptyHeadline"));
    m_emptyHeadline->setAlignment(Qt::AlignCenter);
    auto* caption = tintedLabel(QStringLiteral("你可以在上方直接输入，或者拖入一张截图、按 AI 聊天名字自动提取。"),
                                empty,
                                Tint::tertiary,
                                0.88);
    caption->setObjectName(QStringLiteral("emptyCaption"));
    caption->setAlignment(Qt::AlignCenter);
    caption->setWordWrap(true);
    // Wrapped at 300, its height follows (a centred label gets no height-for-width).
    caption->setFixedWidth(300);
    caption->setMinimumHeight(caption->heightForWidth(300));
    auto* emptyButtons = new QHBoxLayout;
    emptyButtons->setSpacing(8);
    auto* shot = new QPushButton(QStringLiteral("发截图提取"), empty);
    followIcon(shot, "photo.on.rectangle", Tint::primary);
    shot->setObjectName(QStringLiteral("emptyScreenshotButton"));
    connect(shot, &QPushButton::clicked, this, [this] { m_navigation.openSmartImport(SmartImportTab::screenshot); });
    auto* chat = new QPushButton(QStringLiteral("按 AI 聊天名字导入"), empty);
    followIcon(chat, "sparkles", Tint::primary);
    chat->setObjectName(QStringLiteral("emptyAIChatButton"));
    connect(chat, &QPushButton::clicked, this, [this] { m_navigation.openSmartImport(SmartImportTab::aiChatName); });
    emptyButtons->addStretch();
    emptyButtons->addWidget(shot);
    emptyButtons->addWidget(chat);
    emptyButtons->addStretch();
    emptyColumn->addWidget(m_emptyIcon);
    emptyColumn->addWidget(m_emptyHeadline);
    emptyColumn->addWidget(caption, 0, Qt::AlignHCenter);
    emptyColumn->addLayout(emptyButtons);
    emptyColumn->addStretch();
    m_body->addWidget(empty);
    column->addWidget(m_body, 1);

    // The first fill, straight from the store, before any change has been signalled. refresh also
    // sets the title and with it runs the first fitHeader, so the header buttons must be recorded
    // by now.
    refresh();
    refreshSearch();
    // The list's icons after a switch between light and dark.
    followPalette(this, [this] { refresh(); });
}

void ReminderListPane::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) {
        // Forgetting the font forces a new measurement even if the font is the same: a style
        // change can alter the buttons' widths without touching it.
        m_headerWidthsFont.reset();
        fitHeader();
    }
}

void ReminderListPane::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    fitHeader();
}

// Decides how many header buttons show their text. It adds up the width the row needs with no text
// hidden, then with the first hidden, then the first two, and stops at the first sum that fits.
// Runs on each resize and whenever the title, font or style changes.
void ReminderListPane::fitHeader()
{
    // Each button's width with and without its text, measured again when the font changes.
    if (m_headerWidthsFont != font()) {
        m_headerWidthsFont = font();
        // The size hint follows the current text, so each button is measured with its label and
        // then without. The label is put back at the end, and the loop at the bottom sets the
        // final text.
        for (HeaderButton& b : m_headerButtons) {
            b.button->setText(b.label);
            b.expandedWidth = b.button->sizeHint().width();
            b.button->setText(QString());
            b.collapsedWidth = b.button->sizeHint().width();
            b.button->setText(b.label);
        }
    }
    // The whole title when the row has room: the buttons give up their texts first, from the
    // left (their tooltips say what they do); only then does the title shorten.
    const QMargins margins = m_header->contentsMargins();
    const int items = m_header->count();
    // The part that does not depend on the buttons' texts. The layout holds five items, the icon,
    // the title and three buttons, so there are four gaps: margins of 18 + 14 and 4 × 8 of spacing
    // make 64, plus the icon's and the title's width.
    const int fixed = margins.left() + margins.right() + m_header->spacing() * (items - 1) +
                      m_listIcon->sizeHint().width() + m_listTitle->sizeHint().width();
    std::size_t collapsed = 0;
    // The row's width with the first `count` buttons reduced to their icons and the others at full
    // width.
    const auto needed = [&](std::size_t count) {
        int total = fixed;
        for (std::size_t i = 0; i < m_headerButtons.size(); ++i) {
            total += i < count ? m_headerButtons[i].collapsedWidth : m_headerButtons[i].expandedWidth;
        }
        return total;
    };
    // Say the fixed part is 200, the buttons take 100, 100 and 80 with text and 30 each without.
    // The sums are 480, 410, 340 and 290; in a pane 420 wide the loop stops at 410, so one button
    // loses its text. If even the last sum is too wide, the loop ends with all three reduced and
    // the title gives way.
    while (collapsed < m_headerButtons.size() && needed(collapsed) > width()) {
        ++collapsed;
    }
    for (std::size_t i = 0; i < m_headerButtons.size(); ++i) {
        HeaderButton& b = m_headerButtons[i];
        const QString text = i < collapsed ? QString() : b.label;
        // Setting a text makes the layout work again, so it is left alone when unchanged; this
        // runs at every step of a resize.
        if (b.button->text() != text) {
            b.button->setText(text);
        }
        // Keeps the label for screen readers while the visible text is empty.
        b.button->setAccessibleName(b.label);
    }
}

void ReminderListPane::submitQuickInput(bool fromButton)
{
    const QString text = m_quickAdd->text();
    // Return with only white space does nothing and keeps it; the button clears it either way.
    if (!fromButton && text::trim(text.toStdString()).empty()) {
        return;
    }
    // The text goes to the store as typed; trimming served only for the test above. With two
    // spaces in the field, Return leaves before this line, while the button gets here and the
    // field is emptied.
    m_store.addQuickInput(text.toStdString());
    m_quickAdd->clear();
}

void ReminderListPane::refresh()
{
    const SmartFilter filter = m_store.selectedFilter();
    // Drawn anew on every refresh, since the colour depends on the palette as well as on the
    // filter; the constructor has refresh run again after a palette change for this reason.
    m_listIcon->setPixmap(
        symbolPixmap(iconName(filter), 24, tintColor(smartListTint(filter), palette()), devicePixelRatioF()));
    // fromUtf8 reads up to the terminating zero here, so the text that title() gives must end in
    // one.
    const QString shownTitle = QString::fromUtf8(title(filter).data());
    // The title's width is part of what fitHeader adds up, so a new title needs a new fit. An
    // unchanged one skips that work, as refresh runs after every batch of store changes.
    if (m_listTitle->text() != shownTitle) {
        m_listTitle->setText(shownTitle);
        fitHeader();
    }
    // While the reminders are read the list stays, empty, rather than say there are none.
    const bool empty = m_model->rowCount() == 0 && m_store.remindersLoaded();
    m_body->setCurrentIndex(empty ? 1 : 0);
    if (empty) {
        m_emptyIcon->setPixmap(symbolPixmap(filter == SmartFilter::completed ? "checkmark.seal" : "tray",
                                            40,
                                            tintColor(Tint::tertiary, palette()),
                                            devicePixelRatioF()));
        // An empty list has two causes: with no search text the list itself holds nothing,
        // otherwise the search may have ruled everything out, and the headline says which is
        // assumed.
        m_emptyHeadline->setText(m_store.searchText().empty() ? QStringLiteral("当前清单还没有提醒事项")
                                                              : QStringLiteral("没有找到匹配的提醒事项"));
    }
    // Needs both the completed list to be open and something in it, so the button goes away once
    // the list has been cleared.
    m_clearCompleted->setVisible(filter == SmartFilter::completed && m_store.count(SmartFilter::completed) > 0);
    // Comes last, to mark the store's selection again after rows have come or gone; the handlers
    // ignored what the view did to it while rows were removed.
    refreshSelection();
}

void ReminderListPane::refreshSearch()
{
    const QString text = QString::fromStdString(m_store.searchText());
    // Compared first because setText moves the cursor to the end and clears the field's undo
    // history. While the user types in the middle of a word, the store sends back the same text
    // and the field must stay as it is.
    if (m_search->text() != text) {
        m_search->setText(text);
    }
    m_searchClear->setVisible(!text.isEmpty());
}

void ReminderListPane::refreshSelection()
{
    // Held over the whole update, because the selection model calls the handlers from the
    // constructor while it is being changed. Without the mark they would write the row back to the
    // store as if the user had picked it.
    m_applyingSelection = true;
    const auto& id = m_store.selectedReminderId();
    // The row is negative when nothing is selected or when the selected reminder is not among the
    // rows shown, for instance under another filter. The list then shows no selection, while the
    // store's own is not changed.
    const int row = id ? m_model->rowOf(*id) : -1;
    if (row < 0) {
        // Clears the current row along with the selection, so that no row is left as the starting
        // point of the next key press.
        m_list->selectionModel()->clear();
    } else if (m_list->currentIndex().row() != row || !m_list->selectionModel()->isSelected(m_model->index(row))) {
        // Reached only when the row is not yet both current and selected. An ordinary refresh
        // therefore does not scroll, and a user who has moved away from the selected reminder is
        // not pulled back to it.
        m_list->selectionModel()->setCurrentIndex(m_model->index(row), QItemSelectionModel::ClearAndSelect);
        m_list->scrollTo(m_model->index(row));
    }
    m_applyingSelection = false;
}

void ReminderListPane::showContextMenu(const QPoint& at)
{
    // The position is in the coordinates of the list's viewport, as indexAt expects; below the
    // last row there is no index and no menu appears.
    const QModelIndex index = m_list->indexAt(at);
    if (!index.isValid()) {
        return;
    }
    // Copied rather than referred to: the menu runs its own event loop, in which the rows can
    // change. For the same reason the actions hold the id, not the row.
    const ReminderItem item = m_model->item(index.row());
    QMenu menu(this);
    menu.setObjectName(QStringLiteral("reminderContextMenu"));
    const Uuid id = item.id;
    menu.addAction(item.isCompleted ? QStringLiteral("标为未完成") : QStringLiteral("标为已完成"),
                   this,
                   [this, id] { m_store.toggleComplete(id); })
        ->setObjectName(QStringLiteral("contextToggleComplete"));
    menu.addSeparator();
    // The delays are in seconds: 15 × 60 = 900, 60 × 60 = 3600 and 24 × 3600 = 86400. The last
    // entry is thus a full day and not a fixed hour of the next morning. The number also ends the
    // action's object name, as in contextSnooze900.
    const std::pair<const char*, int> snoozes[] = {{"推迟 15 分钟", 900}, {"推迟 1 小时", 3600}, {"推迟到明天", 86400}};
    for (const auto& [text, seconds] : snoozes) {
        menu.addAction(QString::fromUtf8(text), this, [this, id, s = seconds] { m_store.snooze(id, s); })
            ->setObjectName(QStringLiteral("contextSnooze%1").arg(seconds));
    }
    menu.addSeparator();
    QAction* remove =
        menu.addAction(symbolIcon("trash", tintColor(Tint::red, palette())), QStringLiteral("删除"), this, [this, id] {
            deleteWithUndo(m_store, id);
        });
    remove->setObjectName(QStringLiteral("contextDelete"));
    // Emitted when the menu is complete but not yet shown, so a receiver can still look at it or
    // add to it. The menu lives on the stack, so the pointer must not be kept after this method
    // returns.
    emit contextMenuAboutToShow(&menu);
    // Blocks until the menu is closed; the chosen action runs before the call returns. The
    // position is mapped from the viewport, whose coordinates it is in, and not from the pane.
    menu.exec(m_list->viewport()->mapToGlobal(at));
}

} // namespace tavrix
