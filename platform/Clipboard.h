#pragma once

#include <optional>
#include <string>

#include <QImage>

class QClipboard;

// What the import flows take from the clipboard (QClipboard's general clipboard). GUI thread only.
namespace tavrix::Clipboard {

// Image data on the clipboard, else the first file URL (in clipboard order) that loads as an
// image; nothing otherwise.
std::optional<QImage> readClipboardImage(const QClipboard* clipboard = nullptr);
// The plain text, trimmed; nothing when that leaves nothing.
std::optional<std::string> readClipboardText(const QClipboard* clipboard = nullptr);
// An image as PNG bytes, the form recognition and extraction take.
std::string pngBytes(const QImage& image);

} // namespace tavrix::Clipboard
