/*
 * Fills the table of functions through which the import window reaches extraction, the
 * conversation files, screen capture and the file choosers. The three extraction closures build a
 * new environment on each call and share just the clock pointer, while the scan closure keeps one
 * memo for as long as a copy of it lives. The catalog is left null, and the window then makes its
 * own from `scan`.
 */
#include "app/import/ImportServices.h"

#include <QFileDialog>
#include <QImage>

#include "app/widgets/FileChoosers.h"
#include "core/capture/ScreenCaptureService.h"
#include "core/conversations/AIConversationService.h"
#include "core/conversations/ScanMemo.h"
#include "core/extraction/OCRImageRecognizer.h"
#include "core/ocr/OCRService.h"
#include "platform/Clipboard.h"
#include "platform/PortalScreenshotProvider.h"

namespace tavrix {

// `clock` is kept as a bare pointer in three closures, so it has to outlive every copy of the
// returned struct.
ImportServices ImportServices::defaults(std::optional<std::filesystem::path> home, const Clock* clock)
{
    ImportServices s;
    s.extractImage =
        [clock](const std::string& image, const std::optional<std::string>& name, const AppSettings& settings) {
            OCRImageRecognizer recognizer;
            ExtractionEnvironment env;
            env.clock = clock;
            // `env` points at a recognizer on this call's stack, which is valid because the
            // extraction returns its result before the lambda ends.
            env.recognizer = &recognizer;
            return AIExtractionService::extractFromImage(image, name, settings, env);
        };
    s.extractText = [clock](const std::string& text, const ReminderSource& source, const AppSettings& settings) {
        ExtractionEnvironment env;
        env.clock = clock;
        return AIExtractionService::extractFromText(text, source, settings, env);
    };
    s.extractConversation = [clock](const LocalAIConversation& c, const AppSettings& settings) {
        ExtractionEnvironment env;
        env.clock = clock;
        return AIExtractionService::extractFromConversation(c, settings, env);
    };
    // Each scan reads again only the sources whose files changed since the one before.
    s.scan = [home = std::move(home),
              memo = std::make_shared<AIConversationService::ScanMemo>()](const std::vector<std::string>& paths) {
        return AIConversationService::scanAllConversations(
            paths, home ? *home : AIConversationService::homeDirectory(), memo.get());
    };
    s.load = &AIConversationService::loadConversation;
    s.warmUp = [] {
        QImage blank(64, 32, QImage::Format_RGB32);
        // A new QImage holds uninitialised pixels, so it is filled before it is encoded. The
        // recognised text is dropped: the call is made for the loading it causes.
        blank.fill(Qt::white);
        (void)OCRService::recognizeText(Clipboard::pngBytes(blank));
    };
    s.capture = [](const QString& parentWindow) {
        auto provider = defaultCaptureProvider(parentWindow);
        return ScreenCaptureService::captureArea(provider.get());
    };
    s.chooseImage = [](QWidget* parent) -> std::optional<QString> {
        const QString path =
            QFileDialog::getOpenFileName(parent,
                                         QStringLiteral("选择图片"),
                                         QString(),
                                         QStringLiteral("图片 (*.png *.jpg *.jpeg *.heic *.heif *.gif *.bmp *.webp)"));
        // QFileDialog returns an empty path when the user cancels.
        return path.isEmpty() ? std::nullopt : std::optional(path);
    };
    s.choosePath = chooseChatPath;
    return s;
}

} // namespace tavrix
