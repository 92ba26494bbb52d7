#pragma once

#include <string>

#include <QString>
#include <tl/expected.hpp>

#include "app/state/ImportImage.h"

// The one way a screenshot enters the import window: a drop, "Open" (the launcher, "Open With",
// a second launch), the file chooser, the clipboard and a capture all come here. The original
// bytes are kept; they are decoded once, by the recognition's own decoder (HEIC too).
namespace tavrix::ImageIntake {

// Image files larger than this are not read (a screenshot is far smaller).
inline constexpr std::size_t kMaxFileBytes = std::size_t{256} << 20;

// What went wrong, as the sentence shown to the user.
using Intake = tl::expected<ImportImage, QString>;

// Any thread. Only a regular file is read (a device, a FIFO or a folder is refused without
// reading), and only when it is at most kMaxFileBytes; then decoded. The name is the file's.
Intake readFile(const QString& path);

// Any thread. Decodes `bytes` once and makes the preview.
Intake decode(std::string bytes, QString name);

// Any thread. The drop zone's picture of `bytes` (null when they are no image).
QImage previewOf(const std::string& bytes);

} // namespace tavrix::ImageIntake
