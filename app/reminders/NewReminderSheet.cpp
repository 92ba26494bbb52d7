/*
 * Collects the fields of a new reminder in a dialog and adds the result to the store. The
 * constructor builds the form and connects the title and the two checkboxes to updateState(),
 * which decides whether the add button is enabled and which time rows are visible. addReminder()
 * checks the title again, copies the widgets into a ReminderItem, stores it and closes the dialog.
 * Cancelling leaves the store untouched.
 */
#include "app/reminders/NewReminderSheet.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/widgets/DateTimePicker.h"
#include "app/widgets/GroupCard.h"
#include "app/widgets/ProminentButton.h"
#include "app/widgets/SegmentedControl.h"
#include "app/widgets/TimeConversions.h"
#include "core/store/ReminderStore.h"
#include "core/text/Text.h"

namespace tavrix {

// Built once on the first call and shared afterwards. The first entry is the one preselected in
// the sheet, and the chosen text itself is stored as the reminder's category.
const QStringList& NewReminderSheet::categories()
{
    static const QStringList list{
        QStringLiteral("默认"), QStringLiteral("工作"), QStringLiteral("生活"), QStringLiteral("学习")};
    return list;
}

// The store is held by reference and has to outlive the sheet.
NewReminderSheet::NewReminderSheet(ReminderStore& store, QWidget* parent)
    : QDialog(parent)
    , m_store(store)
{
    setObjectName(QStringLiteral("newReminderSheet"));
    setWindowTitle(QStringLiteral("新建提醒事项"));
    setWindowModality(Qt::WindowModal);
    setMinimumWidth(460);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* header = new QHBoxLayout;
    header->setContentsMargins(16, 16, 16, 16);
    auto* headline = new QLabel(QStringLiteral("新建提醒事项"), this);
    headline->setFont(roleFont(font(), 1.1, QFont::DemiBold));
    auto* cancel = new QPushButton(QStringLiteral("取消"), this);
    cancel->setObjectName(QStringLiteral("newCancelButton"));
    // Keeps Return for the add button, since an auto-default button takes it over when it has the
    // focus.
    cancel->setAutoDefault(false);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject); // Escape rejects too
    header->addWidget(headline);
    header->addStretch();
    header->addWidget(cancel);
    column->addLayout(header);
    // Appends to the column at the moment of the call, so the place of each call decides where the
    // line appears.
    const auto divider = [this, column] {
        auto* line = new QFrame(this);
        line->setFrameShape(QFrame::HLine);
        line->setFrameShadow(QFrame::Sunken);
        column->addWidget(line);
    };
    divider();

    auto* form = new QFormLayout;
    m_form = form;
    form->setContentsMargins(20, 16, 20, 16);
    form->setVerticalSpacing(10);
    form->setHorizontalSpacing(12); // the labels apart from their fields, whatever the style says
    form->setLabelAlignment(Qt::AlignRight | Qt::AlignVCenter);
    m_title = new QLineEdit(this);
    m_title->setObjectName(QStringLiteral("newTitle"));
    m_title->setPlaceholderText(QStringLiteral("例如：提交项目周报"));
    form->addRow(QStringLiteral("标题（必填）"), m_title);
    m_notes = new QPlainTextEdit(this);
    m_notes->setObjectName(QStringLiteral("newNotes"));
    m_notes->setPlaceholderText(QStringLiteral("补充说明、会议链接或地点（可选）"));
    // Tab moves on to the next field instead of typing a tab character into the notes.
    m_notes->setTabChangesFocus(true);
    const int line = QFontMetrics(m_notes->font()).lineSpacing();
    m_notes->setFixedHeight(2 * line + 14);
    connect(m_notes, &QPlainTextEdit::textChanged, this, [this, line] {
        // A plain text document reports its height in lines, not pixels. The field grows from two
        // to four lines and scrolls beyond that: with a line of 18 pixels, three lines give 68 and
        // ten lines stay at 86.
        const int lines = std::clamp(int(m_notes->document()->size().height()), 2, 4);
        m_notes->setFixedHeight(lines * line + 14);
    });
    form->addRow(QStringLiteral("备注"), m_notes);
    m_hasDueDate = new QCheckBox(QStringLiteral("设置提醒时间"), this);
    m_hasDueDate->setObjectName(QStringLiteral("newHasDueDate"));
    m_hasDueDate->setChecked(true);
    form->addRow(QString(), m_hasDueDate);
    m_dueDate = new DateTimePicker(this);
    m_dueDate->setObjectName(QStringLiteral("newDueDate"));
    m_dueDate->setCalendarPopup(true);
    // Takes the store's clock, as createdAt does, and suggests one hour later: a sheet opened at
    // 14:20 starts at 15:20.
    m_dueDate->setDateTime(toQDateTime(store.now() + std::chrono::hours(1)));
    form->addRow(QStringLiteral("时间"), m_dueDate);
    m_hasTime = new QCheckBox(QStringLiteral("精确到小时和分钟"), this);
    m_hasTime->setObjectName(QStringLiteral("newHasTime"));
    m_hasTime->setChecked(true);
    form->addRow(QString(), m_hasTime);
    // addReminder() uses the segment's index to look up the priority, so these labels have to keep
    // the order of EnumCases<ReminderPriority>.
    m_priority = new SegmentedControl(
        {QStringLiteral("无"), QStringLiteral("低"), QStringLiteral("中"), QStringLiteral("高")}, this);
    m_priority->setObjectName(QStringLiteral("newPriority"));
    form->addRow(QStringLiteral("优先级"), m_priority);
    m_repeat = new QComboBox(this);
    m_repeat->setObjectName(QStringLiteral("newRepeat"));
    // The entries follow the enum's cases, so the combo box index can be turned back into the rule
    // when the reminder is added.
    for (const RepeatRule r : EnumCases<RepeatRule>::all) {
        m_repeat->addItem(QString::fromUtf8(displayName(r).data()));
    }
    form->addRow(QStringLiteral("重复"), m_repeat);
    m_category = new QComboBox(this);
    m_category->setObjectName(QStringLiteral("newCategory"));
    m_category->addItems(categories());
    form->addRow(QStringLiteral("分类"), m_category);
    column->addLayout(form);
    divider();

    auto* footer = new QHBoxLayout;
    footer->setContentsMargins(14, 14, 14, 14);
    footer->addStretch();
    m_add = new ProminentButton(QStringLiteral("添加提醒"), {}, this);
    m_add->setObjectName(QStringLiteral("newAddButton"));
    m_add->setDefault(true); // Return
    connect(m_add, &QPushButton::clicked, this, &NewReminderSheet::addReminder);
    footer->addWidget(m_add);
    column->addLayout(footer);

    // Connected only now, because updateState() uses the add button and the form rows, which have
    // to exist first. The direct call then sets the initial state, with the button disabled for
    // the empty title.
    connect(m_title, &QLineEdit::textChanged, this, &NewReminderSheet::updateState);
    connect(m_hasDueDate, &QCheckBox::toggled, this, &NewReminderSheet::updateState);
    connect(m_hasTime, &QCheckBox::toggled, this, &NewReminderSheet::updateState);
    updateState();
    m_title->setFocus();
}

// Brings the button, the visible rows and the date format in line with the inputs. Running it
// again without a change is harmless.
void NewReminderSheet::updateState()
{
    // A title of spaces alone counts as empty.
    m_add->setEnabled(!text::trim(m_title->text().toStdString()).empty());
    // The time rows only while a time is set.
    m_form->setRowVisible(m_dueDate, m_hasDueDate->isChecked());
    // Hiding a row keeps its values, so switching the reminder time off and on again brings back
    // the same date and checkbox.
    m_form->setRowVisible(m_hasTime, m_hasDueDate->isChecked());
    // A date-only format resets the picker's time of day to midnight, which would make a reminder
    // for today overdue the moment it is added. Like the editor, the sheet keeps the instant: the
    // day picked with the time it had.
    const QDateTime due = m_dueDate->dateTime();
    m_dueDate->setDisplayFormat(m_hasTime->isChecked() ? QStringLiteral("yyyy年M月d日 HH:mm")
                                                       : QStringLiteral("yyyy年M月d日"));
    m_dueDate->setDateTime(due);
    // Fits the dialog's height to the rows that are visible now.
    adjustSize();
}

// Adds the reminder and closes the sheet, or leaves everything as it is when the title is blank.
void NewReminderSheet::addReminder()
{
    // Only the check below trims, so the reminder keeps the title as typed.
    const std::string title = m_title->text().toStdString();
    if (text::trim(title).empty()) {
        return; // Return with a blank title does nothing, like the disabled button
    }
    ReminderItem item;
    item.id = Uuid::random();
    item.title = title;
    item.notes = m_notes->toPlainText().toStdString();
    // With the box unchecked dueDate stays unset, although the hidden picker still holds a date.
    if (m_hasDueDate->isChecked()) {
        item.dueDate = fromQDateTime(m_dueDate->dateTime());
    }
    // Copied from its checkbox even without a due date, so hasTime alone doesn't say that a date
    // exists.
    item.hasTime = m_hasTime->isChecked();
    // An index of -1, meaning no selection, becomes 0 and so picks the first case. The repeat rule
    // below is handled the same way.
    item.priority = EnumCases<ReminderPriority>::all[std::size_t(std::max(0, m_priority->currentIndex()))];
    item.isCompleted = false;
    item.createdAt = m_store.now();
    item.category = m_category->currentText().toStdString();
    item.source = ReminderSource::manual();
    item.repeatRule = EnumCases<RepeatRule>::all[std::size_t(std::max(0, m_repeat->currentIndex()))];
    m_store.add(item);
    m_store.showToast("已添加提醒：" + title);
    accept();
}

} // namespace tavrix
