/*
 * Lays out the main window's three panes and keeps them in step with the store, the navigation
 * flags and drops on the window. Store signals lead either to a queued pass, scheduleRefresh then
 * refreshNow, or straight to the widget they concern; navigation changes queue presentSheets,
 * which makes the open sheets match the flags. An event filter on the application sees drags and
 * the undo key before the child widgets do. Reading a dropped file or a linked chat runs through
 * runInBackground, and the outcome is handed on to the navigation state or the store.
 */
#include "app/mainwindow/ContentView.h"

#include <QApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QSplitter>
#include <QStackedWidget>
#include <QTextEdit>
#include <QVBoxLayout>

#include "app/import/ImageIntake.h"
#include "app/mainwindow/ReminderListPane.h"
#include "app/mainwindow/SheetFrames.h"
#include "app/mainwindow/Shortcuts.h"
#include "app/mainwindow/Sidebar.h"
#include "app/reminders/NewReminderSheet.h"
#include "app/reminders/ReminderDetailView.h"
#include "app/state/ApiKeyOnDemand.h"
#include "app/state/AppNavigationState.h"
#include "app/state/Background.h"
#include "app/state/StoreSignals.h"
#include "app/widgets/DropOverlay.h"
#include "app/widgets/FollowPalette.h"
#include "app/widgets/GroupCard.h"
#include "app/widgets/Icons.h"
#include "app/widgets/ToastWidget.h"
#include "core/conversations/AIConversationService.h"
#include "core/extraction/AIExtractionService.h"
#include "core/store/ReminderStore.h"
#include "platform/Clipboard.h"

namespace tavrix {

namespace {

// Screenshots can be large; a 50-megapixel image still loads (recognition scales it down).

QWidget* emptyDetailView(QWidget* parent)
{
    // Page 0 of the detail pane, shown while no reminder is selected. Stretches at both ends of
    // the column centre the block vertically, and those around the hint list centre it sideways.
    auto* view = new QWidget(parent);
    view->setObjectName(QStringLiteral("emptyDetailView"));
    auto* column = new QVBoxLayout(view);
    column->setSpacing(10);
    column->addStretch();
    auto* icon = new QLabel(view);
    icon->setAlignment(Qt::AlignCenter);
    // A pixmap keeps the colour it was drawn with, so it is drawn again from the label's palette
    // when that changes.
    followPalette(icon, [icon] {
        icon->setPixmap(
            symbolPixmap("checklist", 44, tintColor(Tint::tertiary, icon->palette()), icon->devicePixelRatioF()));
    });
    auto* headline = new QLabel(QStringLiteral("选择一条提醒查看或编辑详情"), view);
    headline->setAlignment(Qt::AlignCenter);
    headline->setFont(roleFont(view->font(), 1.1, QFont::DemiBold));
    column->addWidget(icon);
    column->addWidget(headline);
    column->addSpacing(4);
    const std::pair<const char*, std::string_view> hints[] = {
        {"支持直接拖入截图到窗口任意位置", "photo.badge.plus"},
        {"按 ⇧⌘4 区域截屏自动提取待办", "camera.viewfinder"},
        {"按 ⇧⌘V 从剪贴板粘贴截图或聊天记录", "doc.on.clipboard"},
        {"按 ⇧⌘K 输入 AI 聊天名字导入事项", "sparkles"},
    };
    auto* list = new QVBoxLayout;
    list->setSpacing(6);
    for (const auto& [text, symbol] : hints) {
        auto* row = new QHBoxLayout;
        row->setSpacing(6);
        auto* glyph = new QLabel(view);
        // The captured name is a view of a string literal, so it stays valid after `hints` is
        // gone.
        followPalette(glyph, [glyph, name = symbol] {
            glyph->setPixmap(
                symbolPixmap(name, 13, tintColor(Tint::secondary, glyph->palette()), glyph->devicePixelRatioF()));
        });
        // A hint wraps in a narrow pane rather than widening it.
        auto* label = new QLabel(withShortcut(QString::fromUtf8(text)), view);
        label->setObjectName(QStringLiteral("emptyDetailHint"));
        label->setFont(roleFont(view->font(), 0.88));
        label->setWordWrap(true);
        followTint(label, QPalette::WindowText, Tint::secondary);
        row->addWidget(glyph, 0, Qt::AlignTop);
        row->addWidget(label, 1);
        row->addStretch();
        list->addLayout(row);
    }
    auto* centred = new QHBoxLayout;
    centred->addStretch();
    centred->addLayout(list);
    centred->addStretch();
    column->addLayout(centred);
    column->addStretch();
    return view;
}

bool isDragEvent(QEvent::Type type)
{
    return type == QEvent::DragEnter || type == QEvent::DragMove || type == QEvent::DragLeave || type == QEvent::Drop;
}

// Looks at the formats without decoding anything; a null mime carries no import. Web addresses
// pass too, and handleDroppedProviders decides what becomes of them.
bool carriesImport(const QMimeData* mime)
{
    return mime && (mime->hasImage() || mime->hasUrls());
}

} // namespace

ContentView::ContentView(ReminderStore& store,
                         StoreSignals& storeSignals,
                         AppNavigationState& navigation,
                         ImportServices importServices,
                         SettingsServices settingsServices,
                         std::shared_ptr<ApiKeyOnDemand> apiKey,
                         QWidget* parent)
    : QWidget(parent)
    , m_store(store)
    , m_signals(storeSignals)
    , m_navigation(navigation)
    , m_importServices(std::move(importServices))
    , m_settingsServices(std::move(settingsServices))
    , m_apiKey(std::move(apiKey))
{
    setObjectName(QStringLiteral("contentView"));
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_split = new QSplitter(Qt::Horizontal, this);
    m_split->setObjectName(QStringLiteral("mainSplit"));
    m_split->setChildrenCollapsible(false);
    m_split->setHandleWidth(1);
    m_sidebar = new Sidebar(store, navigation, m_split);
    // Read from the member, because the parameter was moved from in the initialiser list.
    m_sidebar->setSync(m_settingsServices.sync);
    m_listPane = new ReminderListPane(store, navigation, m_split);
    m_detailPane = new QStackedWidget(m_split);
    m_detailPane->setObjectName(QStringLiteral("detailPane"));
    // The order of the pages counts: the empty view gets index 0 and the detail view index 1, the
    // numbers refreshDetail switches between.
    m_detailPane->addWidget(emptyDetailView(m_detailPane));
    m_detail = new ReminderDetailView(store, storeSignals, m_detailPane);
    m_detailPane->addWidget(m_detail);
    m_detailPane->setMinimumWidth(300);
    m_split->addWidget(m_sidebar);
    m_split->addWidget(m_listPane);
    m_split->addWidget(m_detailPane);
    // Stretch 0 keeps the sidebar's width when the window grows; the list and the detail pane take
    // up the difference.
    m_split->setStretchFactor(0, 0);
    m_split->setStretchFactor(1, 1);
    m_split->setStretchFactor(2, 1);
    m_split->setSizes({245, 440, 435});
    layout->addWidget(m_split);

    m_dropOverlay = new DropOverlay(this);
    m_toast = new ToastWidget(this);

    connect(m_sidebar, &Sidebar::syncRequested, this, &ContentView::syncWatchedChat);
    connect(&storeSignals, &StoreSignals::remindersChanged, this, [this] { scheduleRefresh(); });
    connect(&storeSignals, &StoreSignals::settingsChanged, this, [this] { scheduleRefresh(); });
    connect(&storeSignals, &StoreSignals::selectedFilterChanged, this, [this] { scheduleRefresh(); });
    // The search changes only the list.
    connect(&storeSignals, &StoreSignals::searchTextChanged, this, [this] {
        // The search field and its clear button follow at once, while the rows wait for the queued
        // pass.
        m_listPane->refreshSearch();
        scheduleRefresh(false);
    });
    connect(&storeSignals, &StoreSignals::selectedReminderChanged, this, [this] {
        m_listPane->refreshSelection();
        refreshDetail();
    });
    connect(&storeSignals, &StoreSignals::statusToastChanged, this, [this] {
        m_toast->setText(QString::fromStdString(m_store.statusToast().value_or(std::string())),
                         m_store.statusToastKind() == ReminderStore::ToastKind::failure ? ToastWidget::Kind::failure
                                                                                        : ToastWidget::Kind::success,
                         m_store.canUndo() ? QStringLiteral("撤销") : QString());
    });
    connect(m_toast, &ToastWidget::actionTriggered, this, [this] { m_store.undoRemoval(); });
    // Sheets follow the flags once per turn of the event loop: a sheet that takes its material
    // changes the navigation state while it is being made.
    connect(&navigation, &AppNavigationState::changed, this, [this] {
        // Further changes in the same turn find the mark set and queue nothing: three flags
        // switched in a row lead to one presentSheets call, which reads them as they then stand.
        if (!m_presentPending) {
            m_presentPending = true;
            QMetaObject::invokeMethod(this, &ContentView::presentSheets, Qt::QueuedConnection);
        }
    });

    setAcceptDrops(true);
    // On the application rather than on this view, so that events for any child and for the
    // surrounding window pass eventFilter first. It therefore has to sort out other windows
    // itself. Comes after m_dropOverlay is made, which the filter shows and hides.
    qApp->installEventFilter(this);
    refreshDetail();
}

ContentView::~ContentView()
{
    // Taken out first, so that no event goes through the filter while the view is torn down.
    qApp->removeEventFilter(this);
}

void ContentView::scheduleRefresh(bool everything)
{
    // Merged before the early return, not overwritten: a settings change and then a search change
    // in one turn call with true, then false, and the sidebar is still refreshed.
    m_refreshSidebar = m_refreshSidebar || everything;
    if (m_refreshPending) {
        return;
    }
    m_refreshPending = true;
    QMetaObject::invokeMethod(this, &ContentView::refreshNow, Qt::QueuedConnection);
}

void ContentView::refreshNow()
{
    // The marks are cleared before the panes are refreshed, so a store change raised by the
    // refresh itself queues a new pass instead of being lost.
    m_refreshPending = false;
    if (m_refreshSidebar) {
        m_refreshSidebar = false;
        m_sidebar->refresh();
    }
    m_listPane->refresh();
    refreshDetail();
}

void ContentView::refreshDetail()
{
    const ReminderItem* selected = m_store.selectedReminder();
    if (!selected) {
        m_detailPane->setCurrentIndex(0);
        return;
    }
    m_detail->showReminder(selected->id);
    m_detailPane->setCurrentIndex(1);
}

QDialog* ContentView::presentedSheet() const
{
    // The pointers turn null when their sheets are deleted, so closed sheets drop out by
    // themselves. If several exist, the import sheet comes first.
    for (QDialog* d : {m_importSheet.data(), m_newSheet.data(), m_settingsSheet.data()}) {
        if (d) {
            return d;
        }
    }
    return nullptr;
}

void ContentView::presentSheets()
{
    m_presentPending = false;
    // A sheet opens on its flag and, closed by any means, sets the flag back.
    const auto sync = [this](QPointer<QDialog>& sheet, bool wanted, auto make, auto clearFlag) {
        // Each pass compares a flag with its pointer and does nothing when they agree, so an extra
        // pass does no harm and a flag set twice does not open a second sheet.
        if (wanted && !sheet) {
            QDialog* d = make();
            d->setAttribute(Qt::WA_DeleteOnClose);
            // Without this the flag would stay set after Escape, and a later pass would open the
            // sheet again once the old one is deleted.
            connect(d, &QDialog::finished, this, clearFlag);
            sheet = d;
            d->open();
        } else if (!wanted && sheet) {
            QDialog* d = sheet;
            // Emptied before close(), so that the flag can open a fresh sheet while this one still
            // waits for its deletion.
            sheet = nullptr;
            d->close();
        }
    };
    sync(
        m_importSheet,
        m_navigation.showSmartImportSheet(),
        [this] { return new SmartImportView(m_store, m_signals, m_navigation, m_importServices, window()); },
        [this] { m_navigation.setShowSmartImportSheet(false); });
    sync(
        m_newSheet,
        m_navigation.showNewReminderSheet(),
        [this] { return new NewReminderSheet(m_store, window()); },
        [this] { m_navigation.setShowNewReminderSheet(false); });
    sync(
        m_settingsSheet,
        m_navigation.showSettingsSheet(),
        [this] {
            auto* sheet = new SettingsSheet(window());
            sheet->body()->setContentsMargins(14, 14, 14, 14); // the tabs inset from the sheet's edges
            sheet->body()->insertWidget(0, new SettingsView(m_store, m_signals, m_settingsServices, sheet), 1);
            return sheet;
        },
        [this] { m_navigation.setShowSettingsSheet(false); });
}

void ContentView::setDropTargeted(bool targeted)
{
    m_isDropTargeted = targeted;
    m_dropOverlay->setVisible(targeted);
    if (targeted) {
        // Lifts the overlay above its siblings, among them the toast, which is created after it.
        m_dropOverlay->raise();
    }
}

bool ContentView::undoesRemoval(QObject* watched, QEvent* event) const
{
    // The order of the tests carries the casts: the type test comes before the cast to QKeyEvent
    // and isWidgetType before the cast to QWidget. Sheets are windows of their own, so Ctrl+Z
    // inside them is left alone.
    if ((event->type() != QEvent::ShortcutOverride && event->type() != QEvent::KeyPress) || !m_store.canUndo() ||
        !watched->isWidgetType() || static_cast<QWidget*>(watched)->window() != window() ||
        !static_cast<QKeyEvent*>(event)->matches(QKeySequence::Undo)) {
        return false;
    }
    // A text field with typing to take back keeps Ctrl+Z for that.
    if (const auto* line = qobject_cast<QLineEdit*>(watched)) {
        return !line->isUndoAvailable();
    }
    if (const auto* text = qobject_cast<QPlainTextEdit*>(watched)) {
        return !text->document()->isUndoAvailable();
    }
    if (const auto* text = qobject_cast<QTextEdit*>(watched)) {
        return !text->document()->isUndoAvailable();
    }
    return true;
}

bool ContentView::eventFilter(QObject* watched, QEvent* event)
{
    // Ctrl+Z while a removal's toast is up takes the removal back, whichever control has the
    // focus: the shortcut is claimed first (so no field or shortcut takes it), then the key.
    if (undoesRemoval(watched, event)) {
        // Accepting the ShortcutOverride makes Qt deliver the key as a KeyPress instead of firing
        // a shortcut. The removal is taken back on the KeyPress alone, so the two events count as
        // one undo.
        event->accept();
        if (event->type() == QEvent::KeyPress) {
            m_store.undoRemoval();
        }
        return true;
    }
    // The whole window is the drop target for images and files, whichever child is under the
    // pointer; text drags stay with the fields.
    if (isDragEvent(event->type()) && watched->isWidgetType() && static_cast<QWidget*>(watched)->window() == window()) {
        // A leave event carries no data to test, so it is dealt with before the mime check.
        // Returning false lets the child have it as well.
        if (event->type() == QEvent::DragLeave) {
            if (m_isDropTargeted) {
                setDropTargeted(false);
            }
            return false;
        }
        // QDragEnterEvent and QDragMoveEvent derive from QDropEvent, QDragLeaveEvent does not;
        // with the leave returned above, the cast holds for the three types left.
        auto* drop = static_cast<QDropEvent*>(event);
        if (!carriesImport(drop->mimeData())) {
            return false;
        }
        if (event->type() == QEvent::Drop) {
            // A drop ends the drag without a DragLeave, so the overlay has to be hidden here.
            setDropTargeted(false);
            if (handleDroppedProviders(drop->mimeData())) {
                drop->acceptProposedAction();
            } else {
                drop->ignore();
            }
            return true;
        }
        setDropTargeted(true);
        drop->acceptProposedAction();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

bool ContentView::handleDroppedProviders(const QMimeData* mime)
{
    if (!carriesImport(mime)) {
        return false;
    }
    // Image data wins over URLs: a drop that carries both is imported from its bytes and the file
    // is not read.
    if (auto bytes = Clipboard::imageDataOf(mime)) {
        // Decoded by the import window, off the GUI thread.
        m_navigation.importScreenshot(ImportImage{std::move(*bytes), QImage(), QStringLiteral("拖入截图")});
        return true;
    }
    // Only the first file of a drop is imported; one that is not an image is dropped silently.
    const QUrl url = mime->urls().value(0);
    // value(0) gives an empty QUrl when there are no URLs, and that is not a local file. Such a
    // drop counts as taken, like a web address, though nothing is imported.
    if (!url.isLocalFile()) {
        return true;
    }
    // The path is copied into the reading function, and the second function gets the view to pass
    // the image on. The drop is reported as taken before it is known whether the file can be read.
    runInBackground(
        this,
        [path = url.toLocalFile()] { return ImageIntake::readFile(path); },
        [](ContentView& self, ImageIntake::Intake read) {
            if (read) {
                self.m_navigation.importScreenshot(std::move(*read));
            }
        });
    return true;
}

void ContentView::setSyncingChatId(std::optional<std::string> id)
{
    m_syncingChatId = std::move(id);
    m_sidebar->setSyncingChatId(m_syncingChatId);
}

void ContentView::syncWatchedChat(const WatchedAIChat& chat)
{
    setSyncingChatId(chat.id);
    // The first function works on copies: the chat, the settings as they were at the call, and a
    // share in the key holder. The store and the view are left to the second function.
    runInBackground(
        this,
        [chat, settings = m_store.settings(), apiKey = m_apiKey]() -> std::optional<ExtractionResult> {
            auto conversation = AIConversationService::reloadConversation(chat.filePath, chat.id, chat.appName);
            if (!conversation) {
                return std::nullopt;
            }
            // Without a key holder, the constructor's default, the copied settings are used as
            // they are.
            return AIExtractionService::extractFromConversation(*conversation,
                                                                apiKey ? apiKey->withKey(settings) : settings);
        },
        [chat](ContentView& self, const std::optional<ExtractionResult>& result) {
            ReminderStore& store = self.m_store;
            if (!result) {
                store.showToast("未找到对话文件：" + chat.title, ReminderStore::ToastKind::failure);
                self.setSyncingChatId(std::nullopt);
                return;
            }
            // A chat that yields nothing new is still marked as synced; one whose conversation
            // could not be reloaded has returned above and is not. Both ways out clear the syncing
            // id.
            const int added = store.addDrafts(result->drafts, true);
            store.markChatSynced(chat.id);
            if (added == 0) {
                store.showToast("「" + chat.title + "」暂无新增待办事项");
            }
            self.setSyncingChatId(std::nullopt);
        });
}

} // namespace tavrix
