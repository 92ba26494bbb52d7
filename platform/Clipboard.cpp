#include "platform/Clipboard.h"

#include <QBuffer>
#include <QClipboard>
#include <QGuiApplication>
#include <QImageReader>
#include <QMimeData>
#include <QUrl>

#include "core/text/Text.h"

namespace tavrix {

namespace {

const QMimeData* contents(const QClipboard* clipboard)
{
    if (!clipboard) {
        clipboard = QGuiApplication::clipboard();
    }
    return clipboard ? clipboard->mimeData(QClipboard::Clipboard) : nullptr;
}

} // namespace

std::optional<QImage> Clipboard::readClipboardImage(const QClipboard* clipboard)
{
    const QMimeData* mime = contents(clipboard);
    if (!mime) {
        return std::nullopt;
    }
    if (mime->hasImage()) {
        QImage image = qvariant_cast<QImage>(mime->imageData());
        if (!image.isNull()) {
            return image;
        }
    }
    for (const QUrl& url : mime->urls()) {
        if (!url.isLocalFile()) {
            continue;
        }
        QImageReader reader(url.toLocalFile());
        reader.setAutoTransform(true);
        QImage image = reader.read();
        if (!image.isNull()) {
            return image;
        }
    }
    return std::nullopt;
}

std::optional<std::string> Clipboard::readClipboardText(const QClipboard* clipboard)
{
    const QMimeData* mime = contents(clipboard);
    if (!mime || !mime->hasText()) {
        return std::nullopt;
    }
    std::string text = text::trim(mime->text().toStdString());
    if (text.empty()) {
        return std::nullopt;
    }
    return text;
}

std::string Clipboard::pngBytes(const QImage& image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes.toStdString();
}

} // namespace tavrix
