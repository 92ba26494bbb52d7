#pragma once

#include <optional>

#include <QScrollArea>

#include "core/model/ReminderItem.h"

class QCheckBox;
class QComboBox;
class QDateTimeEdit;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QToolButton;

namespace tavrix {

class ReminderStore;
class SegmentedControl;
class StoreSignals;

// The editor of the detail pane. Every change is written to the store at once (there is no save
// button); the due date follows changes made elsewhere (a snooze from a notification or the list).
class ReminderDetailView final : public QScrollArea
{
    Q_OBJECT

  public:
    static const QStringList& categoryOptions();

    ReminderDetailView(ReminderStore& store, StoreSignals& storeSignals, QWidget* parent = nullptr);

    // Shows the reminder with `id`, loading its fields when it is another one than shown.
    void showReminder(const Uuid& id);
    // The editor's controls, made when a reminder is first shown (the window's first frame does
    // without them); at once when something needs them before.
    void ensureBuilt();
    bool isBuilt() const
    {
        return widget() != nullptr;
    }
    const std::optional<Uuid>& reminderId() const
    {
        return m_id;
    }

    // The editing state.
    bool hasDueDate() const
    {
        return m_hasDueDate;
    }
    Instant dueDate() const
    {
        return m_dueDate;
    }
    QString category() const
    {
        return m_category;
    }

  protected:
    void resizeEvent(QResizeEvent* event) override;

  private:
    const ReminderItem* current() const;
    void build();
    // Puts the controls made by build() where the editor stands in the window's Tab order.
    void takeTabPlace(QWidget* content);
    void loadFrom(const ReminderItem& item);
    void commitChanges();
    // Today plus `dayOffset` days at `hour`:00 in the user's calendar.
    std::optional<Instant> dateAtToday(int hour, int dayOffset) const;
    void applyQuickTime(std::optional<Instant> instant);
    void onRemindersChanged();
    void showState(); // widgets from the editing state, without committing
    void showCompletion(const ReminderItem& item);
    void showSource(const ReminderItem& item);
    void updateHasTimeLabel();
    void fitTitleHeight();
    void fitNotesHeight();

    ReminderStore& m_store;
    std::optional<Uuid> m_id;
    bool m_hasDueDate = false;
    bool m_hadDueDate = false; // a date was shown or chosen since the reminder was loaded
    Instant m_dueDate{};
    bool m_hasTime = false;
    QString m_category;
    bool m_loading = false;
    std::optional<bool> m_shownCompleted;

    QPushButton* m_complete = nullptr;
    QToolButton* m_snooze = nullptr;
    QPushButton* m_delete = nullptr;
    QPlainTextEdit* m_title = nullptr;
    QPlainTextEdit* m_notes = nullptr;
    QCheckBox* m_hasDueDateSwitch = nullptr;
    QWidget* m_dueControls = nullptr;
    QCheckBox* m_hasTimeSwitch = nullptr;
    QDateTimeEdit* m_datePicker = nullptr;
    SegmentedControl* m_priority = nullptr;
    QComboBox* m_repeat = nullptr;
    QComboBox* m_categoryPicker = nullptr;
    QLabel* m_sourceIcon = nullptr;
    QLabel* m_sourceText = nullptr;
    QLabel* m_createdText = nullptr;
};

} // namespace tavrix
