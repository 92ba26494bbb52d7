/*
 * Builds one editable card for a draft and keeps its widgets in step with m_draft. A user edit
 * reaches a lambda connected in the constructor, which writes the new value into m_draft and calls
 * commit(); that refreshes the widgets through show() and then emits changed with the whole draft.
 * show() raises m_showing while it sets the widgets, so the signals its setters fire do not come
 * back as edits. The title field fits its height to its wrapped text, and paintEvent() draws the
 * frame from the selection state in m_draft.
 */
#include "app/import/DraftCardView.h"

#include <algorithm>

#include <QAbstractTextDocumentLayout>
#include <QCheckBox>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMimeData>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextLayout>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/widgets/Capsule.h"
#include "app/widgets/DateTimePicker.h"
#include "app/widgets/FollowPalette.h"
#include "app/widgets/GroupCard.h"
#include "app/widgets/Icons.h"
#include "app/widgets/TimeConversions.h"

namespace tavrix {

// A draft's title: plain text that wraps and grows with its content up to three lines (then
// scrolls), so a long title shows its start. A title is one line of text: Return inserts no line
// break and pasted line breaks become spaces.
class TitleEdit final : public QPlainTextEdit
{
  public:
    explicit TitleEdit(QWidget* parent)
        : QPlainTextEdit(parent)
    {
        setFrameShape(QFrame::NoFrame);
        // Tab moves on to the next field instead of typing a tab character into the title.
        setTabChangesFocus(true);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setLineWrapMode(QPlainTextEdit::WidgetWidth);
        // The fixed vertical policy makes a layout keep to the height that fitHeight() works out.
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        document()->setDocumentMargin(2);
        connect(this, &QPlainTextEdit::blockCountChanged, this, &TitleEdit::fitHeight);
        connect(document()->documentLayout(),
                &QAbstractTextDocumentLayout::documentSizeChanged,
                this,
                &TitleEdit::fitHeight);
        fitHeight();
    }

    QString text() const
    {
        return toPlainText();
    }
    // Replaces the text and shows its start.
    void setText(const QString& text)
    {
        // setPlainText() also drops the undo history, so callers should come here only when the
        // text really differs.
        setPlainText(text);
        moveCursor(QTextCursor::Start);
        verticalScrollBar()->setValue(0);
        fitHeight();
    }
    QSize sizeHint() const override
    {
        // The height is the one fitHeight() last set, not the base class's general hint, which
        // knows nothing of the title's line count.
        return {QPlainTextEdit::sizeHint().width(), height()};
    }

  protected:
    void keyPressEvent(QKeyEvent* event) override
    {
        if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
            // Accepting the event keeps Return from travelling on to a parent, such as a dialog
            // with a default button.
            event->accept(); // a title has no second paragraph
            return;
        }
        QPlainTextEdit::keyPressEvent(event);
    }
    void insertFromMimeData(const QMimeData* source) override
    {
        QString text = source->text();
        // The pair goes first so that it becomes one space: "a\r\nb" gives "a b", where replacing
        // the single characters first would give two spaces.
        text.replace(QLatin1String("\r\n"), QLatin1String(" "));
        text.replace(QLatin1Char('\n'), QLatin1Char(' '));
        text.replace(QLatin1Char('\r'), QLatin1Char(' '));
        insertPlainText(text);
    }
    void resizeEvent(QResizeEvent* event) override
    {
        QPlainTextEdit::resizeEvent(event);
        fitHeight();
    }

  private:
    // Counts the wrapped lines of the document and fixes the widget's height to show one to three
    // of them. Changing the height or the scroll bar can cause a resize, which calls this again;
    // the comparison before setFixedHeight() ends that loop once the height has settled.
    void fitHeight()
    {
        const int lineHeight = fontMetrics().lineSpacing();
        // A plain text document measures its size in lines.
        int lines = 0;
        // A block with no layout, or one not laid out yet, still counts as one line, so an empty
        // title keeps the height of a line.
        for (QTextBlock b = document()->begin(); b.isValid(); b = b.next()) {
            lines += std::max(1, b.layout() ? b.layout()->lineCount() : 1);
        }
        const int shown = std::clamp(lines, 1, kMaxLines);
        // Within its lines the whole title shows: no scroll bar beside it.
        setVerticalScrollBarPolicy(lines > kMaxLines ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
        // The document margin counts above and below the text. With a line spacing of 20 and no
        // contents margins, two lines need 2 * 20 + 2 * 2 = 44.
        const int margins =
            int(2 * document()->documentMargin()) + contentsMargins().top() + contentsMargins().bottom();
        const int h = shown * lineHeight + margins;
        if (height() != h || minimumHeight() != h) {
            setFixedHeight(h);
            updateGeometry();
        }
    }

    static constexpr int kMaxLines = 3;
};

// `now` must be callable: show() asks it for the time whenever the draft has a due date, and so
// does the set-time button.
DraftCardView::DraftCardView(DraftReminder draft, std::function<Instant()> now, QWidget* parent)
    : QFrame(parent)
    , m_draft(std::move(draft))
    , m_now(std::move(now))
    , m_opacity(new QGraphicsOpacityEffect(this))
{
    setObjectName(QStringLiteral("draftCard"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(10, 10, 10, 10);
    row->setSpacing(8);
    m_selected = new QCheckBox(this);
    m_selected->setObjectName(QStringLiteral("draftSelected"));
    m_selected->setAccessibleName(QStringLiteral("选中"));
    row->addWidget(m_selected, 0, Qt::AlignTop);
    auto* column = new QVBoxLayout;
    column->setSpacing(4);
    m_title = new TitleEdit(this);
    m_title->setObjectName(QStringLiteral("draftTitle"));
    m_title->setPlaceholderText(QStringLiteral("提醒事项标题"));
    m_title->setAccessibleName(QStringLiteral("标题"));
    m_title->setFont(roleFont(font(), 0.95, QFont::Medium));
    {
        // A transparent base lets the fill drawn by paintEvent() show through behind the title.
        QPalette p = m_title->palette();
        p.setColor(QPalette::Base, Qt::transparent);
        m_title->setPalette(p);
    }
    column->addWidget(m_title);
    m_notes = new QLabel(this);
    m_notes->setObjectName(QStringLiteral("draftNotes"));
    m_notes->setWordWrap(true);
    m_notes->setFont(roleFont(font(), 0.8));
    followTint(m_notes, QPalette::WindowText, Tint::secondary);
    // Room for two lines of notes and 2 pixels more; longer notes are cut off there.
    m_notes->setMaximumHeight(QFontMetrics(m_notes->font()).lineSpacing() * 2 + 2);
    column->addWidget(m_notes);
    auto* line = new QHBoxLayout;
    line->setSpacing(4);
    m_setTime = new QPushButton(QStringLiteral("+ 设置时间"), this);
    m_setTime->setObjectName(QStringLiteral("draftSetTime"));
    m_setTime->setFont(roleFont(font(), 0.85));
    m_clock = new QLabel(this);
    followSymbolPixmap(m_clock, "clock", 12, Tint::secondary);
    m_date = new DateTimePicker(this);
    m_date->setObjectName(QStringLiteral("draftDueDate"));
    m_date->setCalendarPopup(true);
    m_date->setFont(roleFont(font(), 0.85));
    m_date->setAccessibleName(QStringLiteral("时间"));
    m_clearDate = new QToolButton(this);
    m_clearDate->setObjectName(QStringLiteral("draftClearDate"));
    followSymbolIcon(m_clearDate, "xmark.circle.fill", Tint::secondary);
    m_clearDate->setAutoRaise(true);
    m_clearDate->setToolTip(QStringLiteral("清除时间"));
    m_clearDate->setAccessibleName(m_clearDate->toolTip());
    m_pastDue = tintedLabel(QStringLiteral("时间已过"), this, Tint::red, 0.8, QFont::Medium);
    m_pastDue->setObjectName(QStringLiteral("draftPastDue"));
    m_pastDue->setToolTip(QStringLiteral("这个时间已经过去，加入后会立即显示为已逾期；请先调整时间"));
    m_priority = new QComboBox(this);
    m_priority->setObjectName(QStringLiteral("draftPriority"));
    // The order of the items is part of the logic: the handler below uses the row as an index into
    // EnumCases<ReminderPriority>::all, and show() selects the row by the enum's integer value.
    // All three must agree.
    m_priority->addItems({QStringLiteral("普通"),
                          QStringLiteral("优先级:低"),
                          QStringLiteral("优先级:中"),
                          QStringLiteral("优先级:高")});
    m_priority->setFont(roleFont(font(), 0.85));
    m_priority->setMinimumWidth(92);
    m_priority->setAccessibleName(QStringLiteral("优先级"));
    line->addWidget(m_setTime);
    line->addWidget(m_clock);
    line->addWidget(m_date);
    line->addWidget(m_clearDate);
    line->addWidget(m_pastDue);
    line->addStretch();
    line->addWidget(m_priority);
    column->addLayout(line);
    row->addLayout(column, 1);
    setGraphicsEffect(m_opacity);

    connect(m_selected, &QCheckBox::toggled, this, [this](bool on) {
        if (!m_showing) {
            m_draft.isSelected = on;
            commit();
        }
    });
    connect(m_title, &QPlainTextEdit::textChanged, this, [this] {
        if (!m_showing) {
            m_draft.title = m_title->text().toStdString();
            commit();
        }
    });
    // No m_showing check is needed, because clicked does not come from the setters that show()
    // calls. Pressed at 14:20, the button gives a due time of 15:20.
    connect(m_setTime, &QPushButton::clicked, this, [this] {
        m_draft.dueDate = m_now() + std::chrono::hours(1);
        m_draft.hasTime = true;
        commit();
    });
    // Editing a draft that had only a day sets hasTime, so the refresh in commit() switches the
    // field to the format with hours and minutes.
    connect(m_date, &QDateTimeEdit::dateTimeChanged, this, [this](const QDateTime& t) {
        if (!m_showing) {
            // Any pick gives the draft a time of day.
            m_draft.dueDate = fromQDateTime(t);
            m_draft.hasTime = true;
            commit();
        }
    });
    // hasTime keeps its old value here; show() reads it only when there is a due date, and both
    // ways of setting a date in this class set it again.
    connect(m_clearDate, &QToolButton::clicked, this, [this] {
        m_draft.dueDate.reset();
        commit();
    });
    // The index is -1 when the box has no current item, which must not reach the array lookup.
    connect(m_priority, &QComboBox::currentIndexChanged, this, [this](int i) {
        if (!m_showing && i >= 0) {
            m_draft.priority = EnumCases<ReminderPriority>::all[std::size_t(i)];
            commit();
        }
    });
    // The first fill runs with the connections already made; m_showing keeps it from emitting
    // changed.
    show(m_draft);
}

// Call after m_draft has been altered. The parts derived from it, such as the overdue label, the
// opacity and the spoken name, are brought up to date before listeners hear of the change.
void DraftCardView::commit()
{
    show(m_draft);
    emit changed(m_draft);
}

void DraftCardView::show(const DraftReminder& d)
{
    m_showing = true;
    m_selected->setChecked(d.isSelected);
    const QString title = QString::fromStdString(d.title);
    // Typing comes back here through commit(). Setting an equal text again would send the cursor
    // to the start after each key, so the field is left alone unless it differs.
    if (m_title->text() != title) {
        m_title->setText(title);
    }
    m_notes->setText(QString::fromStdString(d.notes));
    m_notes->setVisible(!d.notes.empty());
    const bool dated = d.dueDate.has_value();
    m_setTime->setVisible(!dated);
    m_clock->setVisible(dated);
    m_date->setVisible(dated);
    m_clearDate->setVisible(dated);
    if (dated) {
        // The format also decides what m_date->text() returns for the spoken name below, so both
        // calls must come before it.
        m_date->setDisplayFormat(d.hasTime ? QStringLiteral("M月d日 HH:mm") : QStringLiteral("yyyy年M月d日"));
        m_date->setDateTime(toQDateTime(*d.dueDate));
    }
    // Past: before now with a time of day, or on a day before today without one.
    const bool past =
        dated && (d.hasTime ? *d.dueDate < m_now() : toQDateTime(*d.dueDate).date() < toQDateTime(m_now()).date());
    // At 15:00, a draft due at 14:59 today with a time is past, while one due today without a time
    // is not past until the date changes.
    m_pastDue->setVisible(past);
    m_priority->setCurrentIndex(int(d.priority));
    // The effect sits on the card itself, so it dims the child widgets together with the
    // background.
    m_opacity->setOpacity(d.isSelected ? 1.0 : 0.6);
    // Read like a reminder row: 「开评审会，12月22日 15:00，高优先级」.
    QStringList spoken{title.isEmpty() ? QStringLiteral("无标题") : title};
    if (dated) {
        spoken << m_date->text();
    }
    if (past) {
        spoken << m_pastDue->text();
    }
    if (d.priority != ReminderPriority::none) {
        spoken << QString::fromUtf8(displayName(d.priority).data()) + QStringLiteral("优先级");
    }
    const QString card = spoken.join(QStringLiteral("，"));
    setAccessibleName(card);
    // The check box repeats the whole card text, so a screen reader that lands on it says which
    // draft it selects.
    m_selected->setAccessibleName(QStringLiteral("选中：") + card);
    // Lowered only after the last setter. A return added above without lowering it would make the
    // card ignore later edits of the title, date, priority and selection.
    m_showing = false;
    // The fill and border depend on isSelected, and setting the child widgets does not by itself
    // ensure that the card's own background is repainted.
    update();
}

void DraftCardView::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor fill = palette().color(QPalette::Button);
    p.setBrush(m_draft.isSelected ? fill : withOpacity(fill, 0.4));
    p.setPen(QPen(m_draft.isSelected ? withOpacity(palette().color(QPalette::Highlight), 0.35)
                                     : withOpacity(palette().color(QPalette::WindowText), 0.08),
                  1));
    // A pen 1 wide is centred on its path, so the half-pixel inset puts the straight edges on
    // whole pixels and inside the widget.
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
}

} // namespace tavrix
