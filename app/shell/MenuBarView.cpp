/*
 * Builds the tray popup once in its constructor and from then on remakes only the reminder rows,
 * the empty notice's visibility and the count. refresh() does this from the store at construction,
 * whenever popUp() shows the panel, and through the event loop after remindersChanged. The click
 * handlers write to the store or the navigation state and leave the rows alone. Whatever leads to
 * the main window goes through openMain(), which hides the panel before emitting the request.
 */
#include "app/shell/MenuBarView.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/reminders/ReminderPresentation.h"
#include "app/state/AppNavigationState.h"
#include "app/state/StoreSignals.h"
#include "app/widgets/Capsule.h"
#include "app/widgets/FocusRing.h"
#include "app/widgets/GroupCard.h"
#include "app/widgets/Icons.h"
#include "core/store/ReminderStore.h"
#include "core/text/Text.h"

namespace tavrix {

namespace {

// One open reminder: the circle completes it, the rest of the row opens it in the main window
// (a click, or Return or Space while the row has the focus).
class PanelRow final : public QWidget
{
  public:
    // Set by refresh(); while it is empty a click does nothing and the keys take the default path.
    std::function<void()> onOpen;

    PanelRow()
    {
        setFocusPolicy(Qt::StrongFocus);
    }

  protected:
    // Acts on release and only inside the row, so dragging off before letting go cancels the
    // click. The labels ignore mouse events, which Qt then passes up to the row; a left click on
    // the circle is consumed by its button.
    void mouseReleaseEvent(QMouseEvent* event) override
    {
        if (event->button() == Qt::LeftButton && rect().contains(event->pos()) && onOpen) {
            onOpen();
        }
    }
    void keyPressEvent(QKeyEvent* event) override
    {
        const int key = event->key();
        if ((key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Space) && onOpen) {
            onOpen();
            return;
        }
        // Other keys travel on to the parents, which is how Escape reaches MenuBarView while a row
        // has the focus.
        QWidget::keyPressEvent(event);
    }
    void paintEvent(QPaintEvent*) override
    {
        if (hasFocus()) {
            QPainter p(this);
            paintFocusRing(p, QRectF(rect()), palette(), 6);
        }
    }
};

} // namespace

// The store and the navigation state are held by reference and must outlive the panel.
MenuBarView::MenuBarView(ReminderStore& store,
                         StoreSignals& storeSignals,
                         AppNavigationState& navigation,
                         QWidget* parent)
    : QFrame(parent, Qt::Popup | Qt::FramelessWindowHint)
    , m_store(store)
    , m_navigation(navigation)
{
    setObjectName(QStringLiteral("menuBarPanel"));
    setFixedWidth(kWidth);
    setFrameShape(QFrame::StyledPanel);
    setAutoFillBackground(true);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(14, 14, 14, 14);
    column->setSpacing(10);

    // Header.
    auto* header = new QHBoxLayout;
    auto* bell = new QLabel(this);
    bell->setPixmap(symbolPixmap("bell.badge.fill", 16, tintColor(Tint::accent, palette()), devicePixelRatioF()));
    auto* name = new QLabel(QStringLiteral("塔维备忘"), this);
    name->setFont(roleFont(font(), 1.05, QFont::DemiBold));
    auto* open = new QPushButton(QStringLiteral("打开主窗口"), this);
    open->setObjectName(QStringLiteral("panelOpenMainWindow"));
    open->setFont(roleFont(font(), 0.88));
    connect(open, &QPushButton::clicked, this, &MenuBarView::openMain);
    header->addWidget(bell);
    header->addWidget(name);
    header->addStretch();
    header->addWidget(open);
    column->addLayout(header);

    // Quick add.
    auto* quick = new QHBoxLayout;
    m_quick = new QLineEdit(this);
    m_quick->setObjectName(QStringLiteral("panelQuickAdd"));
    m_quick->setPlaceholderText(QStringLiteral("快速添加（如：今晚8点拿快递）"));
    m_quick->setAccessibleName(QStringLiteral("快速添加"));
    m_quickButton = new QToolButton(this);
    m_quickButton->setObjectName(QStringLiteral("panelQuickAddButton"));
    m_quickButton->setIcon(symbolIcon("plus.circle.fill", tintColor(Tint::accent, palette())));
    m_quickButton->setAutoRaise(true);
    m_quickButton->setToolTip(QStringLiteral("添加"));
    m_quickButton->setAccessibleName(QStringLiteral("添加"));
    m_quickButton->setEnabled(false);
    connect(m_quick, &QLineEdit::textChanged, this, [this](const QString& t) {
        m_quickButton->setEnabled(!text::trim(t.toStdString()).empty());
    });
    // Return fires even while the button is disabled, so quickAdd() tests for blank text itself.
    connect(m_quick, &QLineEdit::returnPressed, this, &MenuBarView::quickAdd);
    connect(m_quickButton, &QToolButton::clicked, this, &MenuBarView::quickAdd);
    quick->addWidget(m_quick, 1);
    quick->addWidget(m_quickButton);
    column->addLayout(quick);

    // The import shortcuts.
    auto* shortcuts = new QHBoxLayout;
    shortcuts->setSpacing(8);
    // The last number selects the action in the click handler below, where 2 falls to the else
    // branch.
    const std::tuple<const char*, std::string_view, const char*, int> entries[] = {
        {"截屏提取", "camera.viewfinder", "panelCapture", 0},
        {"粘贴提取", "doc.on.clipboard", "panelPaste", 1},
        {"AI 聊天", "sparkles", "panelAIChat", 2},
    };
    for (const auto& [text, symbol, objectName, which] : entries) {
        auto* b = new QToolButton(this);
        b->setObjectName(QString::fromLatin1(objectName));
        b->setText(QString::fromUtf8(text));
        b->setIcon(symbolIcon(symbol, tintColor(Tint::accent, palette())));
        b->setIconSize(QSize(18, 18));
        b->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
        b->setFont(roleFont(font(), 0.82));
        b->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        // w copies the number, since the loop variable is gone by the time of the click.
        connect(b, &QToolButton::clicked, this, [this, w = which] {
            openMain();
            if (w == 0) {
                m_navigation.startScreenCaptureImport();
            } else if (w == 1) {
                m_navigation.importClipboardContent();
            } else {
                m_navigation.openSmartImport(SmartImportTab::aiChatName);
            }
        });
        shortcuts->addWidget(b);
    }
    column->addLayout(shortcuts);
    column->addWidget(divider(this));

    // The open reminders.
    m_empty = new QWidget(this);
    m_empty->setObjectName(QStringLiteral("panelEmpty"));
    auto* emptyRow = new QHBoxLayout(m_empty);
    emptyRow->setContentsMargins(0, 4, 0, 4);
    auto* seal = new QLabel(m_empty);
    seal->setPixmap(symbolPixmap("checkmark.seal.fill", 22, tintColor(Tint::green, palette()), devicePixelRatioF()));
    auto* none = new QLabel(QStringLiteral("暂无未完成提醒"), m_empty);
    none->setFont(roleFont(font(), 0.88));
    QPalette secondary = none->palette();
    secondary.setColor(QPalette::WindowText, tintColor(Tint::secondary, palette()));
    none->setPalette(secondary);
    emptyRow->addWidget(seal);
    emptyRow->addWidget(none);
    emptyRow->addStretch();
    column->addWidget(m_empty);
    auto* scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("panelReminders"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setMaximumHeight(240);
    m_rows = new QWidget(scroll);
    m_rowsLayout = new QVBoxLayout(m_rows);
    m_rowsLayout->setContentsMargins(0, 0, 0, 0);
    m_rowsLayout->setSpacing(6);
    scroll->setWidget(m_rows);
    column->addWidget(scroll);
    column->addWidget(divider(this));

    // Footer.
    auto* footer = new QHBoxLayout;
    m_footer = new QLabel(this);
    m_footer->setObjectName(QStringLiteral("panelFooter"));
    m_footer->setFont(roleFont(font(), 0.8));
    m_footer->setPalette(secondary);
    auto* quit = new QPushButton(QStringLiteral("退出"), this);
    quit->setObjectName(QStringLiteral("panelQuit"));
    quit->setFlat(true);
    quit->setFont(roleFont(font(), 0.88));
    quit->setPalette(secondary);
    connect(quit, &QPushButton::clicked, this, &MenuBarView::quitRequested);
    footer->addWidget(m_footer);
    footer->addStretch();
    footer->addWidget(quit);
    column->addLayout(footer);

    // Merges bursts: five remindersChanged signals before the event loop runs give one refresh().
    // The queued call matters for a click on a circle too, since refresh() deletes that button's
    // row and must not do so while its clicked signal is still being handled.
    const auto schedule = [this] {
        if (!m_pending) {
            m_pending = true;
            QMetaObject::invokeMethod(this, &MenuBarView::refresh, Qt::QueuedConnection);
        }
    };
    connect(&storeSignals, &StoreSignals::remindersChanged, this, schedule);
    refresh();
}

// Clearing the field after an add emits textChanged, which disables the button again.
void MenuBarView::quickAdd()
{
    const QString text = m_quick->text();
    if (text::trim(text.toStdString()).empty()) {
        return; // keeps the text
    }
    m_store.addQuickInput(text.toStdString());
    m_quick->clear();
}

// Hides first, so the popup is gone before the receivers of the signal run.
void MenuBarView::openMain()
{
    hide();
    emit openMainWindowRequested();
}

void MenuBarView::refresh()
{
    // Cleared before the store is read, so a change signalled during the rebuild queues another
    // pass.
    m_pending = false;
    // takeAt() only detaches an item, so both the widget and its layout item are deleted here. The
    // trailing stretch has no widget, and deleting a null pointer does nothing.
    while (QLayoutItem* item = m_rowsLayout->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    // One instant serves the whole pass, so each row's colour, due text and accessible name are
    // judged at the same moment.
    const Instant now = m_store.now();
    const Calendar calendar = m_store.calendar();
    const auto open = m_store.activeRemindersForMenuBar();
    m_empty->setVisible(open.empty());
    // setWidget() put m_rows inside the scroll area's viewport, so its grandparent is the scroll
    // area itself. Another wrapper around m_rows would break this chain.
    m_rows->parentWidget()->parentWidget()->setVisible(!open.empty());
    for (std::size_t i = 0; i < open.size() && i < std::size_t(kShownReminders); ++i) {
        const ReminderItem& r = open[i];
        const bool overdue = r.isOverdue(now);
        auto* row = new PanelRow;
        row->setObjectName(QStringLiteral("panelRow"));
        row->setCursor(Qt::PointingHandCursor);
        row->setAccessibleName(accessibleRowText(r, now, calendar));
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(0, 0, 0, 0);
        line->setSpacing(8);
        auto* circle = new QToolButton(row);
        circle->setObjectName(QStringLiteral("panelComplete"));
        circle->setAutoRaise(true);
        circle->setIcon(symbolIcon("circle", tintColor(overdue ? Tint::red : Tint::secondary, palette())));
        circle->setToolTip(QStringLiteral("标为已完成"));
        circle->setAccessibleName(QStringLiteral("标为已完成：") + QString::fromStdString(r.title));
        // The id is copied for the handlers, as r refers into a local list that ends with this
        // call.
        const Uuid id = r.id;
        connect(circle, &QToolButton::clicked, this, [this, id] { m_store.toggleComplete(id); });
        auto* texts = new QVBoxLayout;
        texts->setSpacing(1);
        auto* title = new QLabel(QString::fromStdString(r.title), row);
        title->setObjectName(QStringLiteral("panelRowTitle"));
        title->setWordWrap(true);
        // Room for two wrapped lines and 2 spare pixels: a line spacing of 17 gives 36.
        title->setMaximumHeight(QFontMetrics(title->font()).lineSpacing() * 2 + 2);
        texts->addWidget(title);
        // Without a due text the row shows the title alone; an overdue one is red, the others
        // orange.
        if (const auto due = r.formattedDueDate(now, calendar, now)) {
            auto* when = new QLabel(QString::fromStdString(*due), row);
            when->setObjectName(QStringLiteral("panelRowDue"));
            when->setFont(roleFont(font(), 0.8));
            QPalette p = when->palette();
            p.setColor(QPalette::WindowText, tintColor(overdue ? Tint::red : Tint::orange, palette()));
            when->setPalette(p);
            texts->addWidget(when);
        }
        line->addWidget(circle, 0, Qt::AlignTop);
        line->addLayout(texts, 1);
        row->onOpen = [this, id] {
            // Selected before openMain(), so the choice is already handed to the store when the
            // main window is asked for.
            m_store.setSelectedReminderId(id);
            openMain();
        };
        m_rowsLayout->addWidget(row);
    }
    m_rowsLayout->addStretch();
    // The total comes from the store and not from the rows built, which stop at kShownReminders: a
    // count of 12 is shown as 12 beside seven rows.
    m_footer->setText(QStringLiteral("共 %1 条未完成").arg(m_store.count(SmartFilter::all)));
    adjustSize();
}

void MenuBarView::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape) {
        hide();
        return;
    }
    QFrame::keyPressEvent(event);
}

void MenuBarView::popUp(const QRect& anchor)
{
    // The rows help decide the height, and the placement below needs it, so contents and size are
    // settled first.
    refresh();
    adjustSize();
    // screenAt() gives null when the centre lies on no screen; the primary screen then stands in,
    // and a fixed rectangle if there is none.
    QScreen* screen = anchor.isValid() ? QGuiApplication::screenAt(anchor.center()) : nullptr;
    if (!screen) {
        screen = QGuiApplication::primaryScreen();
    }
    const QRect area = screen ? screen->availableGeometry() : QRect(0, 0, 1280, 800);
    QPoint at;
    if (anchor.isValid()) {
        // Below the icon when it sits in a top panel, above it otherwise; inside the screen.
        const bool top = anchor.center().y() < area.center().y();
        at = QPoint(anchor.center().x() - width() / 2, top ? anchor.bottom() + 4 : anchor.top() - height() - 4);
    } else {
        at = QPoint(area.right() - width() - 8, area.top() + 8);
    }
    // Keeps a 4 pixel margin. In a 1920 by 1040 area at the origin, a 330 by 400 panel for an icon
    // centred at x 1811 with its top at 1045 would start at 1646, 641 and is moved to 1585, 635.
    at.setX(std::clamp(at.x(), area.left() + 4, area.right() - width() - 4));
    at.setY(std::clamp(at.y(), area.top() + 4, area.bottom() - height() - 4));
    move(at);
    show();
    raise();
    activateWindow();
    m_quick->setFocus();
}

} // namespace tavrix
