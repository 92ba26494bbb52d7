// The AI-chat tab: the conversations local assistants left on disk, searched and picked by name.
#include "app/import/SmartImportView.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPointer>
#include <QStackedWidget>
#include <QThreadPool>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/import/ConversationList.h"
#include "app/state/Background.h"
#include "app/widgets/Capsule.h"
#include "app/widgets/FlowLayout.h"
#include "app/widgets/FollowPalette.h"
#include "app/widgets/GroupCard.h"
#include "app/widgets/Icons.h"
#include "app/widgets/ScrollBarBeside.h"
#include "app/widgets/SegmentedControl.h"
#include "core/conversations/AIConversationService.h"
#include "core/store/ReminderStore.h"
#include "core/text/Text.h"

namespace tavrix {

// Builds the tab from top to bottom: the search row, the source chips beside the import button,
// and a stack that shows the spinner, the list or the empty notice. refreshChats, refreshChips and
// finishChats use the widgets made here, so this must run before them.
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
    followSymbolPixmap(glass, "magnifyingglass", 14, Tint::secondary);
    m_query = new QLineEdit(searchFrame);
    m_query->setObjectName(QStringLiteral("chatNameQuery"));
    m_query->setFrame(false);
    m_query->setPlaceholderText(QStringLiteral("输入你与 AI 的聊天名字或关键词，回车即提取..."));
    m_query->setAccessibleName(QStringLiteral("聊天名字"));
    m_queryClear = new QToolButton(searchFrame);
    m_queryClear->setObjectName(QStringLiteral("chatNameClear"));
    followSymbolIcon(m_queryClear, "xmark.circle.fill", Tint::secondary);
    m_queryClear->setAutoRaise(true);
    m_queryClear->setToolTip(QStringLiteral("清除"));
    m_queryClear->setAccessibleName(QStringLiteral("清除"));
    m_queryClear->hide();
    // clear() emits textChanged, so the handler below hides the button and refreshes the list,
    // just as when the text is deleted by hand.
    connect(m_queryClear, &QToolButton::clicked, m_query, &QLineEdit::clear);
    auto* rescan = new QToolButton(searchFrame);
    rescan->setObjectName(QStringLiteral("rescanChatsButton"));
    followSymbolIcon(rescan, "arrow.clockwise", Tint::secondary);
    rescan->setAutoRaise(true);
    rescan->setToolTip(QStringLiteral("重新扫描本地 AI 对话"));
    rescan->setAccessibleName(rescan->toolTip());
    connect(rescan, &QToolButton::clicked, this, &SmartImportView::loadLocalConversations);
    // Each change of the text starts over at once, without a delay: refreshChats cancels the
    // search still running for the text before.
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

    // The chips wrap onto a second row when the pane is narrow, so every chip stays whole.
    auto* filters = new QHBoxLayout;
    m_chips = new QWidget(pane);
    m_chips->setObjectName(QStringLiteral("sourceChips"));
    m_chipsLayout = new FlowLayout(6, 6);
    m_chips->setLayout(m_chipsLayout);
    m_chipsLayout->setContentsMargins(0, 0, 0, 0);
    auto* importFile = new QToolButton(pane);
    importFile->setObjectName(QStringLiteral("importChatFileButton"));
    importFile->setText(QStringLiteral("导入聊天文件"));
    followSymbolIcon(importFile, "folder.badge.plus", Tint::accent);
    importFile->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    importFile->setFont(roleFont(font(), 0.85));
    importFile->setToolTip(
        QStringLiteral("导入 ChatGPT 导出的 conversations.json 或存放 AI 聊天记录的 Markdown/TXT 文件夹"));
    connect(importFile, &QToolButton::clicked, this, &SmartImportView::importCustomChatPath);
    filters->addWidget(m_chips, 1);
    filters->addWidget(importFile, 0, Qt::AlignTop);
    column->addLayout(filters);

    // Other methods pick the pages by index, so the order of the addWidget calls counts: 0 is the
    // spinner, 1 the list, 2 the empty notice. Having m_chatBody as parent does not make a widget
    // a page.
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
    // Lets the view measure one row for all of them. This holds because
    // ConversationDelegate::sizeHint ignores the index and gives the same size for each row.
    m_chatList->setUniformItemSizes(true);
    // Rows are not selected, but the view still has a current row, and that is the one which gets
    // the real buttons.
    m_chatList->setSelectionMode(QAbstractItemView::NoSelection);
    m_chatModel = new ConversationListModel(this);
    m_chatList->setModel(m_chatModel);
    // Made after setModel: the delegate's constructor connects to the model and selection model
    // the view has at that moment, and would miss a model set later.
    m_chatDelegate = new ConversationDelegate(
        m_chatList,
        {[this](const AIConversationSummary& c) { return m_store.isWatched(c.id); },
         [this] { return m_isExtracting; },
         [this](const AIConversationSummary& c) { extractFromChat(c); },
         [this](const AIConversationSummary& c) {
             m_store.toggleWatchChat({c.id, c.title, std::string(displayName(c.sourceApp)), c.filePath});
             // The watch state lives in the store, so the model cannot notice the change. touch()
             // reports the rows as changed, which redraws them and relabels the link button.
             m_chatModel->touch();
         }});
    m_chatList->setItemDelegate(m_chatDelegate);
    m_chatList->setAccessibleName(QStringLiteral("AI 对话"));
    m_chatBody->addWidget(withScrollBarBeside(m_chatList, QStringLiteral("AI 对话滚动条")));
    auto* empty = new QWidget(m_chatBody);
    empty->setObjectName(QStringLiteral("chatEmpty"));
    auto* emptyColumn = new QVBoxLayout(empty);
    emptyColumn->addStretch();
    auto* bubble = new QLabel(empty);
    bubble->setAlignment(Qt::AlignCenter);
    followSymbolPixmap(bubble, "bubble.left.and.exclamationmark.bubble.right", 32, Tint::tertiary);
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
    // Reserves the height the wrapped text needs at this width, so the layout cannot squeeze the
    // label and cut off lines.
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

namespace {

// Turns indices into pointers to the rows, in the order of the indices: {4, 0} gives &all[4],
// &all[0]. The pointers hold only while `all` lives unchanged, and the indices must be within it,
// as they are not checked.
std::vector<const AIConversationSummary*> rowsOf(const std::vector<AIConversationSummary>& all,
                                                 const std::vector<std::size_t>& indices)
{
    std::vector<const AIConversationSummary*> rows;
    rows.reserve(indices.size());
    for (const std::size_t i : indices) {
        rows.push_back(&all[i]);
    }
    return rows;
}

} // namespace

// Lists the conversations for the present query and source filter. After cancelling the running
// search it goes one of three ways: the spinner while there is no list yet, the filter alone for a
// blank query, or a search on the thread pool whose answers arrive through showChats,
// appendConversations and finishChats.
void SmartImportView::refreshChats()
{
    if (m_searchCancel) {
        *m_searchCancel = true; // its answers would be dropped anyway: stop reading for it
        m_searchCancel.reset();
    }
    if (m_isScanning && !m_listed) {
        m_chatBody->setCurrentIndex(0);
        return;
    }
    // Numbers this search. Answers carry the number they were started with, so those of an earlier
    // query are recognised and dropped.
    const unsigned generation = ++m_searchGeneration;
    const std::string query = m_query->text().toStdString();
    const std::string lowered = text::toLower(text::trim(query));
    if (lowered.empty()) {
        // No query: the source filter alone, at once.
        m_lastQuery.clear();
        m_ruledOut.clear();
        showChats(
            generation,
            rowsOf(*m_conversations, AIConversationService::startSearch({}, *m_conversations, m_sourceFilter).ranked),
            false);
        finishChats(generation);
        return;
    }
    // A query that extends the last one looks only where that one has not ruled a match out.
    if (m_ruledOut.size() != m_conversations->size() || !AIConversationService::refines(lowered, m_lastQuery)) {
        // An empty query or a new list leaves m_ruledOut with size 0, which differs from the size
        // of a filled list, so the search starts again with no row ruled out.
        m_ruledOut.assign(m_conversations->size(), false);
    }
    m_lastQuery = lowered;
    // Shared between the two threads: the GUI thread sets it, the search reads it. The worker
    // holds its own reference, so m_searchCancel can be reset while the worker is still running.
    auto cancel = std::make_shared<std::atomic<bool>>(false);
    m_searchCancel = cancel;
    // The view may be destroyed before the search ends. The worker only passes this pointer on,
    // and it is tested on the GUI thread, where the view lives.
    QPointer<SmartImportView> guard(this);
    // On the pool: the titles, ids and previews first, then the messages, read from the files a
    // batch at a time; each part goes to the list as soon as it is found.
    QThreadPool::globalInstance()->start(
        [guard, generation, query, all = m_conversations, filter = m_sourceFilter, ruledOut = m_ruledOut, cancel] {
            // `all` keeps the rows alive until each answer is shown (or dropped).
            const auto post = [&](auto apply) {
                // Posted to qApp and not to the view, because the worker cannot know whether the
                // view still exists.
                QMetaObject::invokeMethod(
                    qApp,
                    [guard, generation, all, apply = std::move(apply)]() mutable {
                        // An answer counts only if the view is alive, no newer search has begun
                        // and the list is still the one searched. The last test matters because
                        // the answers hold indices and row pointers of that list.
                        if (guard && generation == guard->m_searchGeneration && all == guard->m_conversations) {
                            apply(*guard);
                        }
                    },
                    Qt::QueuedConnection);
            };
            const AIConversationService::SearchStart start =
                AIConversationService::startSearch(query, *all, filter, &ruledOut);
            // Goes out even without a hit. `more` says that messages are still to be read, so
            // showChats does not yet show the empty notice.
            post([rows = rowsOf(*all, start.ranked), more = !start.messageSearch.empty(), generation](
                     SmartImportView& self) mutable { self.showChats(generation, std::move(rows), more); });
            std::size_t looked = 0;
            AIConversationService::searchMessages(
                start.query,
                *all,
                start.messageSearch,
                [&](std::vector<std::size_t> matches, std::size_t done) {
                    // Sorts out which rows of this batch did not match. It relies on `matches`
                    // having the order of messageSearch. With messageSearch {2, 5, 7, 9}, done 3
                    // and matches {5}, noMatch becomes {2, 7}, and the next batch starts at 9.
                    std::vector<std::size_t> noMatch;
                    for (std::size_t k = looked, m = 0; k < done; ++k) {
                        if (m < matches.size() && matches[m] == start.messageSearch[k]) {
                            ++m;
                        } else {
                            noMatch.push_back(start.messageSearch[k]);
                        }
                    }
                    looked = done;
                    post([rows = rowsOf(*all, matches), noMatch = std::move(noMatch)](SmartImportView& self) {
                        for (const std::size_t i : noMatch) {
                            if (i < self.m_ruledOut.size()) {
                                self.m_ruledOut[i] = true;
                            }
                        }
                        // Message hits go below the rows already shown, so the ranked hits of the
                        // first step stay on top and row 0 does not change once it is there.
                        self.m_chatModel->appendConversations(rows);
                        if (!rows.empty()) {
                            self.m_chatBody->setCurrentIndex(1);
                        }
                        // Enter was pressed before there was a hit. The flag is cleared first, so
                        // a later batch does not extract a second time.
                        if (self.m_submitPending && self.m_chatModel->rowCount() > 0) {
                            self.m_submitPending = false;
                            self.extractFromChat(self.m_chatModel->conversation(0));
                        }
                    });
                },
                cancel.get());
            // What the search parsed to confirm its hits is given back, not kept for the next query.
            AIConversationService::releaseReaderMemory();
            // A cancelled search has not looked at all its rows, so it must not report an end:
            // finishChats would take an empty list for a final answer.
            if (!cancel->load()) {
                post([generation](SmartImportView& self) { self.finishChats(generation); });
            }
        });
}

// Replaces the rows with the first answer of a search. `more` tells whether hits from the messages
// may still be appended; without it, an empty answer is final.
void SmartImportView::showChats(unsigned generation, std::vector<const AIConversationSummary*> found, bool more)
{
    m_shownGeneration = generation;
    const bool empty = found.empty();
    // Taken before `found` is moved into the model. The row itself belongs to m_conversations and
    // stays where it is.
    const AIConversationSummary* first = empty ? nullptr : found.front();
    m_chatModel->setConversations(m_conversations, std::move(found));
    // While messages are still being read, an empty answer shows the list page without rows; the
    // notice waits for finishChats.
    m_chatBody->setCurrentIndex(empty && !more ? 2 : 1);
    if (empty && !more) {
        finishChats(generation);
    }
    if (m_submitPending && first) {
        m_submitPending = false;
        extractFromChat(*first);
    }
}

// Marks the search as complete, which tells submitSearch that an empty list will stay empty. With
// rows in the model nothing else is to be done; without them the empty notice appears, worded by
// whether there is query text.
void SmartImportView::finishChats(unsigned generation)
{
    m_finishedGeneration = generation;
    if (m_chatModel->rowCount() > 0) {
        return;
    }
    m_chatBody->setCurrentIndex(2);
    m_chatEmptyHeadline->setText(m_query->text().isEmpty() ? QStringLiteral("未扫描到本地 AI 对话")
                                                           : QStringLiteral("没有找到名字包含「") + m_query->text() +
                                                                 QStringLiteral("」的 AI 对话"));
    m_submitPending = false; // nothing to extract from
}

// Rebuilds the chips from the conversation list: one for everything, then one for each source that
// has at least one conversation. The counts cover the whole list, whatever the query or filter.
// m_conversations must be set.
void SmartImportView::refreshChips()
{
    // takeAt hands over the layout item, and deleting that item leaves its widget alive, so the
    // chip is deleted separately.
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
        // Both sides are optionals: the chip for everything has no value and is selected when no
        // filter is set.
        const bool selected = value == m_sourceFilter;
        followPalette(b, [b, selected] {
            const QPalette inherited = inheritedPalette(b);
            QPalette p = b->palette();
            p.setColor(QPalette::ButtonText,
                       selected ? inherited.color(QPalette::HighlightedText) : inherited.color(QPalette::WindowText));
            p.setColor(QPalette::Button,
                       selected ? inherited.color(QPalette::Highlight)
                                : withOpacity(tintColor(Tint::secondary, inherited), 0.14));
            b->setPalette(p);
        });
        b->setAutoFillBackground(true);
        b->setCheckable(true);
        b->setChecked(selected);
        // The filter is set first, since refreshChips reads it to mark the selected chip. Clicking
        // the selected chip would uncheck it, but the rebuild checks it again.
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
}

void SmartImportView::loadLocalConversations()
{
    // Asked for: the spinner until the fresh list is there.
    m_listed = false;
    // With m_listed false, refreshChats shows the spinner, and passing false keeps the list of the
    // last scan from taking its place.
    scanConversations(false);
}

// Starts a scan of the configured paths and remembers its number for takeScan. With showKept, and
// no list shown yet, the catalog's kept list fills the wait.
void SmartImportView::scanConversations(bool showKept)
{
    const std::vector<std::string> paths = m_store.settings().customChatPaths;
    m_isScanning = true;
    m_awaitedScan = m_services.catalog->refresh(paths);
    if (const ConversationCatalog::List kept = m_services.catalog->kept(paths); kept && showKept && !m_listed) {
        // The list kept from the last scan, at once, without the conversations whose file is gone
        // (asked off the GUI thread); the fresh list replaces it when it is ready.
        runInBackground(
            this,
            [kept] {
                auto left = ConversationCatalog::withoutDeleted(*kept);
                // Handing back the same pointer when no file is gone lets showConversations
                // recognise the list if the catalog gives it out again.
                return left.size() == kept->size()
                           ? kept
                           : std::make_shared<const ConversationCatalog::Summaries>(std::move(left));
            },
            [paths](SmartImportView& self, ConversationCatalog::List list) {
                // Checked again on arrival: meanwhile the fresh list may have come or the paths
                // may have changed, and an older list must not replace a newer one.
                if (!self.m_listed && self.m_isScanning && self.m_store.settings().customChatPaths == paths) {
                    self.showConversations(std::move(list));
                }
            });
    }
    refreshChats();
}

// Takes the result of a finished scan. Scans numbered below the awaited one are ignored; a later
// one will do as well. If the catalog has no list for the present paths, a new scan is started and
// m_isScanning stays set.
void SmartImportView::takeScan(unsigned number)
{
    if (!m_isScanning || number < m_awaitedScan) {
        return; // not the scan this window waits for
    }
    const std::vector<std::string> paths = m_store.settings().customChatPaths;
    ConversationCatalog::List list = m_services.catalog->kept(paths);
    if (!list) {
        m_awaitedScan = m_services.catalog->refresh(paths); // scanned with paths since replaced
        return;
    }
    m_isScanning = false;
    showConversations(std::move(list));
    emit scanFinished();
}

void SmartImportView::showConversations(ConversationCatalog::List list)
{
    // Compares pointers, not contents. After loadLocalConversations m_listed is false, so even the
    // same list is laid out again and replaces the spinner.
    if (m_listed && list == m_conversations) {
        return; // the list shown is the fresh one: nothing to lay out again
    }
    m_listed = true;
    // From here on, answers of a search over the old list are dropped. The flags in m_ruledOut are
    // indexed by the old list and go too, and the chips count the new one.
    m_conversations = std::move(list);
    m_ruledOut.clear();
    refreshChips();
    refreshChats();
}

void SmartImportView::submitSearch()
{
    // The first of the list for this query; while its search is still running, as soon as it
    // finds one. Not held back by a running extraction.
    if (!m_listed || m_shownGeneration != m_searchGeneration ||
        (m_chatModel->rowCount() == 0 && m_finishedGeneration != m_searchGeneration)) {
        // Until showChats has run for the present search, row 0 may still belong to the query
        // before. The flag is used up by the first hit, or cleared by finishChats when there is
        // none.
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
    // A path already listed is not added twice, but the scan below still runs, so choosing it
    // again works as a rescan.
    if (std::find(settings.customChatPaths.begin(), settings.customChatPaths.end(), path) ==
        settings.customChatPaths.end()) {
        settings.customChatPaths.push_back(path);
        m_store.setSettings(std::move(settings));
        m_store.saveSettings();
    }
    loadLocalConversations();
}

} // namespace tavrix
