#pragma once

#include <optional>

#include <QObject>
#include <QString>

#include "app/state/ImportImage.h"

namespace tavrix {

// The tabs of the smart import sheet, in their order.
enum class SmartImportTab
{
    screenshot,
    chatText,
    aiChatName,
};

QString rawValue(SmartImportTab tab); // also the tab's title
const char* iconName(SmartImportTab tab);

// How any window, panel or menu command asks the main window to open one of its sheets, with
// material for the smart import sheet attached. Every assignment notifies (changed()); the main
// window presents and dismisses the sheets by the flags. GUI thread only.
class AppNavigationState final : public QObject
{
    Q_OBJECT

  public:
    using QObject::QObject;

    bool showSmartImportSheet() const
    {
        return m_showSmartImportSheet;
    }
    void setShowSmartImportSheet(bool show);
    SmartImportTab smartImportTab() const
    {
        return m_smartImportTab;
    }
    void setSmartImportTab(SmartImportTab tab);
    const std::optional<ImportImage>& pendingImportImage() const
    {
        return m_pendingImportImage;
    }
    void setPendingImportImage(std::optional<ImportImage> image);
    const std::optional<QString>& pendingImportText() const
    {
        return m_pendingImportText;
    }
    void setPendingImportText(std::optional<QString> text);
    bool pendingAutoScreenCapture() const
    {
        return m_pendingAutoScreenCapture;
    }
    void setPendingAutoScreenCapture(bool capture);
    bool showNewReminderSheet() const
    {
        return m_showNewReminderSheet;
    }
    void setShowNewReminderSheet(bool show);
    bool showSettingsSheet() const
    {
        return m_showSettingsSheet;
    }
    void setShowSettingsSheet(bool show);

    // The tab and the material are set before the flag that opens the sheet, so the sheet sees
    // them when it appears.
    void importScreenshot(ImportImage image);
    // The clipboard's image, else its text; the sheet opens also when it holds neither.
    void importClipboardContent();
    void startScreenCaptureImport();
    // Opens the smart import sheet on `tab`.
    void openSmartImport(SmartImportTab tab);

  signals:
    void changed();

  private:
    bool m_showSmartImportSheet = false;
    SmartImportTab m_smartImportTab = SmartImportTab::screenshot;
    std::optional<ImportImage> m_pendingImportImage;
    std::optional<QString> m_pendingImportText;
    bool m_pendingAutoScreenCapture = false;
    bool m_showNewReminderSheet = false;
    bool m_showSettingsSheet = false;
};

} // namespace tavrix
