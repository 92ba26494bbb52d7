/*
 * Follows items through the import window from chat text, a screenshot or a local AI conversation
 * to drafts, and from there into the store. The fixture opens the window by way of the navigation
 * state; a test then starts an extraction by click, key or call, waits for the thread pools and
 * the event loop, and reads drafts, labels and reminders. Extraction and scanning go through
 * importServices, which a test replaces before it opens the window, either with the real services
 * or with its own stubs. Other tests look at geometry and painted pixels, in light and dark
 * palettes.
 */
#include <condition_variable>

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QDateTimeEdit>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "app/import/ConversationList.h"
#include "app/import/DraftCardView.h"
#include "app/import/SmartImportView.h"
#include "app/mainwindow/ContentView.h"
#include "app/state/AppNavigationState.h"
#include "app/state/StoreSignals.h"
#include "app/widgets/Icons.h"
#include "tests/app/AppTestSupport.h"
#include "tests/core/extraction/ModelAnswers.h"
#include "tests/support/LoopbackHttpServer.h"

namespace tavrix {
namespace {

using test::at;
using ::testing::UnorderedElementsAre;

// With a due date the draft also counts as having a time of day; without one it has neither. Each
// call gives a new id, so drafts with equal titles stay distinct.
DraftReminder draft(const char* title, std::optional<Instant> due = std::nullopt)
{
    DraftReminder d;
    d.id = Uuid::random();
    d.title = title;
    d.dueDate = due;
    d.hasTime = due.has_value();
    d.source = ReminderSource::chatText();
    return d;
}

// Adds to the application fixture the steps these tests share: opening the window, waiting for its
// work and finding its widgets. The starting time is fixed because words such as 明天 are turned
// into dates counted from it.
class SmartImportTest : public ::testing::Test, public test::AppFixture
{
  protected:
    SmartImportTest()
        : AppFixture("2026-12-21T02:00:00Z") // 10:00 in Shanghai
    {
        result.engineLabel = "本地离线智能解析";
    }
    // Opens the import window on `tab` and waits for its first scan.
    SmartImportView* open(SmartImportTab tab)
    {
        // Settling lets the sheet be presented before it is looked up. The result is null when the
        // sheet is not the import window, so callers assert it before use.
        app().navigation().openSmartImport(tab);
        settle();
        auto* view = qobject_cast<SmartImportView*>(app().content()->presentedSheet());
        if (view) {
            waitFor([view] { return !view->isScanningChats(); });
        }
        return view;
    }
    // Up to 1000 turns of 10 ms, about ten seconds. qWait keeps the event loop running, so queued
    // answers arrive meanwhile. Running out of time is not reported here; the caller's next check
    // has to show it.
    template <typename F> static void waitFor(F done)
    {
        for (int i = 0; i < 1000 && !done(); ++i) {
            QTest::qWait(10);
        }
    }
    // Empties both pools, delivers what they posted, and then polls, which covers work started
    // only by those deliveries. An extraction that is held back would block this for good, as
    // waitForDone() has no time limit here.
    static void waitForExtraction(SmartImportView* view)
    {
        SmartImportView::recognitionPool().waitForDone();
        QThreadPool::globalInstance()->waitForDone();
        settle();
        waitFor([view] { return !view->isExtracting(); });
    }
    // A wrong name or type is reported and gives null without ending the test.
    template <typename W> W* in(SmartImportView* view, const char* name)
    {
        W* w = view->findChild<W*>(QString::fromLatin1(name));
        EXPECT_NE(w, nullptr) << name;
        return w;
    }
    // Call this before open(). With a home the scan reads that folder; without one it is replaced
    // by an empty answer, so the conversations of whoever runs the test are not read. `home` is
    // captured by value because the function outlives this call, and the fixture's clock decides
    // what 明天 means.
    void useRealServices(std::optional<std::filesystem::path> home = std::nullopt)
    {
        importServices = [this, home] {
            auto s = ImportServices::defaults(home, &clock);
            if (!home) {
                s.scan = [](const std::vector<std::string>&) { return std::vector<AIConversationSummary>{}; };
            }
            return s;
        };
    }
    // Built from the source directory, so the tests do not depend on the folder they are started
    // from.
    static std::filesystem::path fixtureHome()
    {
        return std::filesystem::path(TAVRIX_SOURCE_DIR) / "tests/core/conversations/fixtures/home";
    }
};

TEST_F(SmartImportTest, TheSampleChatBecomesFourRemindersWithTheirTimes)
{
    useRealServices();
    SmartImportView* view = open(SmartImportTab::chatText);
    ASSERT_NE(view, nullptr);
    auto* extract = in<QPushButton>(view, "extractTextButton");
    EXPECT_FALSE(extract->isEnabled());
    in<QPlainTextEdit>(view, "chatTextEdit")->setPlainText(QStringLiteral("  \n \n"));
    EXPECT_FALSE(extract->isEnabled()); // white space only
    QTest::mouseClick(in<QPushButton>(view, "sampleTextButton"), Qt::LeftButton);
    EXPECT_EQ(in<QPlainTextEdit>(view, "chatTextEdit")->toPlainText(), SmartImportView::sampleChatText());
    ASSERT_TRUE(extract->isEnabled());
    QTest::mouseClick(extract, Qt::LeftButton);
    // Checked before any event is processed, so the click itself must set the state.
    EXPECT_TRUE(view->isExtracting());
    waitForExtraction(view);
    ASSERT_EQ(view->extractedDrafts().size(), 4u);
    EXPECT_EQ(view->engineUsedLabel(), QStringLiteral("本地离线智能解析"));
    EXPECT_EQ(in<QLabel>(view, "selectedCount")->text(), QStringLiteral("已选 4/4"));
    EXPECT_EQ(in<QPushButton>(view, "addDraftsButton")->text(), QStringLiteral("加入提醒 (4)"));

    // Turns null if the window is deleted, so the check after adding holds for a window that is
    // hidden and for one that is gone.
    QPointer<SmartImportView> alive(view);
    QTest::mouseClick(in<QPushButton>(view, "addDraftsButton"), Qt::LeftButton);
    settle();
    EXPECT_FALSE(alive && alive->isVisible()); // closed after adding
    EXPECT_FALSE(app().navigation().showSmartImportSheet());
    ASSERT_EQ(store().reminders().size(), 4u);
    // Keyed by title; the size of 4 checked below therefore also shows that the titles all differ.
    std::map<std::string, std::optional<Instant>> due;
    for (const auto& r : store().reminders()) {
        due[r.title] = r.dueDate;
    }
    // 10:00 on Monday 21 December 2026 in Shanghai.
    EXPECT_EQ(due.size(), 4u);
    // In Shanghai, eight hours ahead: Tuesday the 22nd at 15:00, Friday the 25th at 10:30 and
    // Monday the 21st at 20:00. The fourth reminder is only counted, and the order does not
    // matter.
    const std::vector<Instant> expected = {
        at("2026-12-22T07:00:00Z"), at("2026-12-25T02:30:00Z"), at("2026-12-21T12:00:00Z")};
    for (const Instant t : expected) {
        EXPECT_TRUE(std::any_of(due.begin(), due.end(), [t](const auto& kv) { return kv.second == t; }))
            << "no reminder at "
            << std::chrono::system_clock::to_time_t(std::chrono::time_point_cast<std::chrono::seconds>(t));
    }
    EXPECT_EQ(store().count(SmartFilter::all), 4);
}

TEST_F(SmartImportTest, AnOpenAICompatibleServiceAnswersWithTwoDrafts)
{
    // Answers each request alike. The adjacent raw strings join into one JSON text with two
    // reminders, of which the second has no due date.
    test::LoopbackHttpServer server{[](const test::LoopbackHttpServer::Request&) {
        return test::LoopbackHttpServer::Reply{
            200,
            test::chatAnswer(R"({"reminders": [{"title": "交季度报告", "dueDate": "2026-12-22T15:00:00+08:00"},)"
                             R"({"title": "续费服务器", "priority": "high"}]})")};
    }};
    AppSettings s = store().settings();
    s.aiProvider = AIProviderType::openAICompatible;
    s.apiBaseURL = server.baseUrl() + "/v1";
    s.apiKey = "sk-TEST";
    s.modelName = "gpt-test";
    store().setSettings(s);
    useRealServices();
    SmartImportView* view = open(SmartImportTab::chatText);
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(in<QLabel>(view, "chatEngineLine")->text(), QStringLiteral("当前引擎：OpenAI 兼容 (gpt-test)"));
    view->runTextExtraction(QStringLiteral("老板：明天下午3点前交季度报告，顺便续费服务器"),
                            ReminderSource::chatText());
    waitForExtraction(view);
    ASSERT_EQ(view->extractedDrafts().size(), 2u);
    EXPECT_EQ(view->extractedDrafts()[0].title, "交季度报告");
    // 15:00 at +08:00 is 07:00 UTC.
    EXPECT_EQ(view->extractedDrafts()[0].dueDate, at("2026-12-22T07:00:00Z"));
    EXPECT_EQ(view->engineUsedLabel(), QStringLiteral("OpenAI 兼容 (gpt-test)"));
    EXPECT_EQ(view->warningBanner(), std::nullopt);
    // One text must cost one request: a retry or a second round would show up here.
    EXPECT_EQ(server.requests().size(), 1u);
    view->addSelected();
    settle();
    EXPECT_EQ(store().reminders().size(), 2u);
}

TEST_F(SmartImportTest, TheAIChatTabOnAHomeOfFixtures)
{
    useRealServices(fixtureHome());
    SmartImportView* view = open(SmartImportTab::aiChatName);
    ASSERT_NE(view, nullptr);
    const auto& all = view->allConversations();
    ASSERT_FALSE(all.empty());
    // 全部 counts everything; one chip per source that has conversations, with its count.
    auto* chipAll = in<QAbstractButton>(view, "chip-all");
    EXPECT_EQ(chipAll->text(), QStringLiteral("全部 (%1)").arg(all.size()));
    // Ordered by the enum, so begin() used below is the first source that has conversations.
    // Sources without any have no key, which is what decides whether a chip may exist.
    std::map<AIChatSourceApp, int> counts;
    for (const auto& c : all) {
        ++counts[c.sourceApp];
    }
    // Walks the whole enum and not just the counted sources, so a chip for a source with no
    // conversations is caught too.
    for (const AIChatSourceApp app : EnumCases<AIChatSourceApp>::all) {
        auto* chip =
            view->findChild<QAbstractButton*>(QStringLiteral("chip-") + QString::fromUtf8(rawValue(app).data()));
        if (counts.count(app)) {
            ASSERT_NE(chip, nullptr);
            EXPECT_EQ(chip->text(),
                      QString::fromUtf8(displayName(app).data()) + QStringLiteral(" (%1)").arg(counts[app]));
        } else {
            EXPECT_EQ(chip, nullptr);
        }
    }
    auto* list = in<QListView>(view, "chatList");
    EXPECT_EQ(list->model()->rowCount(), int(all.size()));
    // A chip filters; 全部 brings everything back.
    const AIChatSourceApp first = counts.begin()->first;
    view->findChild<QAbstractButton*>(QStringLiteral("chip-") + QString::fromUtf8(rawValue(first).data()))->click();
    settle();
    EXPECT_EQ(list->model()->rowCount(), counts.begin()->second);
    view->findChild<QAbstractButton*>(QStringLiteral("chip-all"))->click();
    settle();

    // Return with no match does nothing; with a match it extracts the first and highlights it.
    auto* query = in<QLineEdit>(view, "chatNameQuery");
    // Three steps in order: the new text starts a search on the pool, the pool finishes, and
    // settling brings the result into the list. Without them the row count would still be that of
    // the previous text.
    const auto search = [&](const QString& text) {
        query->setText(text);
        QThreadPool::globalInstance()->waitForDone(); // searches run on the pool
        settle();
    };
    search(QStringLiteral("zzzz-没有这个"));
    EXPECT_EQ(list->model()->rowCount(), 0);
    EXPECT_EQ(in<QLabel>(view, "chatEmptyHeadline")->text(),
              QStringLiteral("没有找到名字包含「zzzz-没有这个」的 AI 对话"));
    QTest::keyClick(query, Qt::Key_Return);
    EXPECT_FALSE(view->isExtracting());
    search(QString::fromStdString(all.front().title));
    ASSERT_GT(list->model()->rowCount(), 0);
    const auto* model = static_cast<const ConversationListModel*>(list->model());
    // A copy, so it stays valid when the model's rows change during the extraction.
    const std::string firstId = model->conversation(0).id;
    QTest::keyClick(query, Qt::Key_Return);
    EXPECT_TRUE(view->isExtracting());
    EXPECT_EQ(model->activeId(), firstId);
    waitForExtraction(view);

    // 关联追踪 links the conversation (the sidebar shows it), again unlinks it.
    auto* delegate = static_cast<ConversationDelegate*>(list->itemDelegate());
    const QRect row = list->visualRect(list->model()->index(0, 0));
    // A row's buttons are painted by the delegate and are not widgets, so the click goes to the
    // list's viewport, at the place the delegate computes for this row.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, delegate->linkButtonRect(row).center());
    settle();
    EXPECT_TRUE(store().isWatched(firstId));
    EXPECT_TRUE(
        app().mainWindow()->findChild<QWidget*>(QStringLiteral("linkedChatsSection"))->isVisibleTo(app().mainWindow()));
    // The same place again: the row must neither move nor change its button's position when it is
    // linked.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, delegate->linkButtonRect(row).center());
    settle();
    EXPECT_FALSE(store().isWatched(firstId));
    // 提取事项 on a row.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, delegate->extractButtonRect(row).center());
    EXPECT_TRUE(view->isExtracting());
    waitForExtraction(view);
}

// A conversation row's 提取事项 and 关联追踪 are reached with Tab from the list and pressed with
// Return or Space; Return on the row extracts too.
TEST_F(SmartImportTest, AConversationRowsButtonsWorkFromTheKeyboard)
{
    useRealServices(fixtureHome());
    SmartImportView* view = open(SmartImportTab::aiChatName);
    ASSERT_NE(view, nullptr);
    auto* list = in<QListView>(view, "chatList");
    // The test works on the second row, so one conversation would not do.
    ASSERT_GT(list->model()->rowCount(), 1);
    const auto* model = static_cast<const ConversationListModel*>(list->model());
    list->setFocus();
    QTest::keyClick(list, Qt::Key_Down);
    settle();
    const std::string second = model->conversation(1).id;
    ASSERT_EQ(list->currentIndex().row(), 1);

    QTest::keyClick(list, Qt::Key_Tab);
    settle();
    // Tab leads from the list to a real button laid over the painted one; its type, text and place
    // are checked in turn.
    auto* extract = qobject_cast<QPushButton*>(QApplication::focusWidget());
    ASSERT_NE(extract, nullptr);
    EXPECT_EQ(extract->text(), QStringLiteral("提取事项"));
    // Both rows' buttons read the same, so the conversation's title is given as the description to
    // tell a screen reader's user which one has the focus.
    EXPECT_EQ(extract->accessibleDescription(), QString::fromStdString(model->conversation(1).title));
    // Over the painted button of the current row.
    auto* delegate = static_cast<ConversationDelegate*>(list->itemDelegate());
    const QRect painted = delegate->extractButtonRect(list->visualRect(list->currentIndex()));
    // The painted rectangle is in the viewport's coordinates and the button's in its parent's, so
    // the centre is mapped before the two are compared.
    EXPECT_EQ(extract->geometry().center(), list->viewport()->mapTo(extract->parentWidget(), painted.center()));
    QTest::keyClick(extract, Qt::Key_Return);
    EXPECT_TRUE(view->isExtracting());
    EXPECT_EQ(model->activeId(), second);
    waitForExtraction(view);

    // Puts the focus back explicitly, so the next Tab starts from this button whatever the
    // extraction did to the focus.
    extract->setFocus();
    QTest::keyClick(extract, Qt::Key_Tab);
    settle();
    auto* link = qobject_cast<QPushButton*>(QApplication::focusWidget());
    ASSERT_NE(link, nullptr);
    EXPECT_EQ(link->text(), QStringLiteral("关联追踪"));
    QTest::keyClick(link, Qt::Key_Space);
    settle();
    EXPECT_TRUE(store().isWatched(second));
    // The same button object must change its text along with the link, without being looked up
    // again.
    EXPECT_EQ(link->text(), QStringLiteral("已关联"));

    // Return on the first row extracts from it.
    list->setFocus();
    // Back to row 0, with the focus on the list itself: here Return is handled by the row and not
    // by a button.
    QTest::keyClick(list, Qt::Key_Up);
    QTest::keyClick(list, Qt::Key_Return);
    EXPECT_TRUE(view->isExtracting());
    EXPECT_EQ(model->activeId(), model->conversation(0).id);
    waitForExtraction(view);
}

// The import window's icons and accent fills follow the desktop to a dark palette.
TEST_F(SmartImportTest, TheImportWindowFollowsASwitchToADarkPalette)
{
    ensureIconTheme(); // as the app does: the offscreen platform finds no icon theme of its own
    SmartImportView* view = open(SmartImportTab::aiChatName);
    ASSERT_NE(view, nullptr);
    auto* choose = in<QPushButton>(view, "chooseImageButton");
    auto* extract = in<QPushButton>(view, "extractTextButton");
    ASSERT_TRUE(test::inkOf(choose->icon()).isValid());
    // On a scale from 0 to 255, the same icon must be below the middle in the light palette and
    // above 180 in the dark one.
    EXPECT_LT(qGray(test::inkOf(choose->icon()).rgb()), 128); // dark ink in the light palette
    // Constructing it makes the switch, and the checks that follow read the colours with no
    // settling in between.
    const test::DarkDesktop dark;
    EXPECT_GT(qGray(test::inkOf(choose->icon()).rgb()), 180);
    EXPECT_EQ(extract->palette().color(QPalette::Active, QPalette::Button), dark.palette.color(QPalette::Highlight));
    const auto [background, placeholder] = test::shownPlaceholder(*in<QLineEdit>(view, "chatNameQuery"));
    // Either may be the lighter one; what counts is a distance of more than 70.
    EXPECT_GT(std::abs(placeholder - background), 70);
}

TEST_F(SmartImportTest, AScreenshotDroppedOnTheMainWindowBecomesDrafts)
{
    useRealServices();
    // Builds the application, which has to come after the real services have been chosen.
    app();
    QMimeData drop;
    drop.setUrls({QUrl::fromLocalFile(QStringLiteral(TAVRIX_SOURCE_DIR "/tests/core/ocr/fixtures/chat-light.png"))});
    ASSERT_TRUE(app().content()->handleDroppedProviders(&drop));
    SmartImportView* view = nullptr;
    // The sheet may appear only after some turns of the event loop, so it is looked up anew on
    // each turn and kept in `view` once it is there.
    waitFor([&] { return (view = qobject_cast<SmartImportView*>(app().content()->presentedSheet())) != nullptr; });
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->selectedImageName(), QStringLiteral("chat-light.png"));
    // Waits for the start first. Otherwise waitForExtraction could find idle pools and return
    // before recognition had begun.
    waitFor([&] { return view->isExtracting(); });
    waitForExtraction(view);
    // Recognition is real here, so the text and the drafts are checked for being there, not for
    // their wording.
    EXPECT_FALSE(view->ocrText().isEmpty()) << "nothing recognised";
    EXPECT_FALSE(view->extractedDrafts().empty());
    EXPECT_TRUE(view->findChild<QWidget*>(QStringLiteral("ocrDisclosure"))->isVisibleTo(view));
}

TEST_F(SmartImportTest, TheNewestStartedExtractionWinsAndTheOlderIsDropped)
{
    // Shared between the test and the thread that extracts the slow text: `release` is read and
    // written under the mutex. These locals are captured by reference, so the slow extraction must
    // have ended before the test returns.
    std::mutex mutex;
    std::condition_variable released;
    bool release = false;
    importServices = [&] {
        ImportServices s;
        s.extractText = [&](const std::string& text, const ReminderSource&, const AppSettings&) {
            ExtractionResult r;
            r.engineLabel = text;
            r.drafts = {draft(text.c_str())};
            // Only this text waits for the test's signal; the other one returns at once. So the
            // extraction started first is certain to end last.
            if (text == "慢的") {
                std::unique_lock lock(mutex);
                released.wait(lock, [&] { return release; });
            }
            return r;
        };
        // The window scans when it opens, so a set of services built from nothing needs a scan as
        // well.
        s.scan = [](const std::vector<std::string>&) { return std::vector<AIConversationSummary>{}; };
        return s;
    };
    SmartImportView* view = open(SmartImportTab::chatText);
    ASSERT_NE(view, nullptr);
    view->runTextExtraction(QStringLiteral("慢的"), ReminderSource::chatText());
    view->runTextExtraction(QStringLiteral("快的"), ReminderSource::chatText());
    // Not waitForExtraction, which would wait for the pool while the slow extraction still sits in
    // it and would never return.
    waitFor([view] { return !view->isExtracting(); });
    ASSERT_EQ(view->extractedDrafts().size(), 1u);
    EXPECT_EQ(view->extractedDrafts()[0].title, "快的");
    {
        // Changed under the lock, so the waiting thread cannot test the old value and then sleep
        // through the notification.
        std::lock_guard lock(mutex);
        release = true;
    }
    released.notify_all();
    // Now that the slow extraction is free to end, the pool can be emptied, and its late answer
    // has been delivered when the drafts are read again.
    waitForExtraction(view);
    EXPECT_EQ(view->extractedDrafts()[0].title, "快的"); // the older answer came later and was dropped
    EXPECT_EQ(view->engineUsedLabel(), QStringLiteral("快的"));
    EXPECT_FALSE(view->isExtracting());
}

TEST_F(SmartImportTest, ScreenshotTabImageClipboardAndRawText)
{
    result.drafts = {draft("交报告"), draft("开会"), draft("买票")};
    SmartImportView* view = open(SmartImportTab::screenshot);
    ASSERT_NE(view, nullptr);
    auto* reRecognize = in<QPushButton>(view, "reRecognizeButton");
    EXPECT_FALSE(reRecognize->isVisibleTo(view));
    result.rawText = "明天交报告";
    // 粘贴截图 with an image, then with text, then with nothing.
    QImage picture(20, 10, QImage::Format_RGB32);
    picture.fill(Qt::white);
    // The clipboard takes ownership of the object, so each step makes a new one and none is
    // deleted here.
    auto* mime = new QMimeData;
    mime->setImageData(picture);
    QGuiApplication::clipboard()->setMimeData(mime);
    // Drops what opening the window recorded, so the comparison below holds only the image and
    // text calls.
    calls.clear();
    QTest::mouseClick(in<QPushButton>(view, "pasteImageButton"), Qt::LeftButton);
    waitForExtraction(view);
    EXPECT_EQ(view->selectedImageName(), QStringLiteral("剪贴板截图"));
    EXPECT_TRUE(reRecognize->isVisibleTo(view));
    EXPECT_EQ(view->ocrText(), QStringLiteral("明天交报告"));
    EXPECT_EQ(in<QLabel>(view, "selectedCount")->text(), QStringLiteral("已选 3/3"));

    // The raw text, edited, goes again with a screenshot source named after the image.
    view->findChild<QAbstractButton*>(QStringLiteral("ocrDisclosure"))->click();
    in<QPlainTextEdit>(view, "ocrTextEdit")->setPlainText(QStringLiteral("后天交报告"));
    QTest::mouseClick(in<QPushButton>(view, "reExtractButton"), Qt::LeftButton);
    waitForExtraction(view);
    // The second entry names the pasted image as its source and carries the edited text, so the
    // edit was used and not the text first recognised. The order is left open.
    EXPECT_THAT(recorded(), UnorderedElementsAre("image 剪贴板截图", "text 剪贴板截图: 后天交报告"));

    // Deselecting one of three: 已选 2/3; all of them: the add button reads 0 and is off.
    const auto cards = view->findChildren<DraftCardView*>();
    // Asserted before the cards are used by index.
    ASSERT_EQ(cards.size(), 3);
    cards[0]->findChild<QCheckBox*>(QStringLiteral("draftSelected"))->click();
    EXPECT_EQ(in<QLabel>(view, "selectedCount")->text(), QStringLiteral("已选 2/3"));
    cards[1]->findChild<QCheckBox*>(QStringLiteral("draftSelected"))->click();
    cards[2]->findChild<QCheckBox*>(QStringLiteral("draftSelected"))->click();
    EXPECT_EQ(in<QPushButton>(view, "addDraftsButton")->text(), QStringLiteral("加入提醒 (0)"));
    EXPECT_FALSE(in<QPushButton>(view, "addDraftsButton")->isEnabled());
    // A time given to a draft without one shows hours and minutes.
    cards[0]->findChild<QPushButton*>(QStringLiteral("draftSetTime"))->click();
    // One hour after the fixture's clock, which starts at 10:00 in Shanghai, so about 11:00 and
    // not an hour of the real day.
    EXPECT_EQ(view->extractedDrafts()[0].dueDate, clock.now() + std::chrono::hours(1));
    EXPECT_TRUE(view->extractedDrafts()[0].hasTime);
    EXPECT_TRUE(cards[0]->findChild<QDateTimeEdit*>(QStringLiteral("draftDueDate"))->isVisibleTo(cards[0]));

    // 清除图片 removes the image and the raw text, not the drafts.
    QTest::mouseClick(in<QPushButton>(view, "clearImageButton"), Qt::LeftButton);
    EXPECT_FALSE(view->selectedImage());
    EXPECT_TRUE(view->ocrText().isEmpty());
    EXPECT_FALSE(reRecognize->isVisibleTo(view));
    EXPECT_EQ(view->extractedDrafts().size(), 3u);

    // Text on the clipboard: the chat tab, labelled 剪贴板文字; nothing: the warning.
    mime = new QMimeData;
    mime->setText(QStringLiteral("周五开会"));
    QGuiApplication::clipboard()->setMimeData(mime);
    // Cleared again, so that only the call for the clipboard's text is compared.
    calls.clear();
    view->pasteImageFromClipboard();
    waitForExtraction(view);
    EXPECT_EQ(app().navigation().smartImportTab(), SmartImportTab::chatText);
    EXPECT_THAT(recorded(), UnorderedElementsAre("text 剪贴板文字: 周五开会"));
    // An object with no format at all is an empty clipboard: neither image nor text.
    QGuiApplication::clipboard()->setMimeData(new QMimeData);
    view->pasteImageFromClipboard();
    EXPECT_EQ(view->warningBanner(), QStringLiteral("剪贴板中暂时没有图片或文字，请先截图或复制内容。"));
}

// Five sources at the window's narrowest and its usual width: every chip whole, none over another.
TEST_F(SmartImportTest, TheSourceChipsStayWholeAtEveryWidth)
{
    // Keeps a copy of the present function as `base`. Calling importServices by name inside would
    // call this very function again, without end. All but the scan stays as the fixture has it.
    importServices = [this, base = importServices] {
        ImportServices s = base();
        s.scan = [this](const std::vector<std::string>&) {
            std::vector<AIConversationSummary> found;
            // One conversation for each source, so every source gets its chip: five of them, and
            // with 全部 the six counted below.
            for (const AIChatSourceApp app : EnumCases<AIChatSourceApp>::all) {
                AIConversationSummary c;
                c.id = std::string(rawValue(app)) + ":1";
                c.title = "对话";
                c.sourceApp = app;
                c.updatedAt = clock.now();
                c.messageCount = 1;
                found.push_back(std::move(c));
            }
            return found;
        };
        return s;
    };
    SmartImportView* view = open(SmartImportTab::aiChatName);
    ASSERT_NE(view, nullptr);
    ASSERT_EQ(view->allConversations().size(), 5u);
    // Both the narrowest width the window allows and 860, since a row that fits at one may break
    // differently at the other.
    for (const int width : {view->minimumWidth(), 860}) {
        SCOPED_TRACE(width);
        view->resize(width, 600);
        settle();
        const auto chips = in<QWidget>(view, "sourceChips")->findChildren<QAbstractButton*>();
        ASSERT_EQ(chips.size(), 6);
        for (QAbstractButton* chip : chips) {
            // visibleRegion leaves out whatever a parent cuts off or a sibling covers, so it
            // equals the full rectangle only for a chip that can be seen whole.
            EXPECT_EQ(chip->visibleRegion(), QRegion(chip->rect())) << chip->text().toStdString();
            for (QAbstractButton* other : chips) {
                if (other != chip) {
                    EXPECT_FALSE(chip->geometry().intersects(other->geometry())) << chip->text().toStdString();
                }
            }
        }
        // The button's geometry is relative to its parent, so the chips' area is mapped into the
        // tab page's coordinates before the two are compared.
        EXPECT_FALSE(in<QWidget>(view, "importChatFileButton")
                         ->geometry()
                         .intersects(QRect(
                             in<QWidget>(view, "sourceChips")
                                 ->mapTo(view->findChild<QWidget*>(QStringLiteral("aiChatNameTabView")), QPoint(0, 0)),
                             in<QWidget>(view, "sourceChips")->size())));
    }
}

// A long title wraps and shows its start; Return adds no line break.
TEST_F(SmartImportTest, ADraftTitleShowsItsStartOnSeveralLines)
{
    const QString title =
        QStringLiteral("购物车接口的金额计算有精度问题，下班前一定要修好并补上单元测试，再通知测试同学回归");
    // The card stands on its own, without the window; it gets the time through a function, here
    // the fixture's clock.
    DraftCardView card(draft(title.toUtf8().constData()), [this] { return clock.now(); });
    card.resize(300, card.sizeHint().height());
    // Called through the base class, so it is QWidget's show() whatever names the card's own class
    // declares.
    static_cast<QWidget&>(card).show();
    settle();
    // The height is asked for again because the title wraps only once the card has its width of
    // 300, and the size hint may then have grown.
    card.resize(300, card.sizeHint().height());
    settle();
    auto* edit = card.findChild<QPlainTextEdit*>(QStringLiteral("draftTitle"));
    ASSERT_NE(edit, nullptr);
    EXPECT_EQ(edit->toPlainText(), title);
    EXPECT_EQ(edit->verticalScrollBar()->value(), 0);
    const int line = edit->fontMetrics().lineSpacing();
    // Room for two lines at least and three at most, with 12 pixels for margins and frame: with
    // lines of 17 pixels, from 34 to 63.
    EXPECT_GE(edit->height(), 2 * line);
    EXPECT_LE(edit->height(), 3 * line + 12);
    // Ink on the second line: the text goes on below, not off to the side.
    const QImage picture = edit->viewport()->grab().toImage();
    // The first pixel row of the second line: with a margin of 4 and lines of 17, rows 21 to 37
    // are searched.
    const int top = int(edit->document()->documentMargin()) + line;
    // The bottom right corner is taken as the bare ground, and a differing pixel in the left half
    // of the second line counts as ink.
    const QColor ground = picture.pixelColor(picture.width() - 1, picture.height() - 1);
    bool ink = false;
    for (int y = top; y < top + line && y < picture.height() && !ink; ++y) {
        for (int x = 0; x < picture.width() / 2 && !ink; ++x) {
            ink = picture.pixelColor(x, y) != ground;
        }
    }
    EXPECT_TRUE(ink);
    edit->setFocus();
    edit->moveCursor(QTextCursor::End);
    QTest::keyClick(edit, Qt::Key_Return);
    // The keypad's Enter is a key code of its own and must be ignored as well.
    QTest::keyClick(edit, Qt::Key_Enter);
    EXPECT_EQ(edit->toPlainText(), title);
    EXPECT_EQ(card.draft().title, title.toStdString());
}

// A prominent button shows when it cannot be used: not the accent fill, in the light and the dark palette.
TEST_F(SmartImportTest, AProminentButtonLooksDisabledWhenItIs)
{
    SmartImportView* view = open(SmartImportTab::chatText);
    ASSERT_NE(view, nullptr);
    // Sets the colours for disabled buttons explicitly, so that the plain and the accent fill lie
    // far enough apart to be told from each other.
    QPalette dark = QApplication::palette();
    dark.setColor(QPalette::Window, QColor(0x1e, 0x1e, 0x1e));
    dark.setColor(QPalette::Button, QColor(0x2d, 0x2d, 0x2d));
    dark.setColor(QPalette::Disabled, QPalette::Button, QColor(0x2d, 0x2d, 0x2d));
    dark.setColor(QPalette::Disabled, QPalette::ButtonText, QColor(0x6e, 0x6e, 0x6e));
    dark.setColor(QPalette::Highlight, QColor(0x0a, 0x84, 0xff));
    for (const QPalette& palette : {QApplication::palette(), dark}) {
        view->setPalette(palette);
        settle();
        auto* extract = in<QPushButton>(view, "extractTextButton");
        // A pixel near the left edge at half height lies in the fill, clear of the centred label.
        const auto fillOf = [](QPushButton* b) { return b->grab().toImage().pixelColor(5, b->height() / 2); };
        // The sum of the three channel differences. In the dark palette the accent and the plain
        // button are 35 + 87 + 210 = 332 apart, so being nearer to one of them is a clear answer.
        const auto distance = [](const QColor& a, const QColor& b) {
            return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue());
        };
        const QColor accent = palette.color(QPalette::Highlight);
        const QColor plain = palette.color(QPalette::Disabled, QPalette::Button);
        // Drawn nearer the plain button's colour than the accent when disabled, nearer the accent when not.
        in<QPlainTextEdit>(view, "chatTextEdit")->setPlainText(QStringLiteral("   "));
        ASSERT_FALSE(extract->isEnabled());
        EXPECT_LT(distance(fillOf(extract), plain), distance(fillOf(extract), accent));
        in<QPlainTextEdit>(view, "chatTextEdit")->setPlainText(QStringLiteral("明天开会"));
        ASSERT_TRUE(extract->isEnabled());
        EXPECT_LT(distance(fillOf(extract), accent), distance(fillOf(extract), plain));
        auto* add = in<QPushButton>(view, "addDraftsButton");
        // Disabled in both rounds, because nothing has been extracted and there is no draft to
        // add.
        ASSERT_FALSE(add->isEnabled());
        EXPECT_LT(distance(fillOf(add), plain), distance(fillOf(add), accent));
    }
    // The main window's 新建 and the new-reminder sheet's 添加提醒 the same way.
    auto* newButton = app().mainWindow()->findChild<QPushButton*>(QStringLiteral("newButton"));
    ASSERT_NE(newButton, nullptr);
    // Here the palettes are compared and not pixels: the disabled fill must be a colour of its
    // own.
    EXPECT_NE(newButton->palette().color(QPalette::Disabled, QPalette::Button),
              newButton->palette().color(QPalette::Active, QPalette::Button));
}

// The warning's orange ground is painted, behind its text.
TEST_F(SmartImportTest, TheWarningBannerHasItsOrangeGround)
{
    SmartImportView* view = open(SmartImportTab::screenshot);
    ASSERT_NE(view, nullptr);
    QGuiApplication::clipboard()->setMimeData(new QMimeData);
    view->pasteImageFromClipboard();
    settle();
    auto* banner = in<QWidget>(view, "warningBanner");
    ASSERT_TRUE(banner->isVisible());
    const QImage window = view->grab().toImage();
    // Three pixels in from the banner's left edge at half height, so that the ground is read and
    // not the text, then mapped to the picture of the whole view.
    const QPoint inside = banner->mapTo(view, QPoint(3, banner->height() / 2));
    const QColor ground = window.pixelColor(inside);
    const QColor plain = view->palette().color(QPalette::Window);
    // An unpainted banner would show the window's own colour here.
    EXPECT_NE(ground.rgb(), plain.rgb());
    EXPECT_GT(ground.red(), ground.blue()); // orange over the window's colour
}

// The screenshot tab's buttons keep their place when an image and its text arrive.
TEST_F(SmartImportTest, TheScreenshotControlsStayAtTheTop)
{
    // Gives the recognition some text, so that the raw text is there as well when the position is
    // measured again.
    result.rawText = "明天交报告";
    SmartImportView* view = open(SmartImportTab::screenshot);
    ASSERT_NE(view, nullptr);
    view->resize(860, 720);
    settle();
    auto* paste = in<QPushButton>(view, "pasteImageButton");
    // Measured in the view's coordinates, so a shift of any parent in between counts too.
    const QPoint before = paste->mapTo(view, QPoint(0, 0));
    QImage picture(400, 300, QImage::Format_RGB32);
    picture.fill(Qt::white);
    auto* mime = new QMimeData;
    mime->setImageData(picture);
    QGuiApplication::clipboard()->setMimeData(mime);
    paste->click();
    waitForExtraction(view);
    settle();
    ASSERT_TRUE(view->selectedImage());
    EXPECT_EQ(paste->mapTo(view, QPoint(0, 0)), before);
}

// A chat screenshot's sender lines are said in the raw text's disclosure, and a draft already past
// is marked on its card, its time left as it is.
TEST_F(SmartImportTest, SenderTimesAreSaidAndPastDraftsMarked)
{
    result.rawText = "张经理 09:02\n明天交报告";
    // Two hours before the fixture's clock, so 08:00 on the same day in Shanghai.
    const Instant past = clock.now() - std::chrono::hours(2);
    result.drafts = {draft("拿快递", past), draft("交报告", clock.now() + std::chrono::hours(24)), draft("买菜")};
    SmartImportView* view = open(SmartImportTab::screenshot);
    ASSERT_NE(view, nullptr);
    view->runImageExtraction("bytes", QStringLiteral("聊天.png"));
    waitForExtraction(view);
    view->findChild<QAbstractButton*>(QStringLiteral("ocrDisclosure"))->click();
    auto* said = in<QLabel>(view, "ocrMessageTimes");
    EXPECT_TRUE(said->isVisibleTo(view));
    EXPECT_TRUE(said->text().contains(QStringLiteral("张经理 09:02"))) << said->text().toStdString();

    const auto cards = view->findChildren<DraftCardView*>();
    ASSERT_EQ(cards.size(), 3);
    // In the order of the drafts: two hours ago, tomorrow, and no date at all. A draft without a
    // date must not count as past.
    const std::vector<bool> marked = {true, false, false};
    for (int i = 0; i < 3; ++i) {
        auto* mark = cards[i]->findChild<QLabel*>(QStringLiteral("draftPastDue"));
        ASSERT_NE(mark, nullptr);
        EXPECT_EQ(mark->isVisibleTo(cards[i]), marked[std::size_t(i)]) << i;
    }
    auto* mark = cards[0]->findChild<QLabel*>(QStringLiteral("draftPastDue"));
    EXPECT_EQ(mark->text(), QStringLiteral("时间已过"));
    EXPECT_EQ(mark->palette().color(QPalette::WindowText), tintColor(Tint::red, cards[0]->palette()));
    // The mark is for display only; the draft keeps the time it came with.
    EXPECT_EQ(view->extractedDrafts()[0].dueDate, past);
}

TEST_F(SmartImportTest, AutoAddClosesAtOnceAndBlankTitlesKeepTheWindowOpen)
{
    AppSettings s = store().settings();
    s.autoAddExtractedItems = true;
    store().setSettings(s);
    // Adding automatically is switched on, but a title of spaces gives nothing to add, so the
    // window must stay open instead of closing with the item lost.
    result.drafts = {draft("   ")}; // blank: nothing can be added
    SmartImportView* view = open(SmartImportTab::chatText);
    ASSERT_NE(view, nullptr);
    EXPECT_TRUE(in<QCheckBox>(view, "importAutoAddToggle")->isChecked());
    view->runTextExtraction(QStringLiteral("随便"), ReminderSource::chatText());
    waitForExtraction(view);
    EXPECT_TRUE(view->isVisible());
    EXPECT_TRUE(store().reminders().empty());
    // Adding by hand must behave the same way for a blank title.
    view->addSelected();
    EXPECT_TRUE(view->isVisible());

    // With a title it is added and the window closes, also when the same item came before.
    result.drafts = {draft("交房租")};
    // Puts the same item into the store first. The extraction adds it again, which makes the two
    // reminders counted below: an equal one already there does not stop it or keep the window
    // open.
    store().addDrafts(result.drafts, false);
    QPointer<SmartImportView> alive(view);
    view->runTextExtraction(QStringLiteral("交房租"), ReminderSource::chatText());
    // Not waitForExtraction(view), which would go on using the pointer after the window has closed
    // and may be deleted. The pointer watched here turns null in that case.
    waitFor([&] { return !alive || !alive->isVisible(); });
    EXPECT_FALSE(alive && alive->isVisible());
    EXPECT_EQ(store().reminders().size(), 2u);
    EXPECT_FALSE(app().navigation().showSmartImportSheet());

    // Turning the switch off in the window saves the setting.
    SmartImportView* again = open(SmartImportTab::chatText);
    ASSERT_NE(again, nullptr);
    // The setting was on, so one click turns it off; the store is read straight afterwards, with
    // nothing else needed to save it.
    in<QCheckBox>(again, "importAutoAddToggle")->click();
    EXPECT_FALSE(store().settings().autoAddExtractedItems);
}

TEST_F(SmartImportTest, ImportingTheSamePathTwiceAddsItOnceAndRescansBothTimes)
{
    int chosen = 0;
    const std::string path = (temp.path() / "chats").string();
    // A copy taken before the replacement, so the new function can build on the fixture's services
    // without calling itself.
    const auto base = importServices;
    importServices = [&, base] {
        ImportServices s = base();
        // Answers in place of the dialog, counts how often it was asked and checks the label for
        // its accept button.
        s.choosePath = [&](QWidget*, const QString&, const QString& accept) -> std::optional<QString> {
            EXPECT_EQ(accept, QStringLiteral("导入"));
            ++chosen;
            return QString::fromStdString(path);
        };
        return s;
    };
    SmartImportView* view = open(SmartImportTab::aiChatName);
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(in<QAbstractButton>(view, "chip-all")->text(), QStringLiteral("全部 (0)"));
    EXPECT_EQ(in<QLabel>(view, "chatEmptyHeadline")->text(), QStringLiteral("未扫描到本地 AI 对话"));
    // Forgets the scan made when the window opened, so that the two counted below are those of the
    // imports.
    calls.clear();
    for (int i = 0; i < 2; ++i) {
        in<QAbstractButton>(view, "importChatFileButton")->click();
        // The second import starts only when the first one's scan is over, so the two cannot merge
        // into one.
        waitFor([view] { return !view->isScanningChats(); });
    }
    EXPECT_EQ(chosen, 2);
    EXPECT_EQ(store().settings().customChatPaths, std::vector<std::string>{path});
    // The second import adds no path but still scans, since the files under a known path may have
    // changed.
    EXPECT_THAT(recorded(), UnorderedElementsAre("scan", "scan"));
}

} // namespace
} // namespace tavrix
