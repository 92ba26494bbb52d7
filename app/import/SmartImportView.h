#pragma once

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QDialog>
#include <QImage>

#include "app/state/ImportImage.h"

#include "app/import/ImportServices.h"
#include "app/state/ConversationCatalog.h"
#include "core/conversations/LocalAIConversation.h"
#include "core/extraction/AIExtractionService.h"

class QCheckBox;
class QLabel;
class QMimeData;
class QLineEdit;
class QListView;
class QPlainTextEdit;
class QPushButton;
class QThreadPool;
class QScrollArea;
class QStackedWidget;
class QToolButton;
class QVBoxLayout;
class QLayout;

namespace tavrix {

class AppNavigationState;
class ConversationDelegate;
class ConversationListModel;
class DropZone;
class ReminderStore;
class SegmentedControl;
class Spinner;
class StoreSignals;
enum class SmartImportTab;

// The smart import window: a screenshot, pasted chat text or a local AI conversation becomes
// drafts, reviewed and edited here, then added. Extraction, recognition, capture and scans run on
// the thread pool; of overlapping extractions the most recently started one wins and the others'
// results are dropped. It takes the material the navigation state hands over when it appears.
class SmartImportView final : public QDialog
{
    Q_OBJECT

  public:
    static const QString& sampleChatText();
    // Recognition keeps its engines per thread: screenshots go to one long-lived thread of their
    // own, so the models are loaded once, not once for every thread of the general pool.
    static QThreadPool& recognitionPool();

    SmartImportView(ReminderStore& store,
                    StoreSignals& storeSignals,
                    AppNavigationState& navigation,
                    ImportServices services,
                    QWidget* parent);
    ~SmartImportView() override;

    // The state the window works with.
    bool isExtracting() const
    {
        return m_isExtracting;
    }
    // A scan for the window is running (its list, when it has one, is the last scan's meanwhile).
    bool isScanningChats() const
    {
        return m_isScanning;
    }
    const std::vector<DraftReminder>& extractedDrafts() const
    {
        return m_drafts;
    }
    const std::optional<QString>& warningBanner() const
    {
        return m_warning;
    }
    const QString& engineUsedLabel() const
    {
        return m_engineLabel;
    }
    // The picture of the screenshot in the drop zone (decoded from its bytes, scaled down when large).
    std::optional<QImage> selectedImage() const
    {
        return m_image ? std::optional(m_image->preview) : std::nullopt;
    }
    std::optional<QString> selectedImageName() const
    {
        return m_image ? std::optional(m_image->name) : std::nullopt;
    }
    const std::vector<AIConversationSummary>& allConversations() const
    {
        return *m_conversations;
    }
    QString ocrText() const;

    // The operations behind the buttons, for the menus and the tests.
    void runImageExtraction(std::string bytes, const QString& name);
    void runTextExtraction(const QString& text, ReminderSource source);
    // Reads the conversation's messages from its file, then extracts from them.
    void extractFromChat(const AIConversationSummary& conversation);
    void pasteImageFromClipboard();
    void loadLocalConversations();
    void addSelected();
    // Reads and decodes dropped or chosen image files off the GUI thread, then extracts; what is
    // no readable image is said in the warning line.
    void openImageFile(const QString& path);
    // Shows a screenshot and extracts from it (decoding it first, off the GUI thread, when it
    // comes undecoded).
    void takeImage(ImportImage image);
    bool handleImageDrop(const QMimeData* mime);

  signals:
    void extractionFinished();
    void scanFinished();

  protected:
    void showEvent(QShowEvent* event) override;

  private:
    void buildScreenshotTab(QWidget* pane);
    void buildChatTextTab(QWidget* pane);
    void buildAIChatTab(QWidget* pane);
    void buildReviewPane(QWidget* pane);
    void handlePendingNavTriggers();
    void runInteractiveScreenCapture();
    // What a capture gave, on the GUI thread; `hidden` keeps the windows off the screen until
    // the region is picked.
    void takeCapture(ScreenCaptureService::CaptureResult capture, std::shared_ptr<class HiddenWindows> hidden);
    void pickRegion(const QImage& screen, std::shared_ptr<class HiddenWindows> hidden);
    // Any thread makes the image's bytes; the window takes it decoded.
    void takeCapturedImage(std::function<std::string()> bytes);
    void chooseImageFile();
    void openFile(const QString& path, bool sayWhyNot);
    void importCustomChatPath();
    void submitSearch();
    // On appearance: the kept list at once when `showKept`, and a scan that brings it up to date.
    void scanConversations(bool showKept);
    void takeScan(unsigned number);
    void showConversations(ConversationCatalog::List list);
    // Starts an extraction: `work` runs on the pool (image extractions on the one recognition
    // thread); only the newest started one is applied.
    void startExtraction(std::function<ExtractionResult()> work,
                         std::function<void(const ExtractionResult&)> before = {},
                         bool recognizes = false);
    void applyExtractionResult(const ExtractionResult& result);
    void setImage(std::optional<ImportImage> image);
    // The list follows the query: a search off the GUI thread (it reads the messages from the
    // files), its matches added to the list as they are found; only the newest search shows.
    void showChats(unsigned generation, std::vector<const AIConversationSummary*> found, bool more);
    void finishChats(unsigned generation);
    void refreshTab();
    void refreshImage();
    void refreshMessageTimes();
    void refreshChats();
    void refreshChips();
    void refreshReview();
    void refreshEngineLine();
    void rebuildDrafts();
    void setWarning(std::optional<QString> warning);

    ReminderStore& m_store;
    AppNavigationState& m_navigation;
    ImportServices m_services;

    // The window's state.
    std::optional<ImportImage> m_image; // its own bytes, its picture, its name
    bool m_isExtracting = false;
    bool m_isScanning = false;
    bool m_listed = false;      // m_conversations is a list to show (the fresh one or the kept one)
    unsigned m_awaitedScan = 0; // the catalog's scan whose list the window takes
    // Shared with the searches running on the pool and with the list's rows.
    ConversationCatalog::List m_conversations;
    // The running search stops when this is set (the next one gets a flag of its own).
    std::shared_ptr<std::atomic<bool>> m_searchCancel;
    // The last query (trimmed, lower-cased) and the conversations it ruled out, for the next
    // query that extends it; `m_ruledOut` is empty when the last search was not one over all.
    std::string m_lastQuery;
    std::vector<bool> m_ruledOut;
    unsigned m_searchGeneration = 0;
    unsigned m_shownGeneration = 0;
    unsigned m_finishedGeneration = 0;
    bool m_submitPending = false;
    std::optional<AIChatSourceApp> m_sourceFilter;
    std::vector<DraftReminder> m_drafts;
    QString m_engineLabel;
    std::optional<QString> m_warning;
    unsigned m_generation = 0;
    bool m_appeared = false;

    SegmentedControl* m_tabs = nullptr;
    QStackedWidget* m_inputs = nullptr;
    // screenshot tab
    QPushButton* m_reRecognize = nullptr;
    DropZone* m_dropZone = nullptr;
    QToolButton* m_ocrDisclosure = nullptr;
    QWidget* m_ocrSection = nullptr;
    QWidget* m_ocrBody = nullptr;
    QPlainTextEdit* m_ocrText = nullptr;
    QLabel* m_messageTimes = nullptr; // which lines were read as the times messages were sent
    QPushButton* m_reExtract = nullptr;
    // chat text tab
    QPlainTextEdit* m_chatText = nullptr;
    QLabel* m_engineLine = nullptr;
    QPushButton* m_extractText = nullptr;
    // AI chat tab
    QLineEdit* m_query = nullptr;
    QToolButton* m_queryClear = nullptr;
    QWidget* m_chips = nullptr;
    QLayout* m_chipsLayout = nullptr; // a flow of chips
    QStackedWidget* m_chatBody = nullptr;
    QListView* m_chatList = nullptr;
    ConversationListModel* m_chatModel = nullptr;
    ConversationDelegate* m_chatDelegate = nullptr;
    QLabel* m_chatEmptyHeadline = nullptr;
    // review pane
    QLabel* m_selectedCount = nullptr;
    QWidget* m_engineRow = nullptr;
    QLabel* m_engineText = nullptr;
    QWidget* m_warningRow = nullptr;
    QLabel* m_warningText = nullptr;
    QStackedWidget* m_reviewBody = nullptr;
    QVBoxLayout* m_cardsLayout = nullptr;
    QCheckBox* m_autoAdd = nullptr;
    QPushButton* m_add = nullptr;
};

} // namespace tavrix
