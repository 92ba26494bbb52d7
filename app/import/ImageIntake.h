#pragma once

#include <optional>
#include <string>

#include <QByteArray>
#include <QImage>
#include <QString>

// Screenshots that reach the import window: from a file (a drop, "Open", the file chooser), the
// clipboard or a capture. One place decodes them and keeps the original bytes for recognition.
namespace tavrix {

// An image file's picture (PNG, JPEG, HEIC and the rest recognition reads), on any thread;
// a null image when it is none or larger than 256 MB.
QImage decodeImageFile(const QString& path);
QImage decodeImageBytes(const QByteArray& data);

// An image file read off the GUI thread: its bytes and the decoded picture.
struct LoadedImage
{
    QImage image;
    std::string bytes;
    QImage preview;
};

// What the drop zone shows: small enough to scale on the GUI thread without a pause.
QImage previewOf(const QImage& image);

// Reads and decodes an image file (any thread); nothing when it is no image.
std::optional<LoadedImage> loadImageFile(const QString& path);

} // namespace tavrix
