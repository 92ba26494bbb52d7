/*
 * Shows the store's smart lists, import entries and linked chats in a scrolling column, above a
 * footer for the AI engine and the sync. State flows from the store into the widgets through
 * refresh(), which writes each filter's count into its list item, where the delegate reads it when
 * painting. User input goes the other way: a row selection sets the store's filter, entry and
 * settings buttons call the navigation state, and a chat's button emits syncRequested. m_selecting
 * keeps the two directions apart, so a selection made by refresh() isn't written back. Chat rows
 * are thrown away and built again instead of being updated.
 */
#include "app/mainwindow/Sidebar.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QStyledItemDelegate>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/mainwindow/ListStyle.h"
#include "app/state/AppNavigationState.h"
#include "app/state/SyncController.h"
#include "app/widgets/Capsule.h"
#include "app/widgets/ElidedLabel.h"
#include "app/widgets/FocusRing.h"
#include "app/widgets/FollowPalette.h"
#include "app/widgets/GroupCard.h"
#include "app/widgets/Icons.h"
#include "app/widgets/SegmentedControl.h"
#include "core/model/AIProviderType.h"
#include "core/store/ReminderStore.h"

namespace tavrix {

namespace {

// Each list item carries its filter as an int and its count under these roles. refresh() writes
// the count, and the delegate and the selection handler read the data back, so both sides have to
// use the same types.
constexpr int kFilterRole = Qt::UserRole + 1;
constexpr int kCountRole = Qt::UserRole + 2;

// A smart list row: tinted icon in a 20-wide slot, the title, and the count capsule when the
// list holds something.
class SmartListDelegate final : public QStyledItemDelegate
{
  public:
    using QStyledItemDelegate::QStyledItemDelegate;

    // The height follows the font with 14 pixels of padding: a font 17 pixels high gives a row of
    // 31.
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const override
    {
        // A row spans the list whatever width is asked for here: a width would scroll sideways.
        return {1, QFontMetrics(option.font).height() + 14};
    }

    void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        const auto filter = SmartFilter(index.data(kFilterRole).toInt());
        const int count = index.data(kCountRole).toInt();
        const QPalette& palette = option.palette;
        p->save();
        p->setRenderHint(QPainter::Antialiasing);
        // The band is inset by 1 pixel above and below, which leaves a gap of 2 between the bands
        // of neighbouring rows.
        const QRectF band = QRectF(option.rect).adjusted(6, 1, -6, -1);
        // Selection is tested first, so a selected row under the mouse keeps its stronger fill
        // instead of the hover one.
        if (option.state & QStyle::State_Selected) {
            p->setPen(Qt::NoPen);
            p->setBrush(withOpacity(palette.color(QPalette::Highlight), 0.22));
            p->drawRoundedRect(band, 6, 6);
        } else if (option.state & QStyle::State_MouseOver) {
            p->setPen(Qt::NoPen);
            p->setBrush(withOpacity(palette.color(QPalette::WindowText), 0.05));
            p->drawRoundedRect(band, 6, 6);
        }
        if (option.state & QStyle::State_HasFocus) {
            paintFocusRing(*p, band, palette, 6);
        }
        // The 16-pixel icon sits 2 pixels into its 20-wide slot, which centres it. The text starts
        // 8 pixels after the slot, 42 from the row's left edge, and is 90 narrower than the row,
        // so 48 pixels stay free on the right for the capsule and its margin of 14.
        const int left = option.rect.left() + 14;
        const int icon = 16;
        p->drawPixmap(
            left + 2,
            option.rect.center().y() - icon / 2 + 1,
            symbolPixmap(
                iconName(filter), icon, tintColor(smartListTint(filter), palette), p->device()->devicePixelRatioF()));
        p->setFont(option.font);
        p->setPen(palette.color(QPalette::WindowText));
        // The function needs its namespace here, because the local variable being declared already
        // hides the name title.
        const QString title = QString::fromUtf8(tavrix::title(filter).data());
        const QRect text(left + 20 + 8, option.rect.top(), option.rect.width() - 90, option.rect.height());
        p->drawText(text, Qt::AlignVCenter | Qt::AlignLeft, title);
        if (count > 0) {
            QFont small = roleFont(option.font, 0.82, QFont::Medium);
            const QString number = QString::number(count);
            // The capsule is placed from its right edge, so its width has to be known before
            // painting. A longer number grows to the left. The padding of 7 measured here has to
            // match the one passed to paintCapsule.
            const int width = capsuleWidth(small, number, 7);
            const int height = QFontMetrics(small).height() + 2;
            paintCapsule(*p,
                         QPoint(option.rect.right() - 14 - width, option.rect.center().y() - height / 2 + 1),
                         small,
                         number,
                         tintColor(Tint::secondary, palette),
                         withOpacity(tintColor(Tint::secondary, palette), 0.14),
                         7,
                         1);
        }
        p->restore();
    }
};

// The smart lists, always as high as their rows (the rows follow the font).
class SmartListView final : public QListWidget
{
  public:
    using QListWidget::QListWidget;

    // Adds up the frame, 4 spare pixels and the hint of each row: five rows of 31 without a frame
    // give 159. The constructor turns the scroll bars off and fixes the vertical size policy, so a
    // hint that is too small would cut off the last row.
    QSize sizeHint() const override
    {
        int height = 2 * frameWidth() + 4;
        for (int i = 0; i < count(); ++i) {
            height += sizeHintForRow(i);
        }
        return {QListWidget::sizeHint().width(), height};
    }
    QSize minimumSizeHint() const override
    {
        // The full height is also the minimum, so a tight layout can't squeeze rows away, while
        // the width of 0 leaves the sidebar free to set it.
        return {0, sizeHint().height()};
    }

  protected:
    void changeEvent(QEvent* event) override
    {
        QListWidget::changeEvent(event);
        // Row heights come from the font and the frame from the style, but the layout holds on to
        // the old hint until updateGeometry() tells it to ask again.
        if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) {
            updateGeometry();
        }
    }
};

QLabel* sectionHeader(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setFont(roleFont(parent->font(), 0.82, QFont::DemiBold));
    followTint(label, QPalette::WindowText, Tint::secondary);
    label->setContentsMargins(16, 10, 8, 2);
    return label;
}

QToolButton* entryButton(const QString& text, std::string_view symbol, const QString& name, QWidget* parent)
{
    auto* b = new QToolButton(parent);
    b->setObjectName(name);
    b->setText(text);
    // The symbol is copied into a std::string because the callback is kept for later palette
    // changes, when the view passed in may no longer point to live text.
    followPalette(
        b, [b, name = std::string(symbol)] { b->setIcon(symbolIcon(name, tintColor(Tint::accent, b->palette()))); });
    b->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    b->setAutoRaise(true);
    b->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    b->setStyleSheet(QStringLiteral("QToolButton { text-align: left; padding: 5px 10px; }"));
    return b;
}

} // namespace

// Builds the widgets once, then fills them with refresh(). The store and the navigation state are
// held by reference, here and in the click handlers, so both have to outlive the sidebar.
Sidebar::Sidebar(ReminderStore& store, AppNavigationState& navigation, QWidget* parent)
    : QWidget(parent)
    , m_store(store)
{
    setObjectName(QStringLiteral("sidebarView"));
    setMinimumWidth(220);
    setMaximumWidth(300);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    // The sections scroll when they are higher than the window (many linked chats, large text);
    // the engine footer stays at the bottom.
    auto* scroller = new QScrollArea(this);
    scroller->setObjectName(QStringLiteral("sidebarScroller"));
    // The content widget takes the viewport's width, so rows fit the sidebar and only the height
    // can overflow.
    scroller->setWidgetResizable(true);
    scroller->setFrameShape(QFrame::NoFrame);
    scroller->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Its controls are the Tab stops, not the scroll area; it scrolls to the focused one.
    scroller->setFocusPolicy(Qt::NoFocus);
    auto* sections = new QWidget(scroller);
    sections->setObjectName(QStringLiteral("sidebarSections"));
    scroller->setWidget(sections);
    scroller->viewport()->setAutoFillBackground(false);
    sections->setAutoFillBackground(false);
    outer->addWidget(scroller, 1);
    auto* column = new QVBoxLayout(sections);
    column->setContentsMargins(0, 6, 0, 6);
    column->setSpacing(2);

    column->addWidget(sectionHeader(QStringLiteral("智能清单"), sections));
    m_lists = new SmartListView(sections);
    m_lists->setObjectName(QStringLiteral("smartLists"));
    m_lists->setItemDelegate(new SmartListDelegate(m_lists));
    m_lists->setFrameShape(QFrame::NoFrame);
    m_lists->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_lists->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_lists->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    m_lists->setMouseTracking(true);
    m_lists->viewport()->setAutoFillBackground(false);
    m_lists->setAccessibleName(QStringLiteral("智能清单"));
    // Passing m_lists as the parent also appends the item, so the rows follow the order of the
    // enum's cases. Counts start at 0, which paints no capsule, until refresh() sets them.
    for (const SmartFilter f : EnumCases<SmartFilter>::all) {
        auto* item = new QListWidgetItem(QString::fromUtf8(title(f).data()), m_lists);
        item->setData(kFilterRole, int(f));
        item->setData(kCountRole, 0);
    }
    // Selection changes made by refresh() are skipped through m_selecting. If the user clears the
    // selection, for example with Ctrl and a click, refresh() selects the row of the store's
    // current filter again and the store stays unchanged.
    connect(m_lists, &QListWidget::itemSelectionChanged, this, [this] {
        if (m_selecting) {
            return;
        }
        const auto selected = m_lists->selectedItems();
        if (selected.isEmpty()) {
            refresh(); // a smart list is always selected
            return;
        }
        m_store.setSelectedFilter(SmartFilter(selected.front()->data(kFilterRole).toInt()));
    });
    column->addWidget(m_lists);

    column->addWidget(sectionHeader(QStringLiteral("智能提取入口"), sections));
    const std::tuple<const char*, std::string_view, const char*, SmartImportTab> entries[] = {
        {"发截图自动加事项", "photo.on.rectangle.angled", "entryScreenshot", SmartImportTab::screenshot},
        {"按 AI 聊天名字导入", "sparkles", "entryAIChat", SmartImportTab::aiChatName},
        {"粘贴聊天文字提取", "text.bubble", "entryChatText", SmartImportTab::chatText},
    };
    for (const auto& [text, symbol, name, tab] : entries) {
        auto* b = entryButton(QString::fromUtf8(text), symbol, QString::fromLatin1(name), sections);
        // The init capture gives each button its own copy of the tab, which is still valid after
        // the loop variable is gone.
        connect(b, &QToolButton::clicked, this, [&navigation, t = tab] { navigation.openSmartImport(t); });
        auto* row = new QHBoxLayout;
        row->setContentsMargins(8, 0, 8, 0);
        row->addWidget(b);
        column->addLayout(row);
    }

    m_chatsSection = new QWidget(sections);
    m_chatsSection->setObjectName(QStringLiteral("linkedChatsSection"));
    auto* chats = new QVBoxLayout(m_chatsSection);
    chats->setContentsMargins(0, 0, 0, 0);
    chats->setSpacing(2);
    chats->addWidget(sectionHeader(QStringLiteral("已关联的 AI 对话"), m_chatsSection));
    m_chatsLayout = new QVBoxLayout;
    m_chatsLayout->setContentsMargins(16, 2, 10, 2);
    m_chatsLayout->setSpacing(6);
    chats->addLayout(m_chatsLayout);
    m_chatsSection->hide(); // until a chat is linked (rebuildChats)
    column->addWidget(m_chatsSection);
    column->addStretch();

    // The engine footer.
    auto* footer = new QFrame(this);
    footer->setObjectName(QStringLiteral("engineFooter"));
    footer->setAutoFillBackground(true);
    // The colour is worked out from the inherited palette, not the footer's own, which this
    // callback has already changed. Starting from its own would shift the colour further on each
    // palette change. In dark mode the factor 80 is below 100, so darker() in fact lightens the
    // colour, to set the footer apart from a dark window.
    followPalette(footer, [footer] {
        const QPalette inherited = inheritedPalette(footer);
        QPalette p = footer->palette();
        p.setColor(QPalette::Window, inherited.color(QPalette::Window).darker(isDark(inherited) ? 80 : 104));
        footer->setPalette(p);
    });
    auto* bar = new QHBoxLayout(footer);
    bar->setContentsMargins(14, 8, 8, 8);
    bar->setSpacing(6);
    m_engineDot = new QLabel(footer);
    m_engineDot->setFixedSize(7, 7);
    m_engineLabel = new QLabel(footer);
    m_engineLabel->setObjectName(QStringLiteral("engineLabel"));
    m_engineLabel->setFont(roleFont(font(), 0.8));
    followTint(m_engineLabel, QPalette::WindowText, Tint::secondary);
    auto* settings = new QToolButton(footer);
    settings->setObjectName(QStringLiteral("settingsButton"));
    followPalette(settings, [settings] {
        settings->setIcon(symbolIcon("gearshape", tintColor(Tint::secondary, settings->palette())));
    });
    settings->setAutoRaise(true);
    settings->setToolTip(QStringLiteral("打开设置（配置 AI API、通知与聊天目录）"));
    // The button has only an icon, so the tooltip text also serves as its name for screen readers.
    settings->setAccessibleName(settings->toolTip());
    connect(settings, &QToolButton::clicked, this, [&navigation] { navigation.setShowSettingsSheet(true); });
    // The sync's state: a spinner while it runs, else its icon; the status line as its tooltip.
    m_syncSpinner = new Spinner(12, footer);
    m_syncSpinner->setObjectName(QStringLiteral("syncStateSpinner"));
    // The spinner and the state button share one place in the bar. Both stay hidden until
    // setSync() supplies a controller and refreshSync() picks at most one of them.
    m_syncSpinner->hide();
    m_syncState = new QToolButton(footer);
    m_syncState->setObjectName(QStringLiteral("syncStateButton"));
    m_syncState->setAutoRaise(true);
    m_syncState->setIconSize(QSize(14, 14));
    m_syncState->hide();
    connect(m_syncState, &QToolButton::clicked, this, [&navigation] { navigation.setShowSettingsSheet(true); });
    bar->addWidget(m_engineDot);
    bar->addWidget(m_engineLabel);
    bar->addSpacing(4);
    bar->addWidget(m_syncSpinner);
    bar->addWidget(m_syncState);
    bar->addStretch();
    bar->addWidget(settings);
    outer->addWidget(footer);

    refresh();
    // The engine dot and the linked chats' icons after a switch between light and dark.
    followPalette(this, [this] {
        refreshEngine();
        rebuildChats();
    });
}

// Copies the store's state into the existing widgets. It can be called at any time after
// construction and leaves the chat rows alone unless the list of chats has changed.
void Sidebar::refresh()
{
    // setCurrentItem() below emits itemSelectionChanged at once. Without the flag the handler
    // would write the filter back to the store in the middle of this loop.
    m_selecting = true;
    for (int i = 0; i < m_lists->count(); ++i) {
        QListWidgetItem* item = m_lists->item(i);
        const auto filter = SmartFilter(item->data(kFilterRole).toInt());
        item->setData(kCountRole, m_store.count(filter));
        // The count is only painted by the delegate, so a screen reader needs it as text: the
        // title followed by, for a count of 3, "3 项".
        item->setData(
            Qt::AccessibleTextRole,
            QStringLiteral("%1，%2 项").arg(QString::fromUtf8(title(filter).data())).arg(m_store.count(filter)));
        if (filter == m_store.selectedFilter() && !item->isSelected()) {
            m_lists->setCurrentItem(item);
        }
    }
    m_selecting = false;
    // Rebuilding only on a difference keeps the row widgets, and with them the keyboard focus on a
    // chat's button, through a refresh that only changes counts.
    if (m_store.settings().watchedChats != m_shownChats) {
        rebuildChats();
    }
    refreshEngine();
}

// Shows a green dot and the provider's short name when the AI is configured, otherwise a blue dot
// and the text for local offline mode.
void Sidebar::refreshEngine()
{
    const AppSettings& settings = m_store.settings();
    const bool configured = m_store.isAIConfigured();
    const QColor dot = tintColor(configured ? Tint::green : Tint::blue, palette());
    // Drawn at twice the label's size of 7, so the dot stays sharp on high-density screens.
    QPixmap pixmap(7 * 2, 7 * 2);
    pixmap.fill(Qt::transparent);
    {
        // The inner block ends the painter before the pixmap is changed and handed to the label.
        QPainter p(&pixmap);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(dot);
        p.drawEllipse(0, 0, 14, 14);
    }
    // Set only after painting, so the ellipse above is measured in real pixels. With the ratio set
    // earlier, its 14 units would cover 28 pixels and be cut off.
    pixmap.setDevicePixelRatio(2);
    m_engineDot->setPixmap(pixmap);
    m_engineLabel->setText(configured ? QString::fromUtf8(shortName(settings.aiProvider).data())
                                      : QStringLiteral("本地离线模式"));
}

// Accepts null to detach from the sync. The controller isn't owned, so it has to stay alive until
// it is replaced here or the sidebar is gone.
void Sidebar::setSync(SyncController* sync)
{
    if (m_sync) {
        // Drops the old connection first, so passing the same controller twice doesn't make
        // refreshSync() run twice for one change.
        disconnect(m_sync, nullptr, this, nullptr);
    }
    m_sync = sync;
    if (m_sync) {
        connect(m_sync, &SyncController::changed, this, &Sidebar::refreshSync);
    }
    // Shows the new controller's state now instead of waiting for its next change.
    refreshSync();
}

void Sidebar::refreshSync()
{
    // No controller counts as off. Any other state therefore implies that m_sync is set, which the
    // call to statusText() below relies on.
    const SyncController::State state = m_sync ? m_sync->state() : SyncController::State::off;
    const char* name = "off";
    switch (state) {
    case SyncController::State::off:
        break;
    case SyncController::State::idle:
        name = "idle";
        m_syncState->setIcon(symbolIcon("arrow.triangle.2.circlepath", tintColor(Tint::secondary, palette())));
        break;
    // No icon is set here, because the button is hidden while the spinner runs.
    case SyncController::State::syncing:
        name = "syncing";
        break;
    case SyncController::State::failed:
        name = "failed";
        m_syncState->setIcon(symbolIcon("exclamationmark.triangle.fill", tintColor(Tint::red, palette())));
        break;
    }
    m_syncState->setProperty("syncState", QString::fromLatin1(name));
    const QString tip = state == SyncController::State::off ? QString() : m_sync->statusText();
    m_syncState->setToolTip(tip);
    m_syncState->setAccessibleName(QStringLiteral("同步：") + tip);
    m_syncSpinner->setToolTip(tip);
    // Idle and failed show the button, syncing shows the spinner, and off hides both.
    m_syncState->setVisible(state == SyncController::State::idle || state == SyncController::State::failed);
    m_syncSpinner->setVisible(state == SyncController::State::syncing);
}

// Rebuilds even though the chat list is the same, because the running id decides between spinner
// and button. An empty id gives each row its button back.
void Sidebar::setSyncingChatId(std::optional<std::string> id)
{
    m_syncingChatId = std::move(id);
    rebuildChats();
}

// Replaces the chat rows with new ones in the current colours and font.
void Sidebar::rebuildChats()
{
    // Keeps a copy of what is shown, so that refresh() can compare it with the store later.
    m_shownChats = m_store.settings().watchedChats;
    // takeAt() hands over the layout item without deleting it or its widget, so both are deleted
    // here. Deleting the row widget takes its labels and buttons with it.
    while (QLayoutItem* item = m_chatsLayout->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    m_chatsSection->setVisible(!m_shownChats.empty());
    for (const WatchedAIChat& chat : m_shownChats) {
        auto* row = new QWidget(m_chatsSection);
        row->setObjectName(QStringLiteral("linkedChat-") + QString::fromStdString(chat.id));
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(0, 0, 0, 0);
        line->setSpacing(8);
        auto* icon = new QLabel(row);
        icon->setPixmap(symbolPixmap("link.circle.fill", 13, tintColor(Tint::purple, palette()), devicePixelRatioF()));
        auto* texts = new QVBoxLayout;
        texts->setSpacing(0);
        // Long titles shorten to the sidebar's width.
        auto* title = new ElidedLabel(QString::fromStdString(chat.title), row);
        title->setFont(roleFont(font(), 0.88, QFont::Medium));
        title->setToolTip(QString::fromStdString(chat.title));
        auto* app = new ElidedLabel(QString::fromStdString(chat.appName), row);
        app->setFont(roleFont(font(), 0.78));
        // A fixed colour is enough here, because a palette change rebuilds the rows.
        QPalette p = app->palette();
        p.setColor(QPalette::WindowText, tintColor(Tint::secondary, palette()));
        app->setPalette(p);
        texts->addWidget(title);
        texts->addWidget(app);
        line->addWidget(icon, 0, Qt::AlignVCenter);
        line->addLayout(texts, 1);
        // An empty optional doesn't equal any id, so without a running sync no row gets a spinner.
        if (m_syncingChatId == chat.id) {
            auto* spinner = new Spinner(14, row);
            spinner->setObjectName(QStringLiteral("syncSpinner"));
            line->addWidget(spinner);
        } else {
            auto* sync = new QToolButton(row);
            sync->setObjectName(QStringLiteral("syncButton"));
            sync->setIcon(symbolIcon("arrow.clockwise", tintColor(Tint::secondary, palette())));
            sync->setAutoRaise(true);
            sync->setToolTip(QStringLiteral("重新扫描该 AI 对话并同步新增事项"));
            sync->setAccessibleName(sync->toolTip());
            // The chat is captured by copy, so the signal still carries valid data after
            // m_shownChats is replaced.
            connect(sync, &QToolButton::clicked, this, [this, chat] { emit syncRequested(chat); });
            line->addWidget(sync);
        }
        m_chatsLayout->addWidget(row);
    }
}

} // namespace tavrix
