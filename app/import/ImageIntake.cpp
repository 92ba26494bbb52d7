/*
 * Turns a path or raw bytes into an ImportImage, or into a sentence for the user. readFile() loads
 * the file within the size limit and passes the bytes to decode(), which takes a null result from
 * previewOf() to mean that they are no image.
 */
#include "app/import/ImageIntake.h"

#include <QFileInfo>

#include "core/files/AtomicFile.h"
#include "core/ocr/OCRService.h"

namespace tavrix::ImageIntake {

namespace {

// What the drop zone shows: small enough to scale on the GUI thread without a pause.
constexpr int kPreviewWidth = 1000;
constexpr int kPreviewHeight = 700;

QString quoted(const QString& name)
{
    return QStringLiteral("「") + name + QStringLiteral("」");
}

} // namespace

QImage previewOf(const std::string& bytes)
{
    const auto decoded = OCRService::decodeImage(bytes);
    if (!decoded || decoded->isEmpty()) {
        return {};
    }
    // Wraps the decoded pixels without copying them, at four bytes each, so a row 1920 wide takes
    // 7680 bytes. It is valid only while `decoded` lives, so it must not be returned itself.
    const QImage view(
        decoded->rgba.data(), decoded->width, decoded->height, qsizetype(decoded->width) * 4, QImage::Format_RGBA8888);
    if (view.width() > kPreviewWidth || view.height() > kPreviewHeight) {
        // The stricter limit wins: 2000 by 1000 becomes 1000 by 500.
        return view.scaled(QSize(kPreviewWidth, kPreviewHeight), Qt::KeepAspectRatio, Qt::SmoothTransformation);
    }
    return view.copy(); // the view does not own its pixels
}

Intake decode(std::string bytes, QString name)
{
    // Must run before `bytes` is moved into the result below.
    QImage preview = previewOf(bytes);
    if (preview.isNull()) {
        return tl::make_unexpected(QString::fromStdString(OCRError::invalidImage().description()));
    }
    return ImportImage{std::move(bytes), std::move(preview), std::move(name)};
}

Intake readFile(const QString& path)
{
    const QString name = QFileInfo(path).fileName();
    auto bytes = files::readWholeFile(path.toStdString(), kMaxFileBytes);
    if (!bytes) {
        switch (bytes.error().kind) {
        case files::ReadError::Kind::missing:
            return tl::make_unexpected(QStringLiteral("找不到文件") + quoted(path) + QStringLiteral("。"));
        case files::ReadError::Kind::tooLarge:
            return tl::make_unexpected(quoted(name) + QStringLiteral("太大（超过 256 MB），不是可以识别的截图。"));
        case files::ReadError::Kind::denied:
            return tl::make_unexpected(QStringLiteral("没有读取") + quoted(name) + QStringLiteral("的权限。"));
        case files::ReadError::Kind::unreadable:
            // Leaves the switch for the general sentence after it.
            break;
        }
        return tl::make_unexpected(QStringLiteral("无法读取") + quoted(name) +
                                   QStringLiteral("：只能打开有读取权限的普通图片文件。"));
    }
    return decode(std::move(*bytes), name);
}

} // namespace tavrix::ImageIntake
