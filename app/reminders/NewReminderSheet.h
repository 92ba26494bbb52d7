#pragma once

#include <QDialog>

#include "core/time/Instant.h"

class QCheckBox;
class QComboBox;
class QDateTimeEdit;
class QFormLayout;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace tavrix {

class ReminderStore;
class SegmentedControl;

// The form for writing a reminder by hand, window-modal over the main window. Return adds
// (while the title holds more than white space), Escape cancels without storing anything.
class NewReminderSheet final : public QDialog
{
    Q_OBJECT

  public:
    static const QStringList& categories();

    NewReminderSheet(ReminderStore& store, QWidget* parent);

  private:
    void addReminder();
    void updateState();

    ReminderStore& m_store;
    QLineEdit* m_title;
    QPlainTextEdit* m_notes;
    QCheckBox* m_hasDueDate;
    QFormLayout* m_form;
    QDateTimeEdit* m_dueDate;
    QCheckBox* m_hasTime;
    SegmentedControl* m_priority;
    QComboBox* m_repeat;
    QComboBox* m_category;
    QPushButton* m_add;
};

} // namespace tavrix
