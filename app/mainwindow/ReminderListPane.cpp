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
#include "app/widgets/FocusRing.h"
#include "app/widgets/GroupCard.h"
#include "app/widgets/Icons.h"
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
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(withOpacity(palette().color(QPalette::WindowText), 0.12), 1));
        p.setBrush(palette().color(QPalette::Base));
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 9, 9);
    }
};

// The prominent button (新建): the accent fill, so the style's focus outline, drawn in the accent
// too, would not show; it draws its own ring inside the fill.
class ProminentButton final : public QPushButton
{
  public:
    using QPushButton::QPushButton;

  protected:
    void paintEvent(QPaintEvent* event) override
    {
        QPushButton::paintEvent(event);
        if (hasFocus()) {
            QPainter p(this);
            paintFocusRing(p, QRectF(rect()), palette(), 3, true);
        }
    }
};

QToolButton* iconButton(std::string_view symbol, const QColor& color, const QString& help, QWidget* parent)
{
    auto* b = new QToolButton(parent);
    b->setIcon(symbolIcon(symbol, color));
    b->setAutoRaise(true);
    b->setToolTip(help);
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
        const auto id = m_store.selectedReminderId();
        if (id && event->key() == Qt::Key_Space) {
            m_store.toggleComplete(*id);
            return;
        }
        if (id && (event->key() == Qt::Key_Delete || event->key() == Qt::Key_Backspace)) {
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
    header->setContentsMargins(18, 16, 14, 10);
    header->setSpacing(8);
    m_listIcon = new QLabel(this);
    m_listIcon->setObjectName(QStringLiteral("listIcon"));
    m_listTitle = new QLabel(this);
    m_listTitle->setObjectName(QStringLiteral("listTitle"));
    m_listTitle->setFont(roleFont(font(), 1.7, QFont::Bold));
    header->addWidget(m_listIcon);
    header->addWidget(m_listTitle);
    header->addStretch();
    auto* capture = new QPushButton(
        symbolIcon("camera.viewfinder", tintColor(Tint::primary, palette())), QStringLiteral("截屏提取"), this);
    capture->setObjectName(QStringLiteral("captureButton"));
    capture->setToolTip(withShortcut(QStringLiteral("框选屏幕区域截屏，自动识别并提取提醒事项 (⇧⌘4)")));
    connect(capture, &QPushButton::clicked, this, [this] { m_navigation.startScreenCaptureImport(); });
    auto* aiImport =
        new QPushButton(symbolIcon("sparkles", tintColor(Tint::primary, palette())), QStringLiteral("AI 导入"), this);
    aiImport->setObjectName(QStringLiteral("aiImportButton"));
    aiImport->setToolTip(QStringLiteral("发截图、粘贴聊天或按 AI 聊天名字导入事项"));
    connect(
        aiImport, &QPushButton::clicked, this, [this] { m_navigation.openSmartImport(SmartImportTab::aiChatName); });
    QPushButton* add = new ProminentButton(
        symbolIcon("plus", palette().color(QPalette::HighlightedText)), QStringLiteral("新建"), this);
    add->setObjectName(QStringLiteral("newButton"));
    add->setToolTip(withShortcut(QStringLiteral("手动填写一条新提醒事项 (⌘N)")));
    {
        QPalette p = add->palette(); // the prominent style: accent fill
        p.setColor(QPalette::Button, palette().color(QPalette::Highlight));
        p.setColor(QPalette::ButtonText, palette().color(QPalette::HighlightedText));
        add->setPalette(p);
    }
    connect(add, &QPushButton::clicked, this, [this] { m_navigation.setShowNewReminderSheet(true); });
    for (QPushButton* b : {capture, aiImport, add}) {
        b->setAutoDefault(false);
        header->addWidget(b);
    }
    column->addLayout(header);

    // Quick add.
    auto* card = new FieldCard(this);
    card->setObjectName(QStringLiteral("quickAddCard"));
    auto* quick = new QHBoxLayout(card);
    quick->setContentsMargins(10, 5, 6, 5);
    quick->setSpacing(8);
    auto* plus = new QLabel(card);
    plus->setPixmap(symbolPixmap("plus.circle.fill", 16, tintColor(Tint::accent, palette()), devicePixelRatioF()));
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
                             tintColor(Tint::secondary, palette()),
                             withShortcut(QStringLiteral("粘贴剪贴板里的截图或聊天文字立即提取 (⇧⌘V)")),
                             card);
    paste->setObjectName(QStringLiteral("pasteButton"));
    connect(paste, &QToolButton::clicked, this, [this] { m_navigation.importClipboardContent(); });
    quick->addWidget(plus);
    quick->addWidget(m_quickAdd, 1);
    quick->addWidget(m_quickAddButton);
    quick->addWidget(bar);
    quick->addWidget(paste);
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
    {
        QPalette p = searchRow->palette();
        p.setColor(QPalette::Window, withOpacity(palette().color(QPalette::Button), 0.5));
        searchRow->setPalette(p);
    }
    auto* search = new QHBoxLayout(searchRow);
    search->setContentsMargins(16, 6, 12, 6);
    search->setSpacing(8);
    auto* glass = new QLabel(searchRow);
    glass->setPixmap(symbolPixmap("magnifyingglass", 14, tintColor(Tint::secondary, palette()), devicePixelRatioF()));
    m_search = new QLineEdit(searchRow);
    m_search->setObjectName(QStringLiteral("searchField"));
    m_search->setFrame(false);
    m_search->setPlaceholderText(QStringLiteral("搜索事项、备注或来源对话..."));
    m_search->setAccessibleName(QStringLiteral("搜索"));
    {
        QPalette p = m_search->palette();
        p.setColor(QPalette::Base, Qt::transparent);
        m_search->setPalette(p);
    }
    m_searchClear =
        iconButton("xmark.circle.fill", tintColor(Tint::secondary, palette()), QStringLiteral("清除搜索"), searchRow);
    m_searchClear->setObjectName(QStringLiteral("searchClear"));
    m_searchClear->hide();
    connect(m_searchClear, &QToolButton::clicked, this, [this] { m_store.setSearchText({}); });
    m_clearCompleted = new QPushButton(QStringLiteral("清空已完成"), searchRow);
    m_clearCompleted->setObjectName(QStringLiteral("clearCompletedButton"));
    m_clearCompleted->setFlat(true);
    m_clearCompleted->setAutoDefault(false);
    {
        QPalette p = m_clearCompleted->palette();
        p.setColor(QPalette::ButtonText, tintColor(Tint::red, palette()));
        m_clearCompleted->setPalette(p);
    }
    connect(m_clearCompleted, &QPushButton::clicked, this, [this] { clearCompletedWithUndo(m_store); });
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
    m_list->setModel(m_model);
    m_list->setItemDelegate(new ReminderRowDelegate(m_list));
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    m_list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_list->setLayoutMode(QListView::Batched);
    m_list->setBatchSize(100);
    m_list->setMouseTracking(true);
    m_list->setContextMenuPolicy(Qt::CustomContextMenu);
    m_list->setAccessibleName(QStringLiteral("提醒事项"));
    m_list->setSpacing(0);
    connect(m_list, &QWidget::customContextMenuRequested, this, &ReminderListPane::showContextMenu);
    connect(m_list->selectionModel(), &QItemSelectionModel::currentChanged, this, [this](const QModelIndex& current) {
        if (m_applyingSelection || !current.isValid()) {
            return;
        }
        m_store.setSelectedReminderId(m_model->item(current.row()).id);
    });
    // Selected without becoming current (the select action of a screen reader): shown all the same.
    connect(m_list->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this](const QItemSelection& now) {
        if (m_applyingSelection || now.indexes().isEmpty()) {
            return;
        }
        m_store.setSelectedReminderId(m_model->item(now.indexes().front().row()).id);
    });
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
    auto* shot = new QPushButton(
        symbolIcon("photo.on.rectangle", tintColor(Tint::primary, palette())), QStringLiteral("发截图提取"), empty);
    shot->setObjectName(QStringLiteral("emptyScreenshotButton"));
    connect(shot, &QPushButton::clicked, this, [this] { m_navigation.openSmartImport(SmartImportTab::screenshot); });
    auto* chat = new QPushButton(
        symbolIcon("sparkles", tintColor(Tint::primary, palette())), QStringLiteral("按 AI 聊天名字导入"), empty);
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

    refresh();
    refreshSearch();
}

void ReminderListPane::submitQuickInput(bool fromButton)
{
    const QString text = m_quickAdd->text();
    // Return with only white space does nothing and keeps it; the button clears it either way.
    if (!fromButton && text::trim(text.toStdString()).empty()) {
        return;
    }
    m_store.addQuickInput(text.toStdString());
    m_quickAdd->clear();
}

void ReminderListPane::refresh()
{
    const SmartFilter filter = m_store.selectedFilter();
    m_listIcon->setPixmap(
        symbolPixmap(iconName(filter), 24, tintColor(smartListTint(filter), palette()), devicePixelRatioF()));
    m_listTitle->setText(QString::fromUtf8(title(filter).data()));
    const bool empty = m_model->rowCount() == 0;
    m_body->setCurrentIndex(empty ? 1 : 0);
    if (empty) {
        m_emptyIcon->setPixmap(symbolPixmap(filter == SmartFilter::completed ? "checkmark.seal" : "tray",
                                            40,
                                            tintColor(Tint::tertiary, palette()),
                                            devicePixelRatioF()));
        m_emptyHeadline->setText(m_store.searchText().empty() ? QStringLiteral("当前清单还没有提醒事项")
                                                              : QStringLiteral("没有找到匹配的提醒事项"));
    }
    m_clearCompleted->setVisible(filter == SmartFilter::completed && m_store.count(SmartFilter::completed) > 0);
    refreshSelection();
}

void ReminderListPane::refreshSearch()
{
    const QString text = QString::fromStdString(m_store.searchText());
    if (m_search->text() != text) {
        m_search->setText(text);
    }
    m_searchClear->setVisible(!text.isEmpty());
}

void ReminderListPane::refreshSelection()
{
    m_applyingSelection = true;
    const auto& id = m_store.selectedReminderId();
    const int row = id ? m_model->rowOf(*id) : -1;
    if (row < 0) {
        m_list->selectionModel()->clear();
    } else if (m_list->currentIndex().row() != row || !m_list->selectionModel()->isSelected(m_model->index(row))) {
        m_list->selectionModel()->setCurrentIndex(m_model->index(row), QItemSelectionModel::ClearAndSelect);
        m_list->scrollTo(m_model->index(row));
    }
    m_applyingSelection = false;
}

void ReminderListPane::showContextMenu(const QPoint& at)
{
    const QModelIndex index = m_list->indexAt(at);
    if (!index.isValid()) {
        return;
    }
    const ReminderItem item = m_model->item(index.row());
    QMenu menu(this);
    menu.setObjectName(QStringLiteral("reminderContextMenu"));
    const Uuid id = item.id;
    menu.addAction(item.isCompleted ? QStringLiteral("标为未完成") : QStringLiteral("标为已完成"),
                   this,
                   [this, id] { m_store.toggleComplete(id); })
        ->setObjectName(QStringLiteral("contextToggleComplete"));
    menu.addSeparator();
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
    emit contextMenuAboutToShow(&menu);
    menu.exec(m_list->viewport()->mapToGlobal(at));
}

} // namespace tavrix
