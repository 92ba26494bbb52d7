#pragma once

#include <QIcon>
#include <QObject>
#include <QSystemTrayIcon>

namespace tavrix {

class ReminderStore;
class StoreSignals;

// The icon in the desktop's tray: a check circle while nothing is due today, else a bell with
// today's count drawn on it; the tooltip names the count. A click opens the panel; the menu has
// 显示主窗口 and 退出.
class TrayIcon final : public QObject
{
    Q_OBJECT

  public:
    TrayIcon(ReminderStore& store, StoreSignals& storeSignals, QObject* parent = nullptr);

    // The icon and tooltip for a count of N reminders today (N = count of the 今天 list).
    static QIcon iconFor(int count, const QPalette& palette);
    static QString tooltipFor(int count);

    int shownCount() const
    {
        return m_count;
    }
    QSystemTrayIcon& tray()
    {
        return m_tray;
    }
    void show();

  signals:
    void showMainWindowRequested();
    // A click on the icon: the panel.
    void panelRequested();
    void quitRequested();

  private:
    void refresh();

    ReminderStore& m_store;
    QSystemTrayIcon m_tray;
    int m_count = -1;
    bool m_pending = false;
};

} // namespace tavrix
