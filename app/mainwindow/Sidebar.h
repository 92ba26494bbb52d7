#pragma once

#include <optional>
#include <string>

#include <QListWidget>
#include <QWidget>

#include "core/model/WatchedAIChat.h"

class QLabel;
class QToolButton;
class QVBoxLayout;

namespace tavrix {

class AppNavigationState;
class ReminderStore;
class Spinner;
class SyncController;

// The sidebar: the smart lists with their counts, the three import entry points, the linked AI
// conversations with their sync buttons, and the footer: the engine, the CalDAV sync's state and
// the settings button.
class Sidebar final : public QWidget
{
    Q_OBJECT

  public:
    Sidebar(ReminderStore& store, AppNavigationState& navigation, QWidget* parent = nullptr);

    // Everything from the store: counts, selection, linked chats, engine.
    void refresh();
    // The linked conversation whose sync is running shows a spinner instead of its button.
    void setSyncingChatId(std::optional<std::string> id);
    // The footer shows the CalDAV sync's state (idle, syncing, failed) while it is set up.
    void setSync(SyncController* sync);

  signals:
    void syncRequested(const WatchedAIChat& chat);

  private:
    void rebuildChats();
    void refreshEngine();
    void refreshSync();

    ReminderStore& m_store;
    QListWidget* m_lists;
    QWidget* m_chatsSection;
    QVBoxLayout* m_chatsLayout;
    QLabel* m_engineDot;
    QLabel* m_engineLabel;
    QToolButton* m_syncState;
    Spinner* m_syncSpinner;
    SyncController* m_sync = nullptr;
    std::optional<std::string> m_syncingChatId;
    std::vector<WatchedAIChat> m_shownChats;
    bool m_selecting = false;
};

} // namespace tavrix
