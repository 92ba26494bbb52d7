// The screenshot tab: capture, paste, choose or drop an image; its recognised text.
#include "app/import/SmartImportView.h"

#include <QApplication>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLocale>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTime>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/import/DropZone.h"
#include "app/import/ImageIntake.h"
#include "app/import/ImportWidgets.h"
#include "app/state/AppNavigationState.h"
#include "app/state/Background.h"
#include "app/widgets/GroupCard.h"
#include "app/widgets/Icons.h"
#include "platform/Clipboard.h"

namespace tavrix {

void SmartImportView::buildScreenshotTab(QWidget* pane)
{
    pane->setObjectName(QStringLiteral("screenshotTabView"));
    auto* column = new QVBoxLayout(pane);
    column->setContentsMargins(16, 14, 12, 14);
    column->setSpacing(10);
    auto* buttons = new QHBoxLayout;
    auto* capture = button(QStringLiteral("区域截屏"), "camera.viewfinder", "captureAreaButton", pane, true);
    connect(capture, &QPushButton::clicked, this, &SmartImportView::runInteractiveScreenCapture);
    auto* paste = button(QStringLiteral("粘贴截图"), "doc.on.clipboard", "pasteImageButton", pane);
    connect(paste, &QPushButton::clicked, this, &SmartImportView::pasteImageFromClipboard);
    auto* choose = button(QStringLiteral("选择图片"), "folder", "chooseImageButton", pane);
    connect(choose, &QPushButton::clicked, this, &SmartImportView::chooseImageFile);
    m_reRecognize = button(QStringLiteral("重新识别"), "arrow.clockwise", "reRecognizeButton", pane);
    connect(m_reRecognize, &QPushButton::clicked, this, [this] {
        if (m_image) {
            runImageExtraction(*m_image, m_imageBytes, m_imageName);
        }
    });
    buttons->addWidget(capture);
    buttons->addWidget(paste);
    buttons->addWidget(choose);
    buttons->addStretch();
    buttons->addWidget(m_reRecognize);
    column->addLayout(buttons);
    m_dropZone = new DropZone(this, pane);
    connect(m_dropZone->clearButton(), &QPushButton::clicked, this, [this] {
        setImage(std::nullopt, std::nullopt);
        m_ocrText->clear();
        refreshImage();
    });
    column->addWidget(m_dropZone, 1);

    m_ocrSection = new QWidget(pane);
    auto* ocr = new QVBoxLayout(m_ocrSection);
    ocr->setContentsMargins(0, 0, 0, 0);
    ocr->setSpacing(6);
    m_ocrDisclosure = new QToolButton(m_ocrSection);
    m_ocrDisclosure->setObjectName(QStringLiteral("ocrDisclosure"));
    m_ocrDisclosure->setText(QStringLiteral("识别到的原始文字（可修改后重新提取）"));
    m_ocrDisclosure->setCheckable(true);
    m_ocrDisclosure->setChecked(false);
    m_ocrDisclosure->setAutoRaise(true);
    m_ocrDisclosure->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_ocrDisclosure->setArrowType(Qt::RightArrow);
    m_ocrDisclosure->setFont(roleFont(font(), 0.88, QFont::Medium));
    m_ocrBody = new QWidget(m_ocrSection);
    auto* body = new QVBoxLayout(m_ocrBody);
    body->setContentsMargins(0, 0, 0, 0);
    m_ocrText = new QPlainTextEdit(m_ocrBody);
    m_ocrText->setObjectName(QStringLiteral("ocrTextEdit"));
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    mono.setPointSizeF(roleFont(font(), 0.88).pointSizeF());
    m_ocrText->setFont(mono);
    m_ocrText->setFixedHeight(110);
    m_ocrText->setTabChangesFocus(true);
    m_reExtract = new QPushButton(QStringLiteral("用修改后的文字重新提取"), m_ocrBody);
    m_reExtract->setObjectName(QStringLiteral("reExtractButton"));
    m_reExtract->setAutoDefault(false);
    connect(m_reExtract, &QPushButton::clicked, this, [this] {
        const std::optional<std::string> name = m_imageName ? std::optional(m_imageName->toStdString()) : std::nullopt;
        runTextExtraction(m_ocrText->toPlainText(), ReminderSource::screenshot(name));
    });
    auto* reRow = new QHBoxLayout;
    reRow->addStretch();
    reRow->addWidget(m_reExtract);
    body->addWidget(m_ocrText);
    body->addLayout(reRow);
    m_ocrBody->hide();
    connect(m_ocrDisclosure, &QToolButton::toggled, this, [this](bool open) {
        m_ocrDisclosure->setArrowType(open ? Qt::DownArrow : Qt::RightArrow);
        m_ocrBody->setVisible(open);
    });
    ocr->addWidget(m_ocrDisclosure);
    ocr->addWidget(m_ocrBody);
    column->addWidget(m_ocrSection);
    m_ocrSection->hide();
}

void SmartImportView::setImage(std::optional<QImage> image, std::optional<QString> name, QImage preview)
{
    m_preview = image && preview.isNull() ? previewOf(*image) : std::move(preview);
    m_image = std::move(image);
    m_imageName = std::move(name);
    m_imageBytes.reset();
}

void SmartImportView::refreshImage()
{
    m_dropZone->show(m_image, m_preview, m_imageName);
    m_reRecognize->setVisible(m_image.has_value());
    m_ocrSection->setVisible(!m_ocrText->toPlainText().isEmpty());
}

void SmartImportView::pasteImageFromClipboard()
{
    if (auto image = Clipboard::readClipboardImage()) {
        setImage(*image, QStringLiteral("剪贴板截图"));
        refreshImage();
        runImageExtraction(*image, std::nullopt, m_imageName);
        return;
    }
    if (auto text = Clipboard::readClipboardText()) {
        m_chatText->setPlainText(QString::fromStdString(*text));
        m_navigation.setSmartImportTab(SmartImportTab::chatText);
        runTextExtraction(QString::fromStdString(*text), ReminderSource::chatText("剪贴板文字"));
        return;
    }
    setWarning(QStringLiteral("剪贴板中暂时没有图片或文字，请先截图或复制内容。"));
}

void SmartImportView::chooseImageFile()
{
    if (!m_services.chooseImage) {
        return;
    }
    if (const auto path = m_services.chooseImage(this)) {
        openImageFile(*path);
    }
}

void SmartImportView::openImageFile(const QString& path)
{
    runInBackground(
        this,
        [path] { return loadImageFile(path); },
        [name = QFileInfo(path).fileName()](SmartImportView& self, std::optional<LoadedImage> loaded) {
            if (!loaded) {
                return; // unreadable or not an image: nothing changes
            }
            self.setImage(loaded->image, name, loaded->preview);
            self.m_imageBytes = loaded->bytes;
            self.refreshImage();
            self.runImageExtraction(loaded->image, loaded->bytes, name);
        });
}

bool SmartImportView::handleImageDrop(const QMimeData* mime)
{
    if (!mime || !(mime->hasImage() || mime->hasUrls())) {
        return false;
    }
    if (mime->hasImage()) {
        const QImage image = qvariant_cast<QImage>(mime->imageData());
        if (!image.isNull()) {
            setImage(image, QStringLiteral("拖入截图"));
            refreshImage();
            runImageExtraction(image, std::nullopt, m_imageName);
        }
        return true;
    }
    const QUrl url = mime->urls().value(0);
    if (url.isLocalFile()) {
        openImageFile(url.toLocalFile());
    }
    return true;
}

void SmartImportView::runInteractiveScreenCapture()
{
    if (!m_services.capture) {
        return;
    }
    runInBackground(
        this,
        [capture = m_services.capture]() -> std::optional<LoadedImage> {
            auto bytes = capture();
            if (!bytes) {
                return std::nullopt; // cancelled: no message
            }
            QImage image;
            image.loadFromData(reinterpret_cast<const uchar*>(bytes->data()), int(bytes->size()));
            if (image.isNull()) {
                return std::nullopt;
            }
            QImage preview = previewOf(image);
            return LoadedImage{std::move(image), std::move(*bytes), std::move(preview)};
        },
        [](SmartImportView& self, std::optional<LoadedImage> captured) {
            if (!captured) {
                return;
            }
            const QString name =
                QStringLiteral("屏幕截图 ") + QLocale::system().toString(QTime::currentTime(), QLocale::ShortFormat);
            self.setImage(captured->image, name, captured->preview);
            self.m_imageBytes = captured->bytes;
            self.refreshImage();
            self.runImageExtraction(captured->image, captured->bytes, name);
        });
}

} // namespace tavrix
