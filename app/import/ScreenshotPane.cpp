// The screenshot tab: capture, paste, choose or drop an image; its recognised text.
#include "app/import/SmartImportView.h"

#include <QApplication>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLocale>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QTime>
#include <QToolButton>
#include <QVBoxLayout>
#include <thread>

#include "app/import/DropZone.h"
#include "app/import/ImageIntake.h"
#include "app/import/ImportWidgets.h"
#include "app/state/AppNavigationState.h"
#include "app/state/Background.h"
#include "app/widgets/GroupCard.h"
#include "app/widgets/HiddenWindows.h"
#include "app/widgets/Icons.h"
#include "app/widgets/RegionPicker.h"
#include "core/parser/LocalReminderParser.h"
#include "core/store/ReminderStore.h"
#include "platform/Clipboard.h"

namespace tavrix {

namespace {

// How long a desktop may take to take windows off the screen (some fade them out).
constexpr std::chrono::milliseconds kWindowsOffScreen{300};

// Puts the present time in the system's short format after the label, for instance 屏幕截图 14:05 in a
// 24-hour locale. takeCapturedImage calls it in its background work, so the time is that of the
// decoding, not of the click.
QString captureName()
{
    return QStringLiteral("屏幕截图 ") + QLocale::system().toString(QTime::currentTime(), QLocale::ShortFormat);
}

// Why a capture gave no picture, as the import window says it.
QString captureProblem(CaptureOutcome outcome)
{
    // The outcomes without a text of their own leave the switch and get the general failure line
    // at the end. takeCapture asks for no text after `taken` or `wholeScreen`.
    switch (outcome) {
    case CaptureOutcome::cancelled:
        return QStringLiteral("已取消截屏，图片和已识别的内容保持不变。");
    case CaptureOutcome::refused:
        return QStringLiteral("桌面拒绝了截屏请求。请在系统设置的隐私或截屏选项中允许「塔维备忘」截取屏幕后重试。");
    case CaptureOutcome::unavailable:
        return QStringLiteral("没有可用的截屏方式：请安装桌面截屏门户 xdg-desktop-portal（Wayland），"
                              "或 gnome-screenshot、spectacle、grim 与 slurp、maim 中的一个。");
    case CaptureOutcome::taken:
    case CaptureOutcome::wholeScreen:
    case CaptureOutcome::failed:
        break;
    }
    return QStringLiteral("截屏失败：桌面的截屏服务没有给出图片，请稍后重试。");
}

// The window's handle as the desktop portal takes it: an X11 window id; nothing on Wayland, where
// Qt exports no foreign-toplevel handle.
QString portalWindowHandle(QWidget* window)
{
    if (!window || QGuiApplication::platformName() != QStringLiteral("xcb")) {
        return {};
    }
    // Written in base 16 without a prefix: window id 0x3a00007 gives x11:3a00007.
    return QStringLiteral("x11:%1").arg(window->winId(), 0, 16);
}

} // namespace

// Builds the tab's widgets and connects them; the image buttons all lead to takeImage in the end.
// The section with the recognised text starts hidden, and refreshImage shows it once there is
// text.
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
    // Works from the bytes kept in m_image, so the file or clipboard the picture came from is not
    // needed again.
    connect(m_reRecognize, &QPushButton::clicked, this, [this] {
        if (m_image) {
            runImageExtraction(m_image->bytes, m_image->name);
        }
    });
    buttons->addWidget(capture);
    buttons->addWidget(paste);
    buttons->addWidget(choose);
    buttons->addStretch();
    buttons->addWidget(m_reRecognize);
    column->addLayout(buttons);
    m_dropZone = new DropZone(this, pane);
    // Removes the picture and its text together, because refreshImage shows the text section for
    // as long as the editor holds anything. Drafts already in the review pane stay.
    connect(m_dropZone->clearButton(), &QPushButton::clicked, this, [this] {
        setImage(std::nullopt);
        m_ocrText->clear();
        refreshImage();
    });
    column->addWidget(m_dropZone, 3);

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
    // Only the size comes from the role font; the family stays the system's fixed-pitch one.
    mono.setPointSizeF(roleFont(font(), 0.88).pointSizeF());
    m_ocrText->setFont(mono);
    m_ocrText->setFixedHeight(110);
    // Tab moves on to the next control instead of being typed into the text, so the keyboard can
    // leave the editor.
    m_ocrText->setTabChangesFocus(true);
    m_reExtract = new QPushButton(QStringLiteral("用修改后的文字重新提取"), m_ocrBody);
    m_reExtract->setObjectName(QStringLiteral("reExtractButton"));
    m_reExtract->setAutoDefault(false);
    // Reads the edited text without a new recognition, while the image's name, if there is one,
    // still names the source. A text extraction does not write to this editor, so the user's
    // corrections survive the run.
    connect(m_reExtract, &QPushButton::clicked, this, [this] {
        const std::optional<std::string> name = m_image ? std::optional(m_image->name.toStdString()) : std::nullopt;
        runTextExtraction(m_ocrText->toPlainText(), ReminderSource::screenshot(name));
    });
    m_messageTimes = tintedLabel(QString(), m_ocrBody, Tint::secondary, 0.85);
    m_messageTimes->setObjectName(QStringLiteral("ocrMessageTimes"));
    m_messageTimes->setWordWrap(true);
    m_messageTimes->hide();
    auto* reRow = new QHBoxLayout;
    reRow->addStretch();
    reRow->addWidget(m_reExtract);
    body->addWidget(m_messageTimes);
    body->addWidget(m_ocrText);
    body->addLayout(reRow);
    m_ocrBody->hide();
    // `toggled` fires only on a change, so the closed state is set by hand above: unchecked, arrow
    // to the right, body hidden.
    connect(m_ocrDisclosure, &QToolButton::toggled, this, [this](bool open) {
        m_ocrDisclosure->setArrowType(open ? Qt::DownArrow : Qt::RightArrow);
        m_ocrBody->setVisible(open);
    });
    ocr->addWidget(m_ocrDisclosure);
    ocr->addWidget(m_ocrBody);
    column->addWidget(m_ocrSection);
    m_ocrSection->hide();
    // What is left over goes below the controls, so they keep their places when an image or its
    // text comes and goes.
    column->addStretch(1);
}

// Only stores the image. The widgets still show the former one until the caller runs refreshImage.
void SmartImportView::setImage(std::optional<ImportImage> image)
{
    m_image = std::move(image);
}

// Has to run after a change to m_image or to the recognised text. The two are judged apart: the
// button for a new recognition depends on the image, the text section on the editor's content.
void SmartImportView::refreshImage()
{
    m_dropZone->show(selectedImage(), m_image ? m_image->preview : QImage(), selectedImageName());
    m_reRecognize->setVisible(m_image.has_value());
    m_ocrSection->setVisible(!m_ocrText->toPlainText().isEmpty());
    refreshMessageTimes();
}

void SmartImportView::refreshMessageTimes()
{
    // The lines of a chat screenshot that only say when a message was sent name no task; the
    // user is told which, and that the lines below them were read against that time.
    const std::vector<std::string> times = LocalReminderParser::messageTimeLines(m_ocrText->toPlainText().toStdString(),
                                                                                 m_store.now(),
                                                                                 m_store.settings().defaultReminderHour,
                                                                                 m_store.calendar());
    m_messageTimes->setVisible(!times.empty());
    if (!times.empty()) {
        // Gives the number of such lines and quotes the first. If `times` holds 昨天 20:15 and 今天
        // 09:30, the label says 2 and quotes 昨天 20:15.
        m_messageTimes->setText(
            QStringLiteral(
                "有 %1 行是消息的发送时间（如「%2」），不作为提醒事项；其下消息里的“明天”“今晚”等按发送时间推算。")
                .arg(times.size())
                .arg(QString::fromStdString(times.front())));
    }
}

// The one way in for images, in up to two passes. One without a preview is decoded in the
// background and comes back here with it; one with a preview is stored, shown and sent to
// recognition. A successful decode must therefore carry a preview, or the image would go round
// again.
void SmartImportView::takeImage(ImportImage image)
{
    if (image.preview.isNull()) {
        runInBackground(
            this,
            [bytes = std::move(image.bytes), name = image.name]() mutable {
                return ImageIntake::decode(std::move(bytes), name);
            },
            [](SmartImportView& self, ImageIntake::Intake decoded) {
                // A failed decode leaves m_image alone, so the former picture stays beside the
                // warning.
                if (!decoded) {
                    self.setWarning(decoded.error());
                    self.refreshReview();
                    return;
                }
                self.takeImage(std::move(*decoded));
            });
        return;
    }
    // Copied before `image` is moved away: the extraction consumes its own bytes, while m_image
    // keeps a set for recognising again.
    const std::string bytes = image.bytes;
    const QString name = image.name;
    setImage(std::move(image));
    refreshImage();
    runImageExtraction(bytes, name);
}

// A picture wins when the clipboard offers both. Text goes into the chat editor, the window turns
// to that tab and the extraction starts at once; with neither, a warning is all that changes.
void SmartImportView::pasteImageFromClipboard()
{
    if (auto bytes = Clipboard::readClipboardImageBytes()) {
        takeImage(ImportImage{std::move(*bytes), QImage(), QStringLiteral("剪贴板截图")});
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
    // Calling an empty std::function throws, so without this service the button does nothing.
    if (!m_services.chooseImage) {
        return;
    }
    if (const auto path = m_services.chooseImage(this)) {
        openImageFile(*path);
    }
}

void SmartImportView::openImageFile(const QString& path)
{
    openFile(path, true);
}

// Reads the file in the background and passes the image to takeImage. `sayWhyNot` separates a file
// the user chose, whose failure is reported, from a dropped one, whose failure is passed over.
void SmartImportView::openFile(const QString& path, bool sayWhyNot)
{
    runInBackground(
        this,
        [path] { return ImageIntake::readFile(path); },
        [sayWhyNot](SmartImportView& self, ImageIntake::Intake read) {
            if (read) {
                self.takeImage(std::move(*read));
            } else if (sayWhyNot) {
                self.setWarning(read.error());
                self.refreshReview();
            }
        });
}

// The result says whether the drop was of a kind handled here, not whether an image came of it: a
// dropped web link returns true although nothing is opened.
bool SmartImportView::handleImageDrop(const QMimeData* mime)
{
    if (!mime || !(mime->hasImage() || mime->hasUrls())) {
        return false;
    }
    // A picture first, else the first file; what yields no image is let go without a word.
    if (auto bytes = Clipboard::imageDataOf(mime)) {
        takeImage(ImportImage{std::move(*bytes), QImage(), QStringLiteral("拖入截图")});
        return true;
    }
    // value(0) gives an empty QUrl for an empty list, and an empty URL is no local file, so the
    // list needs no size check.
    const QUrl url = mime->urls().value(0);
    if (url.isLocalFile()) {
        openFile(url.toLocalFile(), false);
    }
    return true;
}

void SmartImportView::runInteractiveScreenCapture()
{
    if (!m_services.capture) {
        return;
    }
    // Read here because the work below runs on another thread, where widgets must not be touched.
    const QString parentWindow = portalWindowHandle(window());
    // The region is picked on a screen without Tavrix's windows. They come back with the answer,
    // a cancelled capture's too, or when this window goes first (the last owner of `hidden` lets
    // go). The capture starts once the desktop has taken them off: some tools take their picture
    // as they start.
    auto hidden = std::make_shared<HiddenWindows>();
    runInBackground(
        this,
        [capture = m_services.capture, parentWindow]() {
            std::this_thread::sleep_for(kWindowsOffScreen);
            return capture(parentWindow);
        },
        [hidden](SmartImportView& self, ScreenCaptureService::CaptureResult captured) mutable {
            self.takeCapture(std::move(captured), std::move(hidden));
        });
}

// Sorts a finished capture by its outcome and decides when the windows return: `hidden` is let go
// at once when the capture is over, and passed on to pickRegion when the user still has to choose
// a region.
void SmartImportView::takeCapture(ScreenCaptureService::CaptureResult capture, std::shared_ptr<HiddenWindows> hidden)
{
    switch (capture.outcome) {
    case CaptureOutcome::taken:
        hidden.reset();
        // The closure gives its bytes away, so it can be called for them once; takeCapturedImage
        // does just that.
        takeCapturedImage([bytes = std::move(capture.bytes)]() mutable { return std::move(bytes); });
        return;
    case CaptureOutcome::wholeScreen:
        // Data that cannot be read gives a null image, which pickRegion reports as a failed
        // capture.
        pickRegion(QImage::fromData(reinterpret_cast<const uchar*>(capture.bytes.data()), int(capture.bytes.size())),
                   std::move(hidden));
        return;
    case CaptureOutcome::unavailable:
        // Without a capture program an X server still gives its screen to any client.
        if (QGuiApplication::platformName() == QStringLiteral("xcb")) {
            if (QScreen* screen = QGuiApplication::primaryScreen()) {
                pickRegion(screen->grabWindow(0).toImage(), std::move(hidden));
                return;
            }
        }
        break;
    case CaptureOutcome::cancelled:
    case CaptureOutcome::refused:
    case CaptureOutcome::failed:
        break;
    }
    hidden.reset();
    setWarning(captureProblem(capture.outcome));
}

// `bytes` is called in the background, so a caller can leave slow work such as PNG encoding to it.
// It must not touch widgets for the same reason.
void SmartImportView::takeCapturedImage(std::function<std::string()> bytes)
{
    runInBackground(
        this,
        [bytes = std::move(bytes)] { return ImageIntake::decode(bytes(), captureName()); },
        [](SmartImportView& self, ImageIntake::Intake decoded) {
            if (!decoded) {
                self.setWarning(decoded.error());
                return;
            }
            self.takeImage(std::move(*decoded));
        });
}

// Shows the picture of the screen in a full-screen picker and returns at once; the answer arrives
// in the callback. The callback holds `hidden`, so the windows stay away while the user picks.
void SmartImportView::pickRegion(const QImage& screen, std::shared_ptr<HiddenWindows> hidden)
{
    if (screen.isNull()) {
        hidden.reset();
        setWarning(captureProblem(CaptureOutcome::failed));
        return;
    }
    // The picker is not a child of this dialog and can outlive it. The QPointer is null by then,
    // and the callback stops after giving the windows back.
    QPointer<SmartImportView> self(this);
    auto* picker = new RegionPicker(screen, [self, screen, hidden](std::optional<QRect> region) mutable {
        hidden.reset();
        if (!self) {
            return;
        }
        if (!region) {
            self->setWarning(captureProblem(CaptureOutcome::cancelled));
            return;
        }
        // The region counts in pixels of `screen`: one of 300 by 200 at (100, 50) gives a 300 by
        // 200 picture. The cut is made here, and only its encoding is left to the background.
        self->takeCapturedImage([cut = screen.copy(*region)] { return Clipboard::pngBytes(cut); });
    });
    // On the screen the picture was taken of (the whole desktop on X11 and with one output).
    if (QScreen* target = QGuiApplication::primaryScreen()) {
        picker->setGeometry(target->geometry());
    }
    picker->showFullScreen();
    picker->raise();
    picker->activateWindow();
    picker->setFocus(Qt::ActiveWindowFocusReason); // Enter and Escape reach it before any click
}

} // namespace tavrix
