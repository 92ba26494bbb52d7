#include "app/import/ImageIntake.h"

#include <QBuffer>
#include <QFile>
#include <QImageReader>

#include "core/ocr/OCRService.h"

namespace tavrix {

namespace {

constexpr int kImageAllocationLimitMB = 256;
// Image files larger than this are not read whole (a screenshot is far smaller).
constexpr qint64 kMaxImageFileBytes = qint64(256) << 20;

} // namespace

QImage previewOf(const QImage& image)
{
    return image.width() > 1000 || image.height() > 700
               ? image.scaled(QSize(1000, 700), Qt::KeepAspectRatio, Qt::SmoothTransformation)
               : image;
}

std::optional<LoadedImage> loadImageFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || file.size() > kMaxImageFileBytes) {
        return std::nullopt;
    }
    const QByteArray data = file.readAll();
    QBuffer buffer;
    buffer.setData(data);
    buffer.open(QIODevice::ReadOnly);
    QImage image = decodeImageBytes(data);
    if (image.isNull()) {
        return std::nullopt;
    }
    QImage preview = previewOf(image);
    return LoadedImage{std::move(image), data.toStdString(), std::move(preview)};
}

QImage decodeImageBytes(const QByteArray& data)
{
    QBuffer buffer;
    buffer.setData(data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    QImageReader::setAllocationLimit(kImageAllocationLimitMB);
    reader.setAutoTransform(true);
    QImage image = reader.read();
    if (!image.isNull()) {
        return image;
    }
    // What Qt has no reader for here (HEIC above all: phone screenshots) the recognition's own
    // decoder reads.
    auto decoded = OCRService::decodeImage(std::string_view(data.constData(), std::size_t(data.size())));
    if (!decoded || decoded->isEmpty()) {
        return {};
    }
    const QImage view(
        decoded->rgba.data(), decoded->width, decoded->height, qsizetype(decoded->width) * 4, QImage::Format_RGBA8888);
    return view.copy();
}

QImage decodeImageFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || file.size() > kMaxImageFileBytes) {
        return {};
    }
    return decodeImageBytes(file.readAll());
}

} // namespace tavrix
