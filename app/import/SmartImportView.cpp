#include "app/import/SmartImportView.h"

#include <QApplication>
#include <QBuffer>
#include <QCheckBox>
#include <QDragEnterEvent>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QImageReader>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMimeData>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QSplitter>
#include <QStackedWidget>
#include <QThreadPool>
#include <QTime>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/import/ConversationList.h"
#include "app/import/DraftCardView.h"
#include "app/state/AppNavigationState.h"
#include "app/state/StoreSignals.h"
#include "app/widgets/Capsule.h"
#include "app/widgets/FileChoosers.h"
#include "app/widgets/GroupCard.h"
#include "app/widgets/Icons.h"
#include "app/widgets/SegmentedControl.h"
#include "core/capture/ScreenCaptureService.h"
#include "core/conversations/AIConversationService.h"
#include "core/extraction/OCRImageRecognizer.h"
#include "core/model/AIProviderType.h"
#include "core/ocr/OCRService.h"
#include "core/store/ReminderStore.h"
#include "core/text/Text.h"
#include "platform/Clipboard.h"
#include "platform/PortalScreenshotProvider.h"

namespace tavrix {

namespace {

constexpr int kImageAllocationLimitMB = 256;
// Image files larger than this are not read whole (a screenshot is far smaller).
constexpr qint64 kMaxImageFileBytes = qint64(256) << 20;

QPushButton*
button(const QString& text, std::string_view symbol, const char* name, QWidget* parent, bool prominent = false)
{
    auto* b = new QPushButton(text, parent);
    b->setObjectName(QString::fromLatin1(name));
    b->setAutoDefault(false);
    if (!symbol.empty()) {
        b->setIcon(symbolIcon(symbol,
                              prominent ? parent->palette().color(QPalette::HighlightedText)
                                        : tintColor(Tint::primary, parent->palette())));
    }
    if (prominent) {
        QPalette p = b->palette();
        p.setColor(QPalette::Button, parent->palette().color(QPalette::Highlight));
        p.setColor(QPalette::ButtonText, parent->palette().color(QPalette::HighlightedText));
        b->setPalette(p);
    }
    return b;
}

// An image file read off the GUI thread: its bytes and the decoded picture.
struct LoadedImage
{
    QImage image;
    std::string bytes;
    QImage preview;
};

// What the drop zone shows: small enough to scale on the GUI thread without a pause.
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

} // namespace

QImage decodeImageBytes(const QByteArray& data)
{
    QBuffer buffer;
    buffer.setData(data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setAllocationLimit(kImageAllocationLimitMB);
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
        decoded->rgba.data(), decoded->width, decoded->height, decoded->width * 4, QImage::Format_RGBA8888);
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

QThreadPool& SmartImportView::recognitionPool()
{
    static QThreadPool* pool = [] {
        auto* p = new QThreadPool;
        p->setMaxThreadCount(1);
        p->setExpiryTimeout(-1);
        return p;
    }();
    return *pool;
}

// The screenshot tab's drop zone: the image with its name, or the hint; accepts images and files.
class DropZone final : public QFrame
{
  public:
    explicit DropZone(SmartImportView* view, QWidget* parent)
        : QFrame(parent)
        , m_view(view)
    {
        setObjectName(QStringLiteral("importDropZone"));
        setAcceptDrops(true);
        setMinimumHeight(240);
        setMaximumHeight(330);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(14, 14, 14, 14);
        m_empty = new QWidget(this);
        auto* empty = new QVBoxLayout(m_empty);
        empty->addStretch();
        auto* icon = new QLabel(m_empty);
        icon->setAlignment(Qt::AlignCenter);
        icon->setPixmap(
            symbolPixmap("photo.on.rectangle.angled", 38, tintColor(Tint::secondary, palette()), devicePixelRatioF()));
        auto* headline = new QLabel(QStringLiteral("把微信/飞书/日历/AI 聊天截图拖到这里"), m_empty);
        headline->setAlignment(Qt::AlignCenter);
        headline->setFont(roleFont(font(), 1.05, QFont::DemiBold));
        headline->setWordWrap(true);
        auto* caption = tintedLabel(QStringLiteral("或点击上方「区域截屏」「粘贴截图」，支持 PNG / JPG / HEIC"),
                                    m_empty,
                                    Tint::secondary,
                                    0.85);
        caption->setAlignment(Qt::AlignCenter);
        caption->setWordWrap(true);
        empty->addWidget(icon);
        empty->addWidget(headline);
        empty->addWidget(caption);
        empty->addStretch();
        column->addWidget(m_empty);
        m_filled = new QWidget(this);
        auto* filled = new QVBoxLayout(m_filled);
        filled->setContentsMargins(0, 0, 0, 0);
        m_picture = new QLabel(m_filled);
        m_picture->setObjectName(QStringLiteral("importImagePreview"));
        m_picture->setAlignment(Qt::AlignCenter);
        m_picture->setMinimumHeight(120);
        auto* nameRow = new QHBoxLayout;
        m_name = tintedLabel(QString(), m_filled, Tint::secondary, 0.85);
        m_name->setObjectName(QStringLiteral("importImageName"));
        m_clear = new QPushButton(QStringLiteral("清除图片"), m_filled);
        m_clear->setObjectName(QStringLiteral("clearImageButton"));
        m_clear->setFlat(true);
        m_clear->setAutoDefault(false);
        m_clear->setFont(roleFont(font(), 0.85));
        nameRow->addWidget(m_name, 1);
        nameRow->addWidget(m_clear);
        filled->addWidget(m_picture, 1);
        filled->addLayout(nameRow);
        column->addWidget(m_filled);
        m_filled->hide();
    }

    QPushButton* clearButton() const
    {
        return m_clear;
    }

    void show(const std::optional<QImage>& image, const QImage& preview, const std::optional<QString>& name)
    {
        m_empty->setVisible(!image);
        m_filled->setVisible(image.has_value());
        if (image) {
            const QSize room(std::max(100, width() - 40), std::min(280, std::max(100, height() - 60)));
            QPixmap pixmap = QPixmap::fromImage(
                preview.scaled(room * devicePixelRatioF(), Qt::KeepAspectRatio, Qt::SmoothTransformation));
            pixmap.setDevicePixelRatio(devicePixelRatioF());
            m_picture->setPixmap(rounded(pixmap));
            m_name->setText(name.value_or(QStringLiteral("已加载截图")));
        }
    }

  protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QColor accent = palette().color(QPalette::Highlight);
        if (m_hover) {
            p.setBrush(withOpacity(accent, 0.10));
            p.setPen(QPen(accent, 2));
        } else {
            p.setBrush(withOpacity(palette().color(QPalette::WindowText), 0.03));
            p.setPen(QPen(withOpacity(palette().color(QPalette::WindowText), 0.15), 1));
        }
        p.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 12, 12);
    }
    void dragEnterEvent(QDragEnterEvent* event) override
    {
        if (event->mimeData()->hasImage() || event->mimeData()->hasUrls()) {
            m_hover = true;
            update();
            event->acceptProposedAction();
        }
    }
    void dragLeaveEvent(QDragLeaveEvent*) override
    {
        m_hover = false;
        update();
    }
    void dropEvent(QDropEvent* event) override
    {
        m_hover = false;
        update();
        if (m_view->handleImageDrop(event->mimeData())) {
            event->acceptProposedAction();
        }
    }
    void resizeEvent(QResizeEvent* event) override
    {
        QFrame::resizeEvent(event);
        if (m_view->selectedImage()) {
            show(m_view->selectedImage(), m_view->preview(), m_view->selectedImageName());
        }
    }

  private:
    static QPixmap rounded(const QPixmap& source)
    {
        QPixmap out(source.size());
        out.setDevicePixelRatio(source.devicePixelRatio());
        out.fill(Qt::transparent);
        QPainter p(&out);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        path.addRoundedRect(QRectF(QPointF(0, 0), source.deviceIndependentSize()), 8, 8);
        p.setClipPath(path);
        p.drawPixmap(0, 0, source);
        return out;
    }

    SmartImportView* m_view;
    QWidget* m_empty;
    QWidget* m_filled;
    QLabel* m_picture;
    QLabel* m_name;
    QPushButton* m_clear;
    bool m_hover = false;
};

ImportServices ImportServices::defaults(std::optional<std::filesystem::path> home, const Clock* clock)
{
    ImportServices s;
    s.extractImage =
        [clock](const std::string& image, const std::optional<std::string>& name, const AppSettings& settings) {
            OCRImageRecognizer recognizer;
            ExtractionEnvironment env;
            env.clock = clock;
            env.recognizer = &recognizer;
            return AIExtractionService::extractFromImage(image, name, settings, env);
        };
    s.extractText = [clock](const std::string& text, const ReminderSource& source, const AppSettings& settings) {
        ExtractionEnvironment env;
        env.clock = clock;
        return AIExtractionService::extractFromText(text, source, settings, env);
    };
    s.extractConversation = [clock](const LocalAIConversation& c, const AppSettings& settings) {
        ExtractionEnvironment env;
        env.clock = clock;
        return AIExtractionService::extractFromConversation(c, settings, env);
    };
    s.scan = [home](const std::vector<std::string>& paths) {
        return home ? AIConversationService::scanAllConversations(paths, *home)
                    : AIConversationService::scanAllConversations(paths);
    };
    s.warmUp = [] {
        QImage blank(64, 32, QImage::Format_RGB32);
        blank.fill(Qt::white);
        (void)OCRService::recognizeText(Clipboard::pngBytes(blank));
    };
    s.capture = [] {
        auto provider = defaultCaptureProvider();
        return ScreenCaptureService::captureInteractiveArea(provider.get());
    };
    s.chooseImage = [](QWidget* parent) -> std::optional<QString> {
        const QString path =
            QFileDialog::getOpenFileName(parent,
                                         QStringLiteral("选择图片"),
                                         QString(),
                                         QStringLiteral("图片 (*.png *.jpg *.jpeg *.heic *.heif *.gif *.bmp *.webp)"));
        return path.isEmpty() ? std::nullopt : std::optional(path);
    };
    s.choosePath = chooseChatPath;
    return s;
}

const QString& SmartImportView::sampleChatText()
{
    static const QString text = QStringLiteral("AI: 帮你整理了接下来需要完成的事项：\n"
                                               "1. 明天下午3点前提交 Q4 项目进度报告（紧急）\n"
                                               "2. 周五上午10:30和设计团队开新版首页评审会\n"
                                               "3. 记得下周一续费云服务器并备份数据库\n"
                                               "4. 今晚8点去拿楼下的顺丰快递");
    return text;
}

SmartImportView::SmartImportView(ReminderStore& store,
                                 StoreSignals& storeSignals,
                                 AppNavigationState& navigation,
                                 ImportServices services,
                                 QWidget* parent)
    : QDialog(parent)
    , m_store(store)
    , m_navigation(navigation)
    , m_services(std::move(services))
    , m_conversations(std::make_shared<const std::vector<LocalAIConversation>>())
{
    setObjectName(QStringLiteral("smartImportSheet"));
    setWindowTitle(QStringLiteral("智能提取提醒事项"));
    setWindowModality(Qt::WindowModal);
    setMinimumSize(780, 580);
    resize(860, 620);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    // Header: the tab picker between the headline and 关闭.
    auto* header = new QHBoxLayout;
    header->setContentsMargins(16, 12, 16, 12);
    auto* icon = new QLabel(this);
    icon->setPixmap(symbolPixmap("sparkles", 18, tintColor(Tint::purple, palette()), devicePixelRatioF()));
    auto* headline = new QLabel(QStringLiteral("智能提取提醒事项"), this);
    headline->setFont(roleFont(font(), 1.1, QFont::DemiBold));
    m_tabs = new SegmentedControl({rawValue(SmartImportTab::screenshot),
                                   rawValue(SmartImportTab::chatText),
                                   rawValue(SmartImportTab::aiChatName)},
                                  this);
    m_tabs->setObjectName(QStringLiteral("importTabs"));
    m_tabs->setFixedWidth(340);
    for (int i = 0; i < 3; ++i) {
        auto* b = static_cast<QToolButton*>(m_tabs->button(i));
        b->setIcon(symbolIcon(iconName(SmartImportTab(i)), tintColor(Tint::primary, palette())));
        b->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    }
    connect(m_tabs, &SegmentedControl::currentIndexChanged, this, [this](int i) {
        m_navigation.setSmartImportTab(SmartImportTab(i));
    });
    auto* close = new QPushButton(QStringLiteral("关闭"), this);
    close->setObjectName(QStringLiteral("importCloseButton"));
    close->setAutoDefault(false);
    connect(close, &QPushButton::clicked, this, &QDialog::reject); // Escape too
    header->addWidget(icon);
    header->addWidget(headline);
    header->addStretch();
    header->addWidget(m_tabs);
    header->addStretch();
    header->addWidget(close);
    column->addLayout(header);
    column->addWidget(divider(this));

    auto* split = new QSplitter(Qt::Horizontal, this);
    split->setChildrenCollapsible(false);
    m_inputs = new QStackedWidget(split);
    m_inputs->setMinimumWidth(380);
    for (int i = 0; i < 3; ++i) {
        auto* pane = new QWidget(m_inputs);
        m_inputs->addWidget(pane);
    }
    buildScreenshotTab(m_inputs->widget(0));
    buildChatTextTab(m_inputs->widget(1));
    buildAIChatTab(m_inputs->widget(2));
    auto* review = new QWidget(split);
    review->setObjectName(QStringLiteral("rightReviewPane"));
    review->setMinimumWidth(330);
    review->setAutoFillBackground(true);
    review->setBackgroundRole(QPalette::Base);
    buildReviewPane(review);
    split->addWidget(m_inputs);
    split->addWidget(review);
    split->setSizes({440, 380});
    column->addWidget(split, 1);

    connect(&navigation, &AppNavigationState::changed, this, &SmartImportView::refreshTab);
    connect(&storeSignals, &StoreSignals::settingsChanged, this, [this] {
        refreshEngineLine();
        m_autoAdd->blockSignals(true);
        m_autoAdd->setChecked(m_store.settings().autoAddExtractedItems);
        m_autoAdd->blockSignals(false);
        m_chatModel->touch();
    });
    refreshTab();
    refreshImage();
    refreshChats();
    refreshReview();
    refreshEngineLine();
}

SmartImportView::~SmartImportView() = default;

// ---- the screenshot tab ------------------------------------------------------------------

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

// ---- the chat-text tab -------------------------------------------------------------------

void SmartImportView::buildChatTextTab(QWidget* pane)
{
    pane->setObjectName(QStringLiteral("chatTextTabView"));
    auto* column = new QVBoxLayout(pane);
    column->setContentsMargins(16, 14, 12, 14);
    column->setSpacing(10);
    auto* top = new QHBoxLayout;
    auto* label = new QLabel(QStringLiteral("粘贴你与 AI 或同事的聊天记录"), pane);
    label->setFont(roleFont(font(), 0.95, QFont::DemiBold));
    auto* paste = button(QStringLiteral("粘贴剪贴板"), {}, "pasteTextButton", pane);
    connect(paste, &QPushButton::clicked, this, [this] {
        if (auto text = Clipboard::readClipboardText()) {
            m_chatText->setPlainText(QString::fromStdString(*text));
        }
    });
    auto* sample = button(QStringLiteral("填入示例"), {}, "sampleTextButton", pane);
    connect(sample, &QPushButton::clicked, this, [this] { m_chatText->setPlainText(sampleChatText()); });
    top->addWidget(label);
    top->addStretch();
    top->addWidget(paste);
    top->addWidget(sample);
    column->addLayout(top);
    m_chatText = new QPlainTextEdit(pane);
    m_chatText->setObjectName(QStringLiteral("chatTextEdit"));
    m_chatText->setTabChangesFocus(true);
    m_chatText->setAccessibleName(QStringLiteral("聊天记录"));
    column->addWidget(m_chatText, 1);
    auto* bottom = new QHBoxLayout;
    m_engineLine = tintedLabel(QString(), pane, Tint::secondary, 0.85);
    m_engineLine->setObjectName(QStringLiteral("chatEngineLine"));
    m_extractText = button(QStringLiteral("智能提取事项"), "sparkles", "extractTextButton", pane, true);
    connect(m_extractText, &QPushButton::clicked, this, [this] {
        runTextExtraction(m_chatText->toPlainText(), ReminderSource::chatText());
    });
    connect(m_chatText, &QPlainTextEdit::textChanged, this, &SmartImportView::refreshReview);
    bottom->addWidget(m_engineLine, 1);
    bottom->addWidget(m_extractText);
    column->addLayout(bottom);
}

void SmartImportView::refreshEngineLine()
{
    const AppSettings& s = m_store.settings();
    m_engineLine->setText(QStringLiteral("当前引擎：") +
                          (s.isAIConfigured()
                               ? QString::fromUtf8(shortName(s.aiProvider).data()) + QStringLiteral(" (") +
                                     QString::fromStdString(s.modelName) + QStringLiteral(")")
                               : QStringLiteral("本地离线中文智能提取")));
}

// ---- the AI-chat tab ---------------------------------------------------------------------

void SmartImportView::buildAIChatTab(QWidget* pane)
{
    pane->setObjectName(QStringLiteral("aiChatNameTabView"));
    auto* column = new QVBoxLayout(pane);
    column->setContentsMargins(16, 14, 12, 14);
    column->setSpacing(8);
    auto* searchFrame = new QFrame(pane);
    searchFrame->setFrameShape(QFrame::StyledPanel);
    auto* search = new QHBoxLayout(searchFrame);
    search->setContentsMargins(8, 2, 4, 2);
    auto* glass = new QLabel(searchFrame);
    glass->setPixmap(symbolPixmap("magnifyingglass", 14, tintColor(Tint::secondary, palette()), devicePixelRatioF()));
    m_query = new QLineEdit(searchFrame);
    m_query->setObjectName(QStringLiteral("chatNameQuery"));
    m_query->setFrame(false);
    m_query->setPlaceholderText(QStringLiteral("输入你与 AI 的聊天名字或关键词，回车即提取..."));
    m_query->setAccessibleName(QStringLiteral("聊天名字"));
    m_queryClear = new QToolButton(searchFrame);
    m_queryClear->setObjectName(QStringLiteral("chatNameClear"));
    m_queryClear->setIcon(symbolIcon("xmark.circle.fill", tintColor(Tint::secondary, palette())));
    m_queryClear->setAutoRaise(true);
    m_queryClear->setToolTip(QStringLiteral("清除"));
    m_queryClear->setAccessibleName(QStringLiteral("清除"));
    m_queryClear->hide();
    connect(m_queryClear, &QToolButton::clicked, m_query, &QLineEdit::clear);
    auto* rescan = new QToolButton(searchFrame);
    rescan->setObjectName(QStringLiteral("rescanChatsButton"));
    rescan->setIcon(symbolIcon("arrow.clockwise", tintColor(Tint::secondary, palette())));
    rescan->setAutoRaise(true);
    rescan->setToolTip(QStringLiteral("重新扫描本地 AI 对话"));
    rescan->setAccessibleName(rescan->toolTip());
    connect(rescan, &QToolButton::clicked, this, &SmartImportView::loadLocalConversations);
    connect(m_query, &QLineEdit::textChanged, this, [this](const QString& t) {
        m_queryClear->setVisible(!t.isEmpty());
        refreshChats();
    });
    connect(m_query, &QLineEdit::returnPressed, this, &SmartImportView::submitSearch);
    search->addWidget(glass);
    search->addWidget(m_query, 1);
    search->addWidget(m_queryClear);
    search->addWidget(rescan);
    column->addWidget(searchFrame);

    auto* filters = new QHBoxLayout;
    auto* chipsScroll = new QScrollArea(pane);
    chipsScroll->setFrameShape(QFrame::NoFrame);
    chipsScroll->setWidgetResizable(true);
    chipsScroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    chipsScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_chips = new QWidget(chipsScroll);
    m_chips->setObjectName(QStringLiteral("sourceChips"));
    m_chipsLayout = new QHBoxLayout(m_chips);
    m_chipsLayout->setContentsMargins(0, 0, 0, 0);
    m_chipsLayout->setSpacing(6);
    chipsScroll->setWidget(m_chips);
    chipsScroll->setFixedHeight(QFontMetrics(roleFont(font(), 0.82)).height() + 14);
    auto* importFile = new QToolButton(pane);
    importFile->setObjectName(QStringLiteral("importChatFileButton"));
    importFile->setText(QStringLiteral("导入聊天文件"));
    importFile->setIcon(symbolIcon("folder.badge.plus", tintColor(Tint::accent, palette())));
    importFile->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    importFile->setFont(roleFont(font(), 0.85));
    importFile->setToolTip(
        QStringLiteral("导入 ChatGPT 导出的 conversations.json 或存放 AI 聊天记录的 Markdown/TXT 文件夹"));
    connect(importFile, &QToolButton::clicked, this, &SmartImportView::importCustomChatPath);
    filters->addWidget(chipsScroll, 1);
    filters->addWidget(importFile);
    column->addLayout(filters);

    m_chatBody = new QStackedWidget(pane);
    auto* scanning = new QWidget(m_chatBody);
    scanning->setObjectName(QStringLiteral("chatScanning"));
    auto* scanningColumn = new QVBoxLayout(scanning);
    auto* scanRow = new QHBoxLayout;
    scanRow->addWidget(new Spinner(16, scanning));
    scanRow->addWidget(tintedLabel(QStringLiteral("正在扫描本地 AI 对话记录..."), scanning, Tint::secondary, 0.95));
    scanRow->addStretch();
    scanningColumn->addLayout(scanRow);
    scanningColumn->addStretch();
    m_chatBody->addWidget(scanning);
    m_chatList = new QListView(m_chatBody);
    m_chatList->setObjectName(QStringLiteral("chatList"));
    m_chatList->setFrameShape(QFrame::NoFrame);
    m_chatList->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_chatList->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_chatList->setUniformItemSizes(true);
    m_chatList->setSelectionMode(QAbstractItemView::NoSelection);
    m_chatModel = new ConversationListModel(this);
    m_chatList->setModel(m_chatModel);
    m_chatDelegate = new ConversationDelegate(
        m_chatList,
        {[this](const LocalAIConversation& c) { return m_store.isWatched(c.id); },
         [this] { return m_isExtracting; },
         [this](const LocalAIConversation& c) { extractFromChat(c); },
         [this](const LocalAIConversation& c) {
             m_store.toggleWatchChat({c.id, c.title, std::string(displayName(c.sourceApp)), c.filePath});
             m_chatModel->touch();
         }});
    m_chatList->setItemDelegate(m_chatDelegate);
    m_chatBody->addWidget(m_chatList);
    auto* empty = new QWidget(m_chatBody);
    empty->setObjectName(QStringLiteral("chatEmpty"));
    auto* emptyColumn = new QVBoxLayout(empty);
    emptyColumn->addStretch();
    auto* bubble = new QLabel(empty);
    bubble->setAlignment(Qt::AlignCenter);
    bubble->setPixmap(symbolPixmap(
        "bubble.left.and.exclamationmark.bubble.right", 32, tintColor(Tint::tertiary, palette()), devicePixelRatioF()));
    m_chatEmptyHeadline = tintedLabel(QString(), empty, Tint::secondary, 1.0, QFont::Medium);
    m_chatEmptyHeadline->setObjectName(QStringLiteral("chatEmptyHeadline"));
    m_chatEmptyHeadline->setAlignment(Qt::AlignCenter);
    m_chatEmptyHeadline->setWordWrap(true);
    auto* hint = tintedLabel(QStringLiteral("自动支持读取 Antigravity、Claude Code、Codex 本地对话，也可点击右上角导入 "
                                            "ChatGPT conversations.json 或本地聊天文档。"),
                             empty,
                             Tint::tertiary,
                             0.85);
    hint->setAlignment(Qt::AlignCenter);
    hint->setWordWrap(true);
    hint->setFixedWidth(320);
    hint->setMinimumHeight(hint->heightForWidth(320));
    emptyColumn->addWidget(bubble);
    emptyColumn->addWidget(m_chatEmptyHeadline);
    auto* hintRow = new QHBoxLayout;
    hintRow->addStretch();
    hintRow->addWidget(hint);
    hintRow->addStretch();
    emptyColumn->addLayout(hintRow);
    emptyColumn->addStretch();
    m_chatBody->addWidget(empty);
    column->addWidget(m_chatBody, 1);
}

void SmartImportView::refreshChats()
{
    if (m_isScanning) {
        m_chatBody->setCurrentIndex(0);
        return;
    }
    const unsigned generation = ++m_searchGeneration;
    const std::string query = m_query->text().toStdString();
    if (text::trim(query).empty()) {
        // No query: the source filter alone, at once.
        showChats(generation, AIConversationService::searchPointers({}, *m_conversations, m_sourceFilter));
        return;
    }
    QPointer<SmartImportView> self(this);
    QThreadPool::globalInstance()->start([self, generation, query, all = m_conversations, filter = m_sourceFilter] {
        auto found = AIConversationService::searchPointers(query, *all, filter);
        QMetaObject::invokeMethod(
            qApp,
            [self, generation, all, found = std::move(found)]() mutable {
                // `all` keeps the rows alive until the answer is shown (or dropped).
                if (self && generation == self->m_searchGeneration && all == self->m_conversations) {
                    self->showChats(generation, std::move(found));
                }
            },
            Qt::QueuedConnection);
    });
}

void SmartImportView::showChats(unsigned generation, std::vector<const LocalAIConversation*> found)
{
    m_shownGeneration = generation;
    const bool empty = found.empty();
    const LocalAIConversation* first = empty ? nullptr : found.front();
    m_chatModel->setConversations(m_conversations, std::move(found));
    m_chatBody->setCurrentIndex(empty ? 2 : 1);
    if (empty) {
        m_chatEmptyHeadline->setText(m_query->text().isEmpty() ? QStringLiteral("未扫描到本地 AI 对话")
                                                               : QStringLiteral("没有找到名字包含「") +
                                                                     m_query->text() + QStringLiteral("」的 AI 对话"));
    }
    if (m_submitPending) {
        m_submitPending = false;
        if (first) {
            extractFromChat(*first);
        }
    }
}

void SmartImportView::refreshChips()
{
    while (QLayoutItem* item = m_chipsLayout->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    std::map<AIChatSourceApp, int> counts;
    for (const auto& c : *m_conversations) {
        ++counts[c.sourceApp];
    }
    const auto chip = [this](const QString& text, std::optional<AIChatSourceApp> value, const QString& name) {
        auto* b = new QToolButton(m_chips);
        b->setObjectName(name);
        b->setText(text);
        b->setFont(roleFont(font(), 0.82, QFont::Medium));
        b->setAutoRaise(true);
        const bool selected = value == m_sourceFilter;
        QPalette p = b->palette();
        p.setColor(QPalette::ButtonText, selected ? QColor(Qt::white) : palette().color(QPalette::WindowText));
        p.setColor(QPalette::Button,
                   selected ? palette().color(QPalette::Highlight)
                            : withOpacity(tintColor(Tint::secondary, palette()), 0.14));
        b->setPalette(p);
        b->setAutoFillBackground(true);
        b->setCheckable(true);
        b->setChecked(selected);
        connect(b, &QToolButton::clicked, this, [this, value] {
            m_sourceFilter = value;
            refreshChips();
            refreshChats();
        });
        m_chipsLayout->addWidget(b);
    };
    chip(QStringLiteral("全部 (%1)").arg(m_conversations->size()), std::nullopt, QStringLiteral("chip-all"));
    for (const AIChatSourceApp app : EnumCases<AIChatSourceApp>::all) {
        if (const auto it = counts.find(app); it != counts.end()) {
            chip(QString::fromUtf8(displayName(app).data()) + QStringLiteral(" (%1)").arg(it->second),
                 app,
                 QStringLiteral("chip-") + QString::fromUtf8(rawValue(app).data()));
        }
    }
    m_chipsLayout->addStretch();
}

void SmartImportView::loadLocalConversations()
{
    m_isScanning = true;
    refreshChats();
    QPointer<SmartImportView> self(this);
    QThreadPool::globalInstance()->start([self, scan = m_services.scan, paths = m_store.settings().customChatPaths] {
        auto found = scan ? scan(paths) : std::vector<LocalAIConversation>{};
        QMetaObject::invokeMethod(
            qApp,
            [self, found = std::move(found)]() mutable {
                if (!self) {
                    return;
                }
                self->m_conversations = std::make_shared<const std::vector<LocalAIConversation>>(std::move(found));
                self->m_isScanning = false;
                self->refreshChips();
                self->refreshChats();
                emit self->scanFinished();
            },
            Qt::QueuedConnection);
    });
}

void SmartImportView::submitSearch()
{
    // The first of the list for this query; when its search is still running, as soon as it ends.
    // Not held back by a running extraction.
    if (m_shownGeneration != m_searchGeneration || m_isScanning) {
        m_submitPending = true;
        return;
    }
    if (m_chatModel->rowCount() > 0) {
        extractFromChat(m_chatModel->conversation(0));
    }
}

void SmartImportView::importCustomChatPath()
{
    if (!m_services.choosePath) {
        return;
    }
    const auto chosen = m_services.choosePath(
        this,
        QStringLiteral("选择 ChatGPT 导出的 conversations.json，或包含 AI 聊天记录 (.md/.txt) 的文件夹"),
        QStringLiteral("导入"));
    if (!chosen) {
        return;
    }
    const std::string path = chosen->toStdString();
    AppSettings settings = m_store.settings();
    if (std::find(settings.customChatPaths.begin(), settings.customChatPaths.end(), path) ==
        settings.customChatPaths.end()) {
        settings.customChatPaths.push_back(path);
        m_store.setSettings(std::move(settings));
        m_store.saveSettings();
    }
    loadLocalConversations();
}

// ---- the review pane ---------------------------------------------------------------------

void SmartImportView::buildReviewPane(QWidget* pane)
{
    auto* column = new QVBoxLayout(pane);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* top = new QVBoxLayout;
    top->setContentsMargins(14, 14, 14, 10);
    top->setSpacing(6);
    auto* header = new QHBoxLayout;
    auto* title = new QLabel(QStringLiteral("提取到的提醒事项"), pane);
    title->setFont(roleFont(font(), 0.95, QFont::DemiBold));
    m_selectedCount = tintedLabel(QString(), pane, Tint::secondary, 0.85);
    m_selectedCount->setObjectName(QStringLiteral("selectedCount"));
    header->addWidget(title);
    header->addStretch();
    header->addWidget(m_selectedCount);
    top->addLayout(header);
    m_engineRow = new QWidget(pane);
    auto* engine = new QHBoxLayout(m_engineRow);
    engine->setContentsMargins(0, 0, 0, 0);
    engine->setSpacing(4);
    auto* cpu = new QLabel(m_engineRow);
    cpu->setPixmap(symbolPixmap("cpu", 11, tintColor(Tint::secondary, palette()), devicePixelRatioF()));
    m_engineText = tintedLabel(QString(), m_engineRow, Tint::secondary, 0.8);
    m_engineText->setObjectName(QStringLiteral("engineUsedLabel"));
    engine->addWidget(cpu);
    engine->addWidget(m_engineText, 1);
    top->addWidget(m_engineRow);
    m_warningRow = new QFrame(pane);
    m_warningRow->setObjectName(QStringLiteral("warningBanner"));
    m_warningRow->setAutoFillBackground(true);
    {
        QPalette p = m_warningRow->palette();
        p.setColor(QPalette::Window, withOpacity(tintColor(Tint::orange, palette()), 0.12));
        m_warningRow->setPalette(p);
    }
    auto* warning = new QHBoxLayout(m_warningRow);
    warning->setContentsMargins(8, 6, 8, 6);
    auto* triangle = new QLabel(m_warningRow);
    triangle->setPixmap(
        symbolPixmap("exclamationmark.triangle.fill", 14, tintColor(Tint::orange, palette()), devicePixelRatioF()));
    m_warningText = new QLabel(m_warningRow);
    m_warningText->setObjectName(QStringLiteral("warningText"));
    m_warningText->setWordWrap(true);
    m_warningText->setFont(roleFont(font(), 0.85));
    warning->addWidget(triangle, 0, Qt::AlignTop);
    warning->addWidget(m_warningText, 1);
    top->addWidget(m_warningRow);
    column->addLayout(top);
    column->addWidget(divider(pane));

    m_reviewBody = new QStackedWidget(pane);
    auto* extracting = new QWidget(m_reviewBody);
    extracting->setObjectName(QStringLiteral("reviewExtracting"));
    auto* extractingColumn = new QVBoxLayout(extracting);
    extractingColumn->addStretch();
    auto* spinnerRow = new QHBoxLayout;
    spinnerRow->addStretch();
    spinnerRow->addWidget(new Spinner(24, extracting));
    spinnerRow->addStretch();
    extractingColumn->addLayout(spinnerRow);
    auto* busy = tintedLabel(QStringLiteral("正在智能识别并分析提醒事项..."), extracting, Tint::secondary, 0.95);
    busy->setAlignment(Qt::AlignCenter);
    extractingColumn->addWidget(busy);
    extractingColumn->addStretch();
    m_reviewBody->addWidget(extracting);
    auto* cardsScroll = new QScrollArea(m_reviewBody);
    cardsScroll->setObjectName(QStringLiteral("draftCards"));
    cardsScroll->setWidgetResizable(true);
    cardsScroll->setFrameShape(QFrame::NoFrame);
    cardsScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* cards = new QWidget(cardsScroll);
    m_cardsLayout = new QVBoxLayout(cards);
    m_cardsLayout->setContentsMargins(12, 12, 12, 12);
    m_cardsLayout->setSpacing(10);
    cardsScroll->setWidget(cards);
    m_reviewBody->addWidget(cardsScroll);
    auto* empty = new QWidget(m_reviewBody);
    empty->setObjectName(QStringLiteral("reviewEmpty"));
    auto* emptyColumn = new QVBoxLayout(empty);
    emptyColumn->addStretch();
    auto* wand = new QLabel(empty);
    wand->setAlignment(Qt::AlignCenter);
    wand->setPixmap(symbolPixmap("wand.and.stars", 34, tintColor(Tint::tertiary, palette()), devicePixelRatioF()));
    auto* line = tintedLabel(
        QStringLiteral("在左侧提供截图、聊天文字或选择 AI 对话"), empty, Tint::secondary, 0.95, QFont::Medium);
    line->setAlignment(Qt::AlignCenter);
    line->setWordWrap(true);
    auto* caption = tintedLabel(QStringLiteral("系统会自动提取待办标题、时间、优先级，你可以在这里微调后一键入库。"),
                                empty,
                                Tint::tertiary,
                                0.85);
    caption->setAlignment(Qt::AlignCenter);
    caption->setWordWrap(true);
    caption->setFixedWidth(250);
    caption->setMinimumHeight(caption->heightForWidth(250));
    emptyColumn->addWidget(wand);
    emptyColumn->addWidget(line);
    auto* captionRow = new QHBoxLayout;
    captionRow->addStretch();
    captionRow->addWidget(caption);
    captionRow->addStretch();
    emptyColumn->addLayout(captionRow);
    emptyColumn->addStretch();
    m_reviewBody->addWidget(empty);
    column->addWidget(m_reviewBody, 1);
    column->addWidget(divider(pane));

    auto* footer = new QFrame(pane);
    footer->setAutoFillBackground(true);
    footer->setBackgroundRole(QPalette::Window);
    auto* bar = new QHBoxLayout(footer);
    bar->setContentsMargins(14, 10, 14, 10);
    m_autoAdd = new QCheckBox(QStringLiteral("自动直接添加（免确认）"), footer);
    m_autoAdd->setObjectName(QStringLiteral("importAutoAddToggle"));
    m_autoAdd->setFont(roleFont(font(), 0.85));
    m_autoAdd->setChecked(m_store.settings().autoAddExtractedItems);
    connect(m_autoAdd, &QCheckBox::toggled, this, [this](bool on) {
        AppSettings s = m_store.settings();
        s.autoAddExtractedItems = on;
        m_store.setSettings(std::move(s));
        m_store.saveSettings();
    });
    m_add = button(QString(), "checkmark", "addDraftsButton", footer, true);
    connect(m_add, &QPushButton::clicked, this, &SmartImportView::addSelected);
    bar->addWidget(m_autoAdd);
    bar->addStretch();
    bar->addWidget(m_add);
    column->addWidget(footer);
}

void SmartImportView::rebuildDrafts()
{
    while (QLayoutItem* item = m_cardsLayout->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    for (std::size_t i = 0; i < m_drafts.size(); ++i) {
        auto* card = new DraftCardView(
            m_drafts[i], [this] { return m_store.now(); }, m_cardsLayout->parentWidget());
        connect(card, &DraftCardView::changed, this, [this, i](const DraftReminder& d) {
            if (i < m_drafts.size()) {
                m_drafts[i] = d;
                refreshReview();
            }
        });
        m_cardsLayout->addWidget(card);
    }
    m_cardsLayout->addStretch();
}

void SmartImportView::refreshReview()
{
    const auto selected =
        std::count_if(m_drafts.begin(), m_drafts.end(), [](const DraftReminder& d) { return d.isSelected; });
    m_selectedCount->setVisible(!m_drafts.empty());
    m_selectedCount->setText(QStringLiteral("已选 %1/%2").arg(selected).arg(m_drafts.size()));
    m_engineRow->setVisible(!m_engineLabel.isEmpty());
    m_engineText->setText(m_engineLabel);
    m_warningRow->setVisible(m_warning.has_value());
    m_warningText->setText(m_warning.value_or(QString()));
    m_reviewBody->setCurrentIndex(m_isExtracting ? 0 : (m_drafts.empty() ? 2 : 1));
    m_add->setText(QStringLiteral("加入提醒 (%1)").arg(selected));
    m_add->setEnabled(selected > 0 && !m_isExtracting);
    m_extractText->setEnabled(!text::trim(m_chatText->toPlainText().toStdString()).empty() && !m_isExtracting);
    m_reRecognize->setEnabled(!m_isExtracting);
    m_reExtract->setEnabled(!m_isExtracting);
    m_chatModel->touch();
}

void SmartImportView::setWarning(std::optional<QString> warning)
{
    m_warning = std::move(warning);
    refreshReview();
}

void SmartImportView::addSelected()
{
    if (m_store.addDrafts(m_drafts, false) >= 1) {
        accept();
    }
}

// ---- extraction --------------------------------------------------------------------------

void SmartImportView::startExtraction(std::function<ExtractionResult()> work,
                                      std::function<void(const ExtractionResult&)> before,
                                      bool recognizes)
{
    const unsigned generation = ++m_generation;
    m_isExtracting = true;
    m_warning.reset();
    refreshReview();
    QPointer<SmartImportView> self(this);
    QThreadPool& pool = recognizes ? recognitionPool() : *QThreadPool::globalInstance();
    pool.start([self, generation, work = std::move(work), before = std::move(before)] {
        ExtractionResult result = work();
        QMetaObject::invokeMethod(
            qApp,
            [self, generation, before, result = std::move(result)] {
                // A newer extraction has started since: its result is the one that counts.
                if (!self || generation != self->m_generation) {
                    return;
                }
                if (before) {
                    before(result);
                }
                self->applyExtractionResult(result);
            },
            Qt::QueuedConnection);
    });
}

void SmartImportView::applyExtractionResult(const ExtractionResult& result)
{
    m_isExtracting = false;
    m_drafts = result.drafts;
    m_engineLabel = QString::fromStdString(result.engineLabel);
    m_warning = result.warningMessage ? std::optional(QString::fromStdString(*result.warningMessage)) : std::nullopt;
    rebuildDrafts();
    if (!m_drafts.empty() && m_store.settings().autoAddExtractedItems) {
        if (m_store.addDrafts(m_drafts, false) >= 1) {
            refreshReview();
            emit extractionFinished();
            accept();
            return;
        }
    }
    if (m_drafts.empty() && !m_warning) {
        m_warning = QStringLiteral(
            "未检测到明确的待办或提醒事项。你可以修改文字后重试，或在设置中接入 AI 大模型做更深层语义理解。");
    }
    refreshReview();
    emit extractionFinished();
}

void SmartImportView::runImageExtraction(QImage image, std::optional<std::string> bytes, std::optional<QString> name)
{
    const std::optional<std::string> fileName = name ? std::optional(name->toStdString()) : std::nullopt;
    startExtraction(
        [extract = m_services.extractImage, image, bytes, fileName, settings = m_store.settings()] {
            // A picture without its file's bytes (the clipboard, a drop) is encoded here, off the
            // GUI thread.
            const std::string encoded = bytes ? *bytes : Clipboard::pngBytes(image);
            return extract(encoded, fileName, settings);
        },
        [this](const ExtractionResult& result) {
            m_ocrText->setPlainText(QString::fromStdString(result.rawText));
            refreshImage();
        },
        true);
}

void SmartImportView::runTextExtraction(const QString& text, ReminderSource source)
{
    startExtraction(
        [extract = m_services.extractText, text = text.toStdString(), source, settings = m_store.settings()] {
            return extract(text, source, settings);
        });
}

void SmartImportView::extractFromChat(const LocalAIConversation& conversation)
{
    m_chatModel->setActiveId(conversation.id);
    startExtraction([extract = m_services.extractConversation, conversation, settings = m_store.settings()] {
        return extract(conversation, settings);
    });
}

QString SmartImportView::ocrText() const
{
    return m_ocrText->toPlainText();
}

// ---- images ------------------------------------------------------------------------------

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
    QPointer<SmartImportView> self(this);
    QThreadPool::globalInstance()->start([self, path] {
        auto loaded = loadImageFile(path);
        if (!loaded) {
            return; // unreadable or not an image: nothing changes
        }
        QMetaObject::invokeMethod(
            qApp,
            [self, loaded = std::move(*loaded), name = QFileInfo(path).fileName()] {
                if (!self) {
                    return;
                }
                self->setImage(loaded.image, name, loaded.preview);
                self->m_imageBytes = loaded.bytes;
                self->refreshImage();
                self->runImageExtraction(loaded.image, loaded.bytes, name);
            },
            Qt::QueuedConnection);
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
    QPointer<SmartImportView> self(this);
    QThreadPool::globalInstance()->start([self, capture = m_services.capture] {
        auto bytes = capture();
        if (!bytes) {
            return; // cancelled: no message
        }
        QImage image;
        image.loadFromData(reinterpret_cast<const uchar*>(bytes->data()), int(bytes->size()));
        if (image.isNull()) {
            return;
        }
        QImage preview = previewOf(image);
        QMetaObject::invokeMethod(
            qApp,
            [self, image, preview, bytes = std::move(*bytes)] {
                if (!self) {
                    return;
                }
                const QString name = QStringLiteral("屏幕截图 ") +
                                     QLocale::system().toString(QTime::currentTime(), QLocale::ShortFormat);
                self->setImage(image, name, preview);
                self->m_imageBytes = bytes;
                self->refreshImage();
                self->runImageExtraction(image, bytes, name);
            },
            Qt::QueuedConnection);
    });
}

// ---- appearance and tabs -----------------------------------------------------------------

void SmartImportView::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    if (m_appeared) {
        return;
    }
    m_appeared = true;
    if (m_services.warmUp && !m_navigation.pendingImportImage()) {
        recognitionPool().start(m_services.warmUp); // once per thread; later calls cost nothing
    }
    handlePendingNavTriggers();
    if (m_conversations->empty()) {
        loadLocalConversations();
    }
}

void SmartImportView::handlePendingNavTriggers()
{
    if (m_navigation.pendingImportImage()) {
        const QImage image = *m_navigation.pendingImportImage();
        const std::optional<QString> name = m_navigation.pendingImportImageName();
        m_navigation.setPendingImportImage(std::nullopt);
        m_navigation.setPendingImportImageName(std::nullopt);
        setImage(image, name);
        refreshImage();
        runImageExtraction(image, std::nullopt, name);
        return;
    }
    if (const auto text = m_navigation.pendingImportText()) {
        m_navigation.setPendingImportText(std::nullopt);
        m_chatText->setPlainText(*text);
        runTextExtraction(*text, ReminderSource::chatText("剪贴板文字"));
        return;
    }
    if (m_navigation.pendingAutoScreenCapture()) {
        m_navigation.setPendingAutoScreenCapture(false);
        runInteractiveScreenCapture();
    }
}

void SmartImportView::refreshTab()
{
    const int tab = int(m_navigation.smartImportTab());
    if (m_tabs->currentIndex() != tab) {
        m_tabs->setCurrentIndex(tab);
    }
    if (m_inputs->currentIndex() != tab) {
        m_inputs->setCurrentIndex(tab);
        if (m_navigation.smartImportTab() == SmartImportTab::aiChatName && m_conversations->empty() && !m_isScanning &&
            m_appeared) {
            loadLocalConversations();
        }
    }
}

} // namespace tavrix
