/*
 * Puts the import dialog together and runs its extractions. Three input panes for screenshots,
 * chat text and AI conversations feed one review pane, and each of them goes through
 * startExtraction, which works off the GUI thread and lets only the newest run deliver. The result
 * reaches applyExtractionResult, which replaces the drafts, the engine label and the warning that
 * refreshReview then shows. Images, text and capture requests left in the navigation state are
 * picked up when the dialog shows or that state changes. The panes must be built before the
 * refresh calls, which touch widgets across them.
 */
#include "app/import/SmartImportView.h"

#include <QApplication>
#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QShowEvent>
#include <QSplitter>
#include <QStackedWidget>
#include <QThreadPool>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/import/ConversationList.h"
#include "app/import/DropZone.h"
#include "app/state/AppNavigationState.h"
#include "app/state/Background.h"
#include "app/state/StoreSignals.h"
#include "app/widgets/FollowPalette.h"
#include "app/widgets/GroupCard.h"
#include "app/widgets/Icons.h"
#include "app/widgets/SegmentedControl.h"
#include "core/store/ReminderStore.h"
#include "platform/Clipboard.h"

namespace tavrix {

// One thread that never expires, so recognitions run one after another and what the warm-up loaded
// for that thread is still there for the next image. The pool is never deleted: its destructor
// would wait for a running recognition when the program ends.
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

SmartImportView::SmartImportView(ReminderStore& store,
                                 StoreSignals& storeSignals,
                                 AppNavigationState& navigation,
                                 ImportServices services,
                                 QWidget* parent)
    : QDialog(parent)
    , m_store(store)
    , m_navigation(navigation)
    , m_services(std::move(services))
    , m_conversations(std::make_shared<const std::vector<AIConversationSummary>>())
{
    // Comes before the connection below, which needs a catalog to connect to. One passed in is
    // shared with its other holders; one made here belongs to this window.
    if (!m_services.catalog) {
        m_services.catalog = std::make_shared<ConversationCatalog>(m_services.scan);
    }
    connect(m_services.catalog.get(), &ConversationCatalog::scanned, this, &SmartImportView::takeScan);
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
    followSymbolPixmap(icon, "sparkles", 18, Tint::purple);
    auto* headline = new QLabel(QStringLiteral("智能提取提醒事项"), this);
    headline->setFont(roleFont(font(), 1.1, QFont::DemiBold));
    // The order matters: the segment index is cast to SmartImportTab, and refreshTab uses the same
    // number for the page in m_inputs. A new tab needs the same place in all three.
    m_tabs = new SegmentedControl({rawValue(SmartImportTab::screenshot),
                                   rawValue(SmartImportTab::chatText),
                                   rawValue(SmartImportTab::aiChatName)},
                                  this);
    m_tabs->setObjectName(QStringLiteral("importTabs"));
    m_tabs->setFixedWidth(340);
    for (int i = 0; i < 3; ++i) {
        // The cast is unchecked and relies on SegmentedControl making its segments as QToolButton.
        auto* b = static_cast<QToolButton*>(m_tabs->button(i));
        followSymbolIcon(b, iconName(SmartImportTab(i)), Tint::primary);
        b->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    }
    // A click changes only the navigation state. The page turns in refreshTab, which runs on that
    // state's signal, so a tab chosen elsewhere in the app takes the same path.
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

    connect(&navigation, &AppNavigationState::changed, this, [this] {
        refreshTab();
        // Material handed over while the window is up (a second capture asked for from the menu,
        // the tray or the desktop) is taken at once, as when it opens; while a capture has the
        // window off the screen it waits for its return.
        if (m_appeared && isVisible()) {
            handlePendingNavTriggers();
        }
    });
    connect(&storeSignals, &StoreSignals::settingsChanged, this, [this] {
        refreshEngineLine();
        // Without the block, setChecked would emit `toggled`, and its handler would write the
        // settings back to the store while it is announcing them.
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

// ---- extraction --------------------------------------------------------------------------

void SmartImportView::startExtraction(std::function<ExtractionResult()> work,
                                      std::function<void(const ExtractionResult&)> before,
                                      bool recognizes)
{
    // Numbers the run so that a late result can be told from the current one. If run 5 starts
    // while run 4 is working, the result of run 4 finds 5 in m_generation and is dropped, and
    // m_isExtracting stays set until run 5 reports. The older work is not stopped, only ignored.
    const unsigned generation = ++m_generation;
    m_isExtracting = true;
    m_warning.reset();
    refreshReview();
    runInBackground(
        this,
        std::move(work),
        [generation, before = std::move(before)](SmartImportView& self, const ExtractionResult& result) {
            // A newer extraction has started since: its result is the one that counts.
            if (generation != self.m_generation) {
                return;
            }
            // Comes after the check above, so an outdated recognition cannot overwrite the text of
            // a newer image.
            if (before) {
                before(result);
            }
            self.applyExtractionResult(result);
        },
        recognizes ? recognitionPool() : *QThreadPool::globalInstance());
}

// Replaces the former result as a whole, edits made in its cards included. m_isExtracting is
// cleared first because refreshReview reads it to choose the page and enable the buttons.
void SmartImportView::applyExtractionResult(const ExtractionResult& result)
{
    m_isExtracting = false;
    m_drafts = result.drafts;
    m_engineLabel = QString::fromStdString(result.engineLabel);
    m_warning = result.warningMessage ? std::optional(QString::fromStdString(*result.warningMessage)) : std::nullopt;
    rebuildDrafts();
    if (!m_drafts.empty() && m_store.settings().autoAddExtractedItems) {
        // With automatic adding on, the dialog closes as soon as the store took at least one
        // draft. At zero the code goes on below and leaves the cards for the user to check.
        if (m_store.addDrafts(m_drafts, false) >= 1) {
            refreshReview();
            emit extractionFinished();
            accept();
            return;
        }
    }
    // Only fills a gap: a warning that came with the result says more and is kept.
    if (m_drafts.empty() && !m_warning) {
        m_warning = QStringLiteral(
            "未检测到明确的待办或提醒事项。你可以修改文字后重试，或在设置中接入 AI 大模型做更深层语义理解。");
    }
    refreshReview();
    emit extractionFinished();
}

void SmartImportView::runImageExtraction(std::string bytes, const QString& name)
{
    // The closure owns copies of the service, the bytes, the name and the settings, so the worker
    // reads nothing from the dialog. A setting changed during the run counts from the next one.
    startExtraction([extract = m_services.extractImage,
                     bytes = std::move(bytes),
                     fileName = std::optional(name.toStdString()),
                     settings = m_store.settings()] { return extract(bytes, fileName, settings); },
                    [this](const ExtractionResult& result) {
                        // The text goes in first, since refreshImage looks at the editor to decide
                        // whether its section shows.
                        m_ocrText->setPlainText(QString::fromStdString(result.rawText));
                        refreshImage();
                    },
                    true);
}

void SmartImportView::runTextExtraction(const QString& text, ReminderSource source)
{
    startExtraction([extract = m_services.extractText,
                     text = text.toStdString(),
                     source = std::move(source),
                     settings = m_store.settings()] { return extract(text, source, settings); });
}

// Starts from the list's summary and reads the messages as part of the background work, so a long
// conversation does not hold up the window.
void SmartImportView::extractFromChat(const AIConversationSummary& conversation)
{
    m_chatModel->setActiveId(conversation.id);
    startExtraction([extract = m_services.extractConversation,
                     load = m_services.load,
                     conversation,
                     settings = m_store.settings()] {
        // A missing file ends as an ordinary result with a warning and no drafts. It passes
        // through applyExtractionResult like the others, so the busy state ends and the reason is
        // shown.
        auto read = load ? load(conversation) : std::nullopt;
        if (!read) {
            ExtractionResult gone;
            gone.warningMessage = "未找到对话文件：" + conversation.title;
            return gone;
        }
        return extract(*read, settings);
    });
}

QString SmartImportView::ocrText() const
{
    return m_ocrText->toPlainText();
}

// ---- appearance and tabs -----------------------------------------------------------------

void SmartImportView::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    const bool first = !m_appeared;
    m_appeared = true;
    // A waiting image makes the warm-up needless: its own recognition runs on the same thread and
    // does the loading.
    if (first && m_services.warmUp && !m_navigation.pendingImportImage()) {
        recognitionPool().start(m_services.warmUp); // once per thread; later calls cost nothing
    }
    // Each time it shows: back on the screen after a capture, it takes what came meanwhile.
    handlePendingNavTriggers();
    if (!m_listed && !m_isScanning) {
        scanConversations(true);
    }
}

// Takes one thing per call, an image before text before a capture request. Each is cleared before
// it is acted on, so that a further call, such as one from the navigation state's change signal,
// does not find it again.
void SmartImportView::handlePendingNavTriggers()
{
    if (m_navigation.pendingImportImage()) {
        // Copied out first, because the next line empties the place it is read from.
        ImportImage image = *m_navigation.pendingImportImage();
        m_navigation.setPendingImportImage(std::nullopt);
        takeImage(std::move(image));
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

// Brings the tab picker and the page in line with the navigation state. The comparisons end the
// round trip: a changed segment sets the state, which leads back here and then finds nothing left
// to change.
void SmartImportView::refreshTab()
{
    const int tab = int(m_navigation.smartImportTab());
    if (m_tabs->currentIndex() != tab) {
        m_tabs->setCurrentIndex(tab);
    }
    if (m_inputs->currentIndex() != tab) {
        m_inputs->setCurrentIndex(tab);
        // Turning to the conversations starts a scan only when the list is empty and none is
        // running. During construction m_appeared is still false, so the first scan is left to
        // showEvent.
        if (m_navigation.smartImportTab() == SmartImportTab::aiChatName && m_conversations->empty() && !m_isScanning &&
            m_appeared) {
            scanConversations(true);
        }
    }
}

} // namespace tavrix
