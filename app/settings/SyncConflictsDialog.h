#pragma once

#include <QDialog>

class QVBoxLayout;

namespace tavrix {

class ReminderStore;

// The versions that lost a sync conflict (sync-conflicts.json, read on the pool), newest first:
// which reminder was kept, when, and what the other side's version said.
class SyncConflictsDialog final : public QDialog
{
    Q_OBJECT

  public:
    SyncConflictsDialog(ReminderStore& store, QWidget* parent = nullptr);

  private:
    QVBoxLayout* m_list;
};

} // namespace tavrix
