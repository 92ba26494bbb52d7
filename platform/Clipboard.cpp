/*
 * Turns what the clipboard or a drop offers into an image, encoded image bytes or text. The
 * clipboard readers fetch its data through one helper, and the image readers then try their
 * sources in a fixed order: the image data itself first, then the local files its addresses name.
 * Encoded bytes found there are judged by their content, not by the declared type or the file name
 * alone. Text is given only when it says more than the names of copied files.
 */
#include "platform/Clipboard.h"

#include <algorithm>

#include <QBuffer>
#include <QClipboard>
#include <QGuiApplication>
#include <QImageReader>
#include <QMimeData>
#include <QUrl>

#include "core/files/AtomicFile.h"
#include "core/text/Text.h"

namespace tavrix {

namespace {

// A null clipboard stands for the application's own. The result can be null, so callers check it
// before use; the data stays the clipboard's.
const QMimeData* contents(const QClipboard* clipboard)
{
    if (!clipboard) {
        clipboard = QGuiApplication::clipboard();
    }
    return clipboard ? clipboard->mimeData(QClipboard::Clipboard) : nullptr;
}

constexpr std::size_t kMaxImageFileBytes = std::size_t{256} << 20;

// Whether `bytes` look like an image some decoder reads: Qt's formats, or HEIC/HEIF (an ISO
// media file: its first box is "ftyp").
bool looksLikeImage(const QByteArray& bytes)
{
    // The box's size fills the first four bytes, so its type sits at 4 to 7; 12 bytes also hold
    // the brand after it. Qt is not asked here, so HEIC passes even where Qt has no decoder for
    // it.
    if (bytes.size() >= 12 && bytes.mid(4, 4) == "ftyp") {
        return true;
    }
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    // Asks for the format without decoding the whole picture, so passing is no promise that
    // decoding will succeed.
    return !QImageReader::imageFormat(&buffer).isEmpty();
}

// Whether `text` only names the files of `urls`, one a line: what a file manager puts beside the
// files it copies (and what Qt reads as the text of a list of addresses), not text to read.
bool onlyNamesTheFiles(const QString& text, const QList<QUrl>& urls)
{
    if (urls.isEmpty()) {
        return false;
    }
    const auto named = [&urls](const QString& line) {
        return std::any_of(urls.begin(), urls.end(), [&line](const QUrl& url) {
            return line == url.toString() || line == url.toDisplayString() ||
                   line == url.toString(QUrl::FullyEncoded) || (url.isLocalFile() && line == url.toLocalFile());
        });
    };
    bool any = false;
    // Lines are trimmed, which also drops the CR of CR LF endings. With /tmp/a.png copied, the
    // text "/tmp/a.png" gives true; a further line "see this" gives false.
    for (const QString& raw : text.split(QLatin1Char('\n'))) {
        const QString line = raw.trimmed();
        if (line.isEmpty()) {
            continue;
        }
        if (!named(line)) {
            return false;
        }
        any = true;
    }
    // Blank lines alone name no file, so such text gives false.
    return any;
}

} // namespace

std::optional<std::string> Clipboard::readClipboardImageBytes(const QClipboard* clipboard)
{
    const QMimeData* mime = contents(clipboard);
    if (auto data = imageDataOf(mime)) {
        return data;
    }
    if (!mime) {
        return std::nullopt;
    }
    for (const QUrl& url : mime->urls()) {
        if (!url.isLocalFile()) {
            continue;
        }
        auto bytes = files::readWholeFile(url.toLocalFile().toStdString(), kMaxImageFileBytes);
        // The QByteArray only views the bytes without copying them; it is gone before they are
        // moved out below.
        if (bytes && looksLikeImage(QByteArray::fromRawData(bytes->data(), qsizetype(bytes->size())))) {
            return std::move(*bytes);
        }
    }
    return std::nullopt;
}

std::optional<std::string> Clipboard::imageDataOf(const QMimeData* mime)
{
    if (!mime) {
        return std::nullopt;
    }
    QStringList formats = mime->formats();
    // PNG first: a screenshot tool offers it beside the others it converts to.
    std::stable_partition(
        formats.begin(), formats.end(), [](const QString& f) { return f == QStringLiteral("image/png"); });
    for (const QString& format : formats) {
        if (!format.startsWith(QStringLiteral("image/"))) {
            continue;
        }
        const QByteArray data = mime->data(format);
        // An offered format may still deliver nothing or something unreadable; the next one is
        // then tried.
        if (!data.isEmpty() && looksLikeImage(data)) {
            return data.toStdString();
        }
    }
    if (mime->hasImage()) {
        const QImage image = qvariant_cast<QImage>(mime->imageData());
        if (!image.isNull()) {
            return pngBytes(image);
        }
    }
    return std::nullopt;
}

std::optional<QImage> Clipboard::readClipboardImage(const QClipboard* clipboard)
{
    const QMimeData* mime = contents(clipboard);
    if (!mime) {
        return std::nullopt;
    }
    // A null picture does not end the search: the files below are still tried.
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
        // Applies the orientation stored in the file; without it a photo taken sideways would come
        // out sideways.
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
    const QString raw = mime->text();
    if (onlyNamesTheFiles(raw, mime->urls())) {
        return std::nullopt; // copied files: their addresses are no text to read
    }
    std::string text = text::trim(raw.toStdString());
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
