#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QString>

#include "core/capture/ScreenCaptureService.h"
#include "core/conversations/LocalAIConversation.h"
#include "core/extraction/AIExtractionService.h"

class QWidget;

namespace tavrix {

class ConversationCatalog;

// What the import window needs from outside, each replaceable in tests. All but the choosers run
// off the GUI thread.
struct ImportServices
{
    std::function<ExtractionResult(
        const std::string& image, const std::optional<std::string>& name, const AppSettings&)>
        extractImage;
    std::function<ExtractionResult(const std::string& text, const ReminderSource&, const AppSettings&)> extractText;
    std::function<ExtractionResult(const LocalAIConversation&, const AppSettings&)> extractConversation;
    // The conversations on disk as the list shows them; `load` reads one's messages (off the GUI
    // thread), nothing when its file is gone.
    std::function<std::vector<AIConversationSummary>(const std::vector<std::string>& customPaths)> scan;
    std::function<std::optional<LocalAIConversation>(const AIConversationSummary&)> load;
    // The list kept between the windows (the app's, scanned with `scan`); none: each window scans
    // for itself.
    std::shared_ptr<ConversationCatalog> catalog;
    // The interactive capture, for the window with the portal handle `parentWindow` (may be
    // empty): the picked region, the whole screen still to be cut, or why there is no picture.
    std::function<ScreenCaptureService::CaptureResult(const QString& parentWindow)> capture;
    // Loads text recognition ahead of the first screenshot (on the recognition thread).
    std::function<void()> warmUp;
    // GUI thread: an image file to open; a file or folder of conversations.
    std::function<std::optional<QString>(QWidget* parent)> chooseImage;
    std::function<std::optional<QString>(QWidget* parent, const QString& title, const QString& accept)> choosePath;

    // The real ones; `home` replaces the user's home for the scan, `clock` the system clock.
    static ImportServices defaults(std::optional<std::filesystem::path> home = std::nullopt,
                                   const Clock* clock = nullptr);
};

} // namespace tavrix
