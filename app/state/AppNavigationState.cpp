/*
 * Holds which sheet the main window should show and the material for it. Each setter stores its
 * value and emits changed() without comparing it with the old one, so assigning the same value
 * notifies again. The import methods are sequences of these setters, with the flag that opens the
 * sheet last.
 */
#include "app/state/AppNavigationState.h"

#include "platform/Clipboard.h"

namespace tavrix {

QString rawValue(SmartImportTab tab)
{
    switch (tab) {
    case SmartImportTab::screenshot:
        return QStringLiteral("截图识别");
    case SmartImportTab::chatText:
        return QStringLiteral("聊天文字");
    case SmartImportTab::aiChatName:
        return QStringLiteral("AI 聊天名字");
    }
    // Reached only by a value outside the enumeration, as each tab returns above.
    return {};
}

const char* iconName(SmartImportTab tab)
{
    switch (tab) {
    case SmartImportTab::screenshot:
        return "photo.on.rectangle.angled";
    case SmartImportTab::chatText:
        return "text.bubble";
    case SmartImportTab::aiChatName:
        return "sparkles";
    }
    return "";
}

void AppNavigationState::setShowSmartImportSheet(bool show)
{
    m_showSmartImportSheet = show;
    emit changed();
}

void AppNavigationState::setSmartImportTab(SmartImportTab tab)
{
    m_smartImportTab = tab;
    emit changed();
}

// The image stays until the next assignment; nullopt clears it.
void AppNavigationState::setPendingImportImage(std::optional<ImportImage> image)
{
    m_pendingImportImage = std::move(image);
    emit changed();
}

void AppNavigationState::setPendingImportText(std::optional<QString> text)
{
    m_pendingImportText = std::move(text);
    emit changed();
}

void AppNavigationState::setPendingAutoScreenCapture(bool capture)
{
    m_pendingAutoScreenCapture = capture;
    emit changed();
}

void AppNavigationState::setShowNewReminderSheet(bool show)
{
    m_showNewReminderSheet = show;
    emit changed();
}

void AppNavigationState::setShowSettingsSheet(bool show)
{
    m_showSettingsSheet = show;
    emit changed();
}

// Emits changed() three times, so a directly connected slot runs between the steps and sees the
// image before the tab has changed.
void AppNavigationState::importScreenshot(ImportImage image)
{
    setPendingImportImage(std::move(image));
    setSmartImportTab(SmartImportTab::screenshot);
    setShowSmartImportSheet(true);
}

void AppNavigationState::importClipboardContent()
{
    // The image comes first: when the clipboard holds both an image and text, the text is not
    // read.
    if (auto bytes = Clipboard::readClipboardImageBytes()) {
        // Decoded by the import window, off the GUI thread.
        importScreenshot(ImportImage{std::move(*bytes), QImage(), QStringLiteral("剪贴板截图")});
        return;
    }
    if (auto text = Clipboard::readClipboardText()) {
        setPendingImportText(QString::fromStdString(*text));
        setSmartImportTab(SmartImportTab::chatText);
    } else {
        setSmartImportTab(SmartImportTab::screenshot);
    }
    setShowSmartImportSheet(true);
}

// Captures nothing itself: it sets a flag for the reader of pendingAutoScreenCapture(), and the
// flag stays set until it is assigned again.
void AppNavigationState::startScreenCaptureImport()
{
    setSmartImportTab(SmartImportTab::screenshot);
    setPendingAutoScreenCapture(true);
    setShowSmartImportSheet(true);
}

void AppNavigationState::openSmartImport(SmartImportTab tab)
{
    setSmartImportTab(tab);
    setShowSmartImportSheet(true);
}

} // namespace tavrix
