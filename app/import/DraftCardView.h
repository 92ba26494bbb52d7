#pragma once

#include <functional>

#include <QFrame>

#include "core/model/DraftReminder.h"

class QCheckBox;
class QComboBox;
class QDateTimeEdit;
class QGraphicsOpacityEffect;
class QLabel;
class QPushButton;
class QToolButton;

namespace tavrix {

class TitleEdit;

// One extracted draft, edited in place: selected or not, its title, its time (or a button to give
// it one) and its priority. It keeps no state of its own: every edit goes to `changed` with the
// draft as it now is.
class DraftCardView final : public QFrame
{
    Q_OBJECT

  public:
    // `now` gives the instant "+ 设置时间" counts an hour from.
    DraftCardView(DraftReminder draft, std::function<Instant()> now, QWidget* parent = nullptr);

    const DraftReminder& draft() const
    {
        return m_draft;
    }

  signals:
    void changed(const DraftReminder& draft);

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    void show(const DraftReminder& draft);
    void commit();

    DraftReminder m_draft;
    std::function<Instant()> m_now;
    bool m_showing = false;
    QCheckBox* m_selected;
    TitleEdit* m_title;
    QLabel* m_notes;
    QPushButton* m_setTime;
    QLabel* m_clock;
    QDateTimeEdit* m_date;
    QToolButton* m_clearDate;
    QLabel* m_pastDue; // 「时间已过」: added as it is, the reminder would be overdue at once
    QComboBox* m_priority;
    QGraphicsOpacityEffect* m_opacity;
};

} // namespace tavrix
