#pragma once

#include <optional>
#include <string>

#include <QImage>

class QClipboard;
class QMimeData;

// What the import flows take from the clipboard (QClipboard's general clipboard). GUI thread only.
namespace tavrix::Clipboard {

// Image data on the clipboard, else the first file URL (in clipboard order) that loads as an
// image; nothing otherwise.
std::optional<QImage> readClipboardImage(const QClipboard* clipboard = nullptr);
// The image on the clipboard as encoded bytes, as they are when the clipboard holds an image file's
// data (PNG, JPEG, ...) or a file URL (the first one, in clipboard order, that holds an image: only
// regular files up to 256 MB are read); a picture without encoded data is encoded as PNG.
std::optional<std::string> readClipboardImageBytes(const QClipboard* clipboard = nullptr);
// The image data of `mime` (a clipboard's or a drop's) as encoded bytes; file URLs are not read.
std::optional<std::string> imageDataOf(const QMimeData* mime);
// The plain text, trimmed; nothing when that leaves nothing, or when the text only names the files
// on the clipboard (copied in a file manager).
std::optional<std::string> readClipboardText(const QClipboard* clipboard = nullptr);
// An image as PNG bytes, the form recognition and extraction take.
std::string pngBytes(const QImage& image);

} // namespace tavrix::Clipboard
