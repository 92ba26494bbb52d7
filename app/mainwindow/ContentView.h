#pragma once

#include <memory>
#include <optional>
#include <string>

#include <QPointer>
#include <QWidget>

#include "app/import/SmartImportView.h"
#include "app/settings/SettingsView.h"
#include "core/model/WatchedAIChat.h"

class QDialog;
class QMimeData;
class QSplitter;
class QStackedWidget;

namespace tavrix {

class ApiKeyOnDemand;
class AppNavigationState;
class DropOverlay;
class ReminderDetailView;
class ReminderListPane;
class ReminderStore;
class Sidebar;
class StoreSignals;
class ToastWidget;

// The main window's content: sidebar, reminder list and detail pane side by side, the status
// toast, the drop overlay, and the three sheets the navigation state opens. Drops of images and
// image files anywhere on the window go to the smart import sheet.
class ContentView final : public QWidget
{
    Q_OBJECT

  public:
    ContentView(ReminderStore& store,
                StoreSignals& storeSignals,
                AppNavigationState& navigation,
                ImportServices importServices,
                SettingsServices settingsServices,
                std::shared_ptr<ApiKeyOnDemand> apiKey = nullptr,
                QWidget* parent = nullptr);
    ~ContentView() override;

    // Starts importing the first image or image file of a drop; says whether the drop is taken.
    bool handleDroppedProviders(const QMimeData* mime);
    // Re-reads a linked conversation and adds its new to-dos (in the background).
    void syncWatchedChat(const WatchedAIChat& chat);

    bool isDropTargeted() const
    {
        return m_isDropTargeted;
    }
    const std::optional<std::string>& syncingChatId() const
    {
        return m_syncingChatId;
    }
    QDialog* presentedSheet() const;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    // Store changes are gathered and applied once per turn of the event loop, so a burst of
    // changes (or a keystroke's save) repaints once.
    void scheduleRefresh(bool everything = true);
    void refreshNow();
    void refreshDetail();
    void presentSheets();
    void setDropTargeted(bool targeted);
    void setSyncingChatId(std::optional<std::string> id);
    // Whether `event` is the Ctrl+Z that takes back the removal the toast offers.
    bool undoesRemoval(QObject* watched, QEvent* event) const;

    ReminderStore& m_store;
    StoreSignals& m_signals;
    AppNavigationState& m_navigation;
    ImportServices m_importServices;
    SettingsServices m_settingsServices;
    std::shared_ptr<ApiKeyOnDemand> m_apiKey;
    QSplitter* m_split;
    Sidebar* m_sidebar;
    ReminderListPane* m_listPane;
    QStackedWidget* m_detailPane;
    ReminderDetailView* m_detail;
    ToastWidget* m_toast;
    DropOverlay* m_dropOverlay;
    QPointer<QDialog> m_importSheet;
    QPointer<QDialog> m_newSheet;
    QPointer<QDialog> m_settingsSheet;
    std::optional<std::string> m_syncingChatId;
    bool m_isDropTargeted = false;
    bool m_refreshPending = false;
    bool m_refreshSidebar = false;
    bool m_presentPending = false;
};

} // namespace tavrix
