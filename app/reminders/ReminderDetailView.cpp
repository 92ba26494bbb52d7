/*
 * Edits one reminder in a scrolling form and writes changes straight to the store. showReminder()
 * builds the controls on first use, then loadFrom() copies the item into the editing state and the
 * widgets. The widgets' handlers call commitChanges(), which assembles a whole item from widgets
 * and state and updates the store if it differs. m_loading marks changes made by the code itself,
 * so that filling a widget does not count as an edit. Store signals come back through
 * onRemindersChanged(), which takes over a due date moved elsewhere and refreshes the completion
 * button.
 */
#include "app/reminders/ReminderDetailView.h"

#include <algorithm>
#include <vector>

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextBlock>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/reminders/ReminderPresentation.h"
#include "app/state/RemovalUndo.h"
#include "app/state/StoreSignals.h"
#include "app/widgets/Capsule.h"
#include "app/widgets/DateTimePicker.h"
#include "app/widgets/FlowLayout.h"
#include "app/widgets/FollowPalette.h"
#include "app/widgets/GroupCard.h"
#include "app/widgets/Icons.h"
#include "app/widgets/SegmentedControl.h"
#include "app/widgets/TimeConversions.h"
#include "app/widgets/WrappingCheckBox.h"
#include "core/store/ReminderStore.h"
#include "core/time/DateFormat.h"

namespace tavrix {

namespace {

// A title field that wraps and grows with its text; Return does not break the line.
class TitleEdit final : public QPlainTextEdit
{
  public:
    using QPlainTextEdit::QPlainTextEdit;

  protected:
    // Both Return and the keypad's Enter are left unhandled, so the event goes on to the parent
    // widget. Pasted or loaded text can still hold line breaks, which is why fitTitleHeight()
    // walks over all blocks.
    void keyPressEvent(QKeyEvent* event) override
    {
        if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
            event->ignore();
            return;
        }
        QPlainTextEdit::keyPressEvent(event);
    }
};

// showState() switches the picker between these two formats with m_hasTime. Only the display
// changes: m_dueDate keeps its time of day while the date alone is shown.
const QString kDateTimeFormat = QStringLiteral("yyyy年M月d日 HH:mm");
const QString kDateFormat = QStringLiteral("yyyy年M月d日");

QLabel* caption(const QString& text, QWidget* parent, qreal factor = 0.88, QFont::Weight weight = QFont::Medium)
{
    auto* label = new QLabel(text, parent);
    label->setFont(roleFont(parent->font(), factor, weight));
    return label;
}

} // namespace

// These texts are also the stored values: commitChanges() writes the chosen one into the item as
// it stands. After renaming one, reminders saved under the old name would no longer match and
// would show as 默认.
const QStringList& ReminderDetailView::categoryOptions()
{
    static const QStringList options{QStringLiteral("默认"),
                                     QStringLiteral("工作"),
                                     QStringLiteral("生活"),
                                     QStringLiteral("学习"),
                                     QStringLiteral("截图提取"),
                                     QStringLiteral("AI 对话"),
                                     QStringLiteral("AI 提取")};
    return options;
}

ReminderDetailView::ReminderDetailView(ReminderStore& store, StoreSignals& storeSignals, QWidget* parent)
    : QScrollArea(parent)
    , m_store(store)
{
    setObjectName(QStringLiteral("detailView"));
    setWidgetResizable(true);
    setFrameShape(QFrame::NoFrame);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // Not a Tab stop of its own: it scrolls to the control that takes the focus.
    setFocusPolicy(Qt::NoFocus);
    // Both signals may arrive before the controls exist. onRemindersChanged() stops while m_id is
    // empty, and showReminder() sets m_id only after ensureBuilt(); updateHasTimeLabel() tests
    // isBuilt() itself.
    connect(&storeSignals, &StoreSignals::remindersChanged, this, &ReminderDetailView::onRemindersChanged);
    connect(&storeSignals, &StoreSignals::settingsChanged, this, &ReminderDetailView::updateHasTimeLabel);
}

// Looks the item up afresh on each call instead of keeping a pointer between events. It is null
// while no reminder is shown, and the callers test for that before they use it.
const ReminderItem* ReminderDetailView::current() const
{
    return m_id ? m_store.reminder(*m_id) : nullptr;
}

void ReminderDetailView::ensureBuilt()
{
    if (!isBuilt()) {
        build();
    }
}

void ReminderDetailView::takeTabPlace(QWidget* content)
{
    // Made later than the window, the controls joined its focus chain at the end; they go back
    // after the last Tab stop before the editor, in the order they were made.
    QWidget* before = previousInFocusChain();
    // Walks backwards past widgets that take no focus and past the editor's own children. The
    // chain is a ring through the window, so reaching the window means that no stop comes before
    // the editor.
    while (before != window() && (before->focusPolicy() == Qt::NoFocus || isAncestorOf(before))) {
        before = before->previousInFocusChain();
    }
    std::vector<QWidget*> stops;
    // Collects the stops before any of them is moved, since setTabOrder() changes the chain this
    // loop follows. The walk ends at the first widget outside the content.
    for (QWidget* w = content->nextInFocusChain(); content->isAncestorOf(w); w = w->nextInFocusChain()) {
        // A focusable widget inside a stop already collected, such as the inner field of a
        // composite control, belongs to that stop. Listing it as well would split the composite in
        // the Tab order.
        const bool insideStop =
            std::any_of(stops.begin(), stops.end(), [w](const QWidget* stop) { return stop->isAncestorOf(w); });
        if (w->focusPolicy() != Qt::NoFocus && !insideStop) {
            stops.push_back(w);
        }
    }
    if (before == window()) {
        return; // nothing takes the focus before the editor: the end of the chain is its place
    }
    // Each stop is linked behind the one placed before it, so stops A, B, C after a widget X end
    // up as X, A, B, C.
    for (QWidget* stop : stops) {
        QWidget::setTabOrder(before, stop);
        before = stop;
    }
}

// Creates the controls from top to bottom, which is also their Tab order, and connects their
// handlers. It fills in no reminder; loadFrom() does that later. Handlers that can also fire
// during loading test m_loading before they commit.
void ReminderDetailView::build()
{
    auto* content = new QWidget(this);
    content->setObjectName(QStringLiteral("detailContent"));
    content->setBackgroundRole(QPalette::Window);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(14);

    // Complete, snooze, delete; in a narrow pane the delete button goes to the next line.
    auto* actions = new FlowLayout(8, 8);
    m_complete = new QPushButton(content);
    m_complete->setObjectName(QStringLiteral("detailCompleteButton"));
    connect(m_complete, &QPushButton::clicked, this, [this] {
        if (m_id) {
            m_store.toggleComplete(*m_id);
        }
    });
    m_snooze = new QToolButton(content);
    m_snooze->setObjectName(QStringLiteral("detailSnoozeButton"));
    m_snooze->setText(QStringLiteral("推迟"));
    m_snooze->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_snooze->setPopupMode(QToolButton::InstantPopup);
    auto* snoozeMenu = new QMenu(m_snooze);
    snoozeMenu->setObjectName(QStringLiteral("detailSnoozeMenu"));
    // The number is the delay in seconds passed to the store, so 86400 is one day. It also ends
    // the action's object name, as in detailSnooze900, so changing a delay renames the action too.
    const std::pair<const char*, int> snoozes[] = {
        {"推迟 15 分钟", 900}, {"推迟 1 小时", 3600}, {"推迟到明天同一时间", 86400}};
    for (const auto& [text, seconds] : snoozes) {
        // The delay is copied into the lambda under a new name because C++17 does not let a lambda
        // capture a structured binding directly. The id is read at the click, so the menu acts on
        // the reminder shown at that moment.
        QAction* a = snoozeMenu->addAction(QString::fromUtf8(text), this, [this, s = seconds] {
            if (m_id) {
                m_store.snooze(*m_id, s);
            }
        });
        a->setObjectName(QStringLiteral("detailSnooze%1").arg(seconds));
    }
    m_snooze->setMenu(snoozeMenu);
    m_delete = new QPushButton(QStringLiteral("删除此提醒"), content);
    m_delete->setObjectName(QStringLiteral("detailDeleteButton"));
    connect(m_delete, &QPushButton::clicked, this, [this] {
        if (m_id) {
            deleteWithUndo(m_store, *m_id);
        }
    });
    actions->addWidget(m_complete);
    actions->addWidget(m_snooze);
    actions->addWidget(m_delete);
    actions->setAlignment(m_delete, Qt::AlignRight);
    column->addLayout(actions);

    // Title.
    m_title = new TitleEdit(content);
    m_title->setObjectName(QStringLiteral("detailTitle"));
    m_title->setPlaceholderText(QStringLiteral("提醒标题"));
    m_title->setFont(roleFont(font(), 1.3, QFont::DemiBold));
    m_title->setFrameShape(QFrame::NoFrame);
    m_title->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_title->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_title->setTabChangesFocus(true);
    m_title->viewport()->setAutoFillBackground(false);
    m_title->setAccessibleName(QStringLiteral("提醒标题"));
    // The height has to follow the text during loading too, so only the commit depends on
    // m_loading.
    connect(m_title, &QPlainTextEdit::textChanged, this, [this] {
        fitTitleHeight();
        if (!m_loading) {
            commitChanges();
        }
    });
    column->addWidget(m_title);

    // Notes.
    column->addWidget(divider(content));
    column->addWidget(caption(QStringLiteral("备注"), content));
    m_notes = new QPlainTextEdit(content);
    m_notes->setObjectName(QStringLiteral("detailNotes"));
    m_notes->setFixedHeight(84); // grows with its text up to 150 (fitNotesHeight)
    m_notes->setTabChangesFocus(true);
    m_notes->setAccessibleName(QStringLiteral("备注"));
    m_notes->document()->setDocumentMargin(6);
    connect(m_notes, &QPlainTextEdit::textChanged, this, [this] {
        fitNotesHeight();
        if (!m_loading) {
            commitChanges();
        }
    });
    column->addWidget(m_notes);

    // Time and alarm.
    auto* timeGroup = new GroupCard(QStringLiteral("时间与闹钟"), "bell", content);
    timeGroup->setObjectName(QStringLiteral("detailTimeGroup"));
    m_hasDueDateSwitch = new QCheckBox(QStringLiteral("设置提醒时间"), timeGroup);
    m_hasDueDateSwitch->setObjectName(QStringLiteral("detailHasDueDate"));
    connect(m_hasDueDateSwitch, &QCheckBox::toggled, this, [this](bool on) {
        if (m_loading) {
            return;
        }
        // Off and on again keeps the date chosen before; a reminder shown without one starts an
        // hour from now.
        if (on && !m_hadDueDate) {
            // Counts from the moment of the click. loadFrom() has already put an hour from then
            // into m_dueDate, but the reminder may have been open for a while: loaded at 10:00 and
            // switched on at 10:40, it gets 11:40, not 11:00.
            m_dueDate = m_store.now() + std::chrono::hours(1);
            m_hadDueDate = true;
        }
        m_hasDueDate = on;
        showState();
        commitChanges();
    });
    timeGroup->body()->addWidget(m_hasDueDateSwitch);
    // Holds everything that makes sense only with a due date, so showState() can show or hide it
    // as one widget.
    m_dueControls = new QWidget(timeGroup);
    auto* due = new QVBoxLayout(m_dueControls);
    due->setContentsMargins(0, 0, 0, 0);
    due->setSpacing(8);
    // Starts without text; updateHasTimeLabel() writes it at the end of build(), with the hour
    // from the settings.
    m_hasTimeSwitch = new WrappingCheckBox(QString(), m_dueControls);
    m_hasTimeSwitch->setObjectName(QStringLiteral("detailHasTime"));
    m_hasTimeSwitch->setFont(roleFont(font(), 0.88));
    connect(m_hasTimeSwitch, &QCheckBox::toggled, this, [this](bool on) {
        if (m_loading) {
            return;
        }
        m_hasTime = on;
        showState();
        commitChanges();
    });
    due->addWidget(m_hasTimeSwitch);
    auto* dateRow = new QHBoxLayout;
    auto* dateLabel = new QLabel(QStringLiteral("日期"), m_dueControls);
    m_datePicker = new DateTimePicker(m_dueControls);
    m_datePicker->setObjectName(QStringLiteral("detailDueDate"));
    m_datePicker->setCalendarPopup(true);
    m_datePicker->setAccessibleName(QStringLiteral("日期"));
    // Measured with a two-digit month and day and a time, the longest form of the two formats, so
    // the picker keeps its width when the time is switched off or the date gets shorter.
    m_datePicker->setMinimumWidth(
        QFontMetrics(m_datePicker->font()).horizontalAdvance(QStringLiteral("2026年12月30日 00:00")) + 48);
    dateLabel->setBuddy(m_datePicker);
    // The user reaches the picker only while m_hasDueDate is set, so just the date itself has to
    // be taken over here.
    connect(m_datePicker, &QDateTimeEdit::dateTimeChanged, this, [this](const QDateTime& t) {
        if (m_loading) {
            return;
        }
        m_dueDate = fromQDateTime(t);
        commitChanges();
    });
    dateRow->addWidget(dateLabel);
    dateRow->addStretch();
    dateRow->addWidget(m_datePicker);
    due->addLayout(dateRow);
    auto* quick = new FlowLayout(6, 6);
    // The last two values are an hour and a number of days from today; hour -1 stands for one hour
    // from now. So 9 and 1 mean 09:00 tomorrow. The choice is made at the click, not when the
    // button is built.
    const std::tuple<const char*, const char*, int, int> quickTimes[] = {
        {"quickInOneHour", "1小时后", -1, 0},
        {"quickTonight", "今晚8点", 20, 0},
        {"quickTomorrowMorning", "明早9点", 9, 1},
        {"quickTomorrowAfternoon", "明天下午3点", 15, 1},
    };
    for (const auto& [name, text, hour, offset] : quickTimes) {
        auto* b = new QPushButton(QString::fromUtf8(text), m_dueControls);
        b->setObjectName(QString::fromLatin1(name));
        b->setFont(roleFont(font(), 0.88));
        connect(b, &QPushButton::clicked, this, [this, h = hour, o = offset] {
            applyQuickTime(h < 0 ? std::optional(m_store.now() + std::chrono::hours(1)) : dateAtToday(h, o));
        });
        quick->addWidget(b);
    }
    due->addLayout(quick);
    timeGroup->body()->addWidget(m_dueControls);
    column->addWidget(timeGroup);

    // Attributes.
    auto* attributes = new GroupCard(QStringLiteral("属性"), "slider.horizontal.3", content);
    const auto row = [&](const QString& label, QWidget* picker, int width) {
        auto* line = new QHBoxLayout;
        auto* l = new QLabel(label, attributes);
        l->setBuddy(picker);
        line->addWidget(l);
        // The picker is `width` wide when the pane has room and gives way in a narrow one.
        line->addStretch(1);
        // The minimum is capped at `width` so that it cannot exceed the maximum. With stretch 1000
        // against 1, the picker takes nearly all the spare room until it reaches `width`; what is
        // left goes to the gap and keeps the picker at the right edge.
        picker->setMaximumWidth(width);
        picker->setMinimumWidth(std::min(width, picker->minimumSizeHint().width()));
        picker->setAccessibleName(label);
        line->addWidget(picker, 1000);
        attributes->body()->addLayout(line);
    };
    // The segments must stay in the order of the ReminderPriority cases: loadFrom() turns the enum
    // value into an index, and commitChanges() uses the index to pick from EnumCases.
    m_priority = new SegmentedControl(
        {QStringLiteral("无"), QStringLiteral("低"), QStringLiteral("中"), QStringLiteral("高")}, attributes);
    m_priority->setObjectName(QStringLiteral("detailPriority"));
    connect(m_priority, &SegmentedControl::currentIndexChanged, this, [this] {
        if (!m_loading) {
            commitChanges();
        }
    });
    row(QStringLiteral("优先级"), m_priority, 210);
    m_repeat = new QComboBox(attributes);
    m_repeat->setObjectName(QStringLiteral("detailRepeat"));
    // Filled before the signal is connected, because adding the first item to an empty combo box
    // selects it and emits currentIndexChanged. The items follow EnumCases, by which
    // commitChanges() maps the index back to a rule.
    for (const RepeatRule r : EnumCases<RepeatRule>::all) {
        m_repeat->addItem(QString::fromUtf8(displayName(r).data()));
    }
    connect(m_repeat, &QComboBox::currentIndexChanged, this, [this] {
        if (!m_loading) {
            commitChanges();
        }
    });
    row(QStringLiteral("重复"), m_repeat, 150);
    m_categoryPicker = new QComboBox(attributes);
    m_categoryPicker->setObjectName(QStringLiteral("detailCategory"));
    m_categoryPicker->addItems(categoryOptions());
    connect(m_categoryPicker, &QComboBox::currentIndexChanged, this, [this] {
        if (!m_loading) {
            // Changes only when the user picks a category; loadFrom() sets m_category itself while
            // m_loading is on.
            m_category = m_categoryPicker->currentText();
            commitChanges();
        }
    });
    row(QStringLiteral("分类"), m_categoryPicker, 150);
    column->addWidget(attributes);

    // Where it came from.
    auto* source = new GroupCard(QStringLiteral("来源信息"), "info.circle", content);
    auto* sourceRow = new QHBoxLayout;
    sourceRow->setSpacing(10);
    m_sourceIcon = new QLabel(source);
    m_sourceIcon->setFixedSize(22, 22);
    auto* lines = new QVBoxLayout;
    lines->setSpacing(2);
    m_sourceText = new QLabel(source);
    m_sourceText->setObjectName(QStringLiteral("detailSourceText"));
    m_sourceText->setFont(roleFont(font(), 0.95, QFont::Medium));
    m_sourceText->setWordWrap(true);
    m_createdText = new QLabel(source);
    m_createdText->setObjectName(QStringLiteral("detailCreatedText"));
    m_createdText->setFont(roleFont(font(), 0.8));
    followTint(m_createdText, QPalette::WindowText, Tint::secondary);
    lines->addWidget(m_sourceText);
    lines->addWidget(m_createdText);
    sourceRow->addWidget(m_sourceIcon, 0, Qt::AlignTop);
    sourceRow->addLayout(lines, 1);
    source->body()->addLayout(sourceRow);
    column->addWidget(source);
    column->addStretch();

    // From here on isBuilt() is true, so the controls that resizeEvent() and updateHasTimeLabel()
    // use must exist by now. The label call below has to come after this line, or it would return
    // without writing the text.
    setWidget(content);
    takeTabPlace(content);
    updateHasTimeLabel();
    // Icons and tints from the palette, again after a switch between light and dark.
    followPalette(this, [this] {
        const QPalette& p = palette();
        m_snooze->setIcon(symbolIcon("clock.arrow.circlepath", tintColor(Tint::primary, p)));
        m_delete->setIcon(symbolIcon("trash", tintColor(Tint::red, p)));
        QPalette red = m_delete->palette();
        red.setColor(QPalette::ButtonText, tintColor(Tint::red, p));
        m_delete->setPalette(red);
        // A new palette changes the tint but not the completed state. Without the reset,
        // showCompletion() would see the same state as before and keep the old colours.
        m_shownCompleted.reset();
        if (const ReminderItem* item = current()) {
            showCompletion(*item);
            showSource(*item);
        }
    });
}

// A new width changes where lines wrap, so both text fields are measured again. The base class
// goes first because it fits the content to the new viewport.
void ReminderDetailView::resizeEvent(QResizeEvent* event)
{
    QScrollArea::resizeEvent(event);
    if (!isBuilt()) {
        return;
    }
    fitTitleHeight();
    fitNotesHeight();
}

// Estimates the wrapped lines from the pixel width of each block instead of asking the text
// layout. Breaks at word boundaries can need more lines than this counts; the field then scrolls.
void ReminderDetailView::fitNotesHeight()
{
    // From 84 to 150 high as the notes grow, so a short note leaves the rest of the editor in view.
    const QFontMetrics metrics(m_notes->font());
    const int margin = int(m_notes->document()->documentMargin());
    const int width = std::max(50, m_notes->viewport()->width() - 2 * margin);
    int lines = 0;
    for (QTextBlock b = m_notes->document()->begin(); b.isValid(); b = b.next()) {
        // Divides rounding up: in a width of 300, a block of 650 pixels gives (650 + 299) / 300 =
        // 3 lines. An empty block gives 0 and is raised to 1, since a blank line takes up height
        // too.
        lines += std::max(1, (metrics.horizontalAdvance(b.text()) + width - 1) / width);
    }
    const int text = lines * metrics.lineSpacing() + 2 * margin + 2 * m_notes->frameWidth() + 4;
    m_notes->setFixedHeight(std::clamp(text, 84, 150));
}

// Uses the same estimate as fitNotesHeight(), but takes the width from the pane's viewport instead
// of the field's own: a viewport of 400 leaves 350 for the text. The lower bound of 50 keeps the
// divisor positive in a very narrow pane.
void ReminderDetailView::fitTitleHeight()
{
    const QFontMetrics metrics(m_title->font());
    int lines = 0;
    // The field spans the pane less its 20 px margins.
    const int width = std::max(50, viewport()->width() - 40 - 10);
    for (QTextBlock b = m_title->document()->begin(); b.isValid(); b = b.next()) {
        lines += std::max(1, (metrics.horizontalAdvance(b.text()) + width - 1) / width);
    }
    // Beyond six lines the field stops growing, so a very long title cannot push the rest of the
    // form far down. Its scroll bars are off, and it then scrolls with the cursor.
    lines = std::clamp(lines, 1, 6);
    m_title->setFixedHeight(lines * metrics.lineSpacing() + 2 * int(m_title->document()->documentMargin()) + 4);
}

// Runs at the end of build() and again when the settings change, because the text quotes the
// default hour: with 9 it reads 9:00.
void ReminderDetailView::updateHasTimeLabel()
{
    if (!isBuilt()) {
        return; // build() writes it
    }
    m_hasTimeSwitch->setText(
        QStringLiteral("精确到具体时间（关闭则默认每天 %1:00 提醒）").arg(m_store.settings().defaultReminderHour));
}

// Nothing has to be saved before switching, as edits reach the store when they are made. Showing
// the same id again returns early and leaves the fields and the cursor alone.
void ReminderDetailView::showReminder(const Uuid& id)
{
    ensureBuilt();
    if (m_id == id) {
        return;
    }
    m_id = id;
    m_shownCompleted.reset();
    if (const ReminderItem* item = current()) {
        loadFrom(*item);
    }
}

void ReminderDetailView::loadFrom(const ReminderItem& item)
{
    // Must be set before the first widget is filled. Otherwise the title's textChanged would
    // commit at once and write the previous reminder's notes, priority and dates into the new one,
    // since m_id already names it.
    m_loading = true;
    m_title->setPlainText(QString::fromStdString(item.title));
    m_notes->setPlainText(QString::fromStdString(item.notes));
    m_hasDueDate = item.dueDate.has_value();
    m_hadDueDate = m_hasDueDate;
    // Without a due date this is only a value for the hidden picker; m_hasDueDate stays false, so
    // commitChanges() does not store it.
    m_dueDate = item.dueDate.value_or(m_store.now() + std::chrono::hours(1));
    m_hasTime = item.hasTime;
    m_priority->setCurrentIndex(int(item.priority));
    m_repeat->setCurrentIndex(int(item.repeatRule));
    const QString category = QString::fromStdString(item.category);
    // Another category shows as 默认; the reminder keeps its own until the next edit writes 默认.
    m_category = categoryOptions().contains(category) ? category : QStringLiteral("默认");
    m_categoryPicker->setCurrentText(m_category);
    showState();
    showCompletion(item);
    showSource(item);
    m_loading = false;
    fitTitleHeight();
}

void ReminderDetailView::showState()
{
    // loadFrom() calls this with m_loading already on. Restoring the old value instead of clearing
    // the flag keeps the rest of the loading from being taken for edits.
    const bool wasLoading = m_loading;
    m_loading = true;
    m_hasDueDateSwitch->setChecked(m_hasDueDate);
    m_dueControls->setVisible(m_hasDueDate);
    m_hasTimeSwitch->setChecked(m_hasTime);
    m_datePicker->setDisplayFormat(m_hasTime ? kDateTimeFormat : kDateFormat);
    m_datePicker->setDateTime(toQDateTime(m_dueDate));
    m_loading = wasLoading;
}

void ReminderDetailView::showCompletion(const ReminderItem& item)
{
    // Restyling the button is not free: only when the state it shows changes.
    if (m_shownCompleted == item.isCompleted) {
        return;
    }
    m_shownCompleted = item.isCompleted;
    const Tint tint = item.isCompleted ? Tint::green : Tint::accent;
    m_complete->setText(item.isCompleted ? QStringLiteral("已完成") : QStringLiteral("标为完成"));
    m_complete->setIcon(symbolIcon(item.isCompleted ? "checkmark.circle.fill" : "circle", tintColor(tint, palette())));
    QPalette p = palette();
    p.setColor(QPalette::ButtonText, tintColor(tint, palette()));
    m_complete->setPalette(p);
}

// A reminder written by hand gets the muted secondary tint, one from another source purple. The
// pixmap is made for the screen's pixel ratio so that it stays sharp on a high-density display.
void ReminderDetailView::showSource(const ReminderItem& item)
{
    const bool manual = item.source.kind == ReminderSourceKind::manual;
    m_sourceIcon->setPixmap(symbolPixmap(item.source.iconName(),
                                         20,
                                         tintColor(manual ? Tint::secondary : Tint::purple, palette()),
                                         devicePixelRatioF()));
    m_sourceText->setText(QString::fromStdString(item.source.badgeText()));
    m_createdText->setText(QStringLiteral("创建于 ") +
                           QString::fromStdString(formatZhCN(item.createdAt, "y年M月d日 HH:mm", m_store.calendar())));
}

void ReminderDetailView::commitChanges()
{
    const ReminderItem* shown = current();
    if (!shown) {
        return;
    }
    // Starts from a copy of the stored item, so what the form does not edit, such as completion,
    // source and creation time, keeps its stored value.
    ReminderItem edited = *shown;
    edited.title = m_title->toPlainText().toStdString();
    edited.notes = m_notes->toPlainText().toStdString();
    edited.dueDate = m_hasDueDate ? std::optional(m_dueDate) : std::nullopt;
    edited.hasTime = m_hasTime;
    // A control without a selection reports -1, which becomes 0 and picks the first case instead
    // of indexing outside the array.
    edited.priority = EnumCases<ReminderPriority>::all[std::size_t(std::max(0, m_priority->currentIndex()))];
    edited.repeatRule = EnumCases<RepeatRule>::all[std::size_t(std::max(0, m_repeat->currentIndex()))];
    edited.category = m_category.toStdString();
    // A signal does not always mean a real change, for instance when a text ends up as it was.
    // Such a call does not reach the store.
    if (!(edited == *shown)) {
        m_store.update(edited);
    }
}

// Adds the days first and takes the calendar date afterwards, so month and year ends come out
// right: on 31 December at 22:00, hour 9 with offset 1 gives 1 January, 09:00. The result is empty
// if the calendar yields no instant, and applyQuickTime() then changes nothing.
std::optional<Instant> ReminderDetailView::dateAtToday(int hour, int dayOffset) const
{
    const Calendar calendar = m_store.calendar();
    const DateComponents day = calendar.components(calendar.addDays(m_store.now(), dayOffset));
    return calendar.makeDate(day.year, day.month, day.day, hour, 0);
}

void ReminderDetailView::applyQuickTime(std::optional<Instant> instant)
{
    if (!instant) {
        return;
    }
    // A quick time is a full date and time, so it switches on both the due date and the exact
    // time. The state is set as a whole before showState() and a single commit, so no half-changed
    // item is stored.
    m_hasDueDate = true;
    m_hadDueDate = true;
    m_hasTime = true;
    m_dueDate = *instant;
    showState();
    commitChanges();
}

// The text fields are not reloaded here: setPlainText() would move the cursor to the start and
// drop the undo history while the user is typing.
void ReminderDetailView::onRemindersChanged()
{
    const ReminderItem* item = current();
    if (!item) {
        return;
    }
    // A due date changed elsewhere (a snooze from a notification or the list) shows here.
    if (item->dueDate) {
        // Subtracts the earlier from the later instant, so the difference is never negative. A
        // date moved by 900 seconds is taken over; one that differs by a second or less, such as
        // the editor's own value coming back, leaves the picker alone.
        const auto difference = *item->dueDate > m_dueDate ? *item->dueDate - m_dueDate : m_dueDate - *item->dueDate;
        if (difference > std::chrono::seconds(1)) {
            m_dueDate = *item->dueDate;
            m_hasDueDate = true;
            m_hadDueDate = true;
            showState();
        }
    }
    showCompletion(*item);
}

} // namespace tavrix
