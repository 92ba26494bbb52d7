#include <condition_variable>

#include <QCheckBox>
#include <QClipboard>
#include <QDateTimeEdit>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPushButton>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "app/import/ConversationList.h"
#include "app/import/DraftCardView.h"
#include "app/import/SmartImportView.h"
#include "app/mainwindow/ContentView.h"
#include "app/state/AppNavigationState.h"
#include "app/state/StoreSignals.h"
#include "tests/app/AppTestSupport.h"
#include "tests/core/extraction/ModelAnswers.h"
#include "tests/support/LoopbackHttpServer.h"

namespace tavrix {
namespace {

using test::at;
using ::testing::UnorderedElementsAre;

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
        app().navigation().openSmartImport(tab);
        settle();
        auto* view = qobject_cast<SmartImportView*>(app().content()->presentedSheet());
        if (view) {
            waitFor([view] { return !view->isScanningChats(); });
        }
        return view;
    }
    template <typename F> static void waitFor(F done)
    {
        for (int i = 0; i < 1000 && !done(); ++i) {
            QTest::qWait(10);
        }
    }
    static void waitForExtraction(SmartImportView* view)
    {
        SmartImportView::recognitionPool().waitForDone();
        QThreadPool::globalInstance()->waitForDone();
        settle();
        waitFor([view] { return !view->isExtracting(); });
    }
    template <typename W> W* in(SmartImportView* view, const char* name)
    {
        W* w = view->findChild<W*>(QString::fromLatin1(name));
        EXPECT_NE(w, nullptr) << name;
        return w;
    }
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
    EXPECT_TRUE(view->isExtracting());
    waitForExtraction(view);
    ASSERT_EQ(view->extractedDrafts().size(), 4u);
    EXPECT_EQ(view->engineUsedLabel(), QStringLiteral("本地离线智能解析"));
    EXPECT_EQ(in<QLabel>(view, "selectedCount")->text(), QStringLiteral("已选 4/4"));
    EXPECT_EQ(in<QPushButton>(view, "addDraftsButton")->text(), QStringLiteral("加入提醒 (4)"));

    QPointer<SmartImportView> alive(view);
    QTest::mouseClick(in<QPushButton>(view, "addDraftsButton"), Qt::LeftButton);
    settle();
    EXPECT_FALSE(alive && alive->isVisible()); // closed after adding
    EXPECT_FALSE(app().navigation().showSmartImportSheet());
    ASSERT_EQ(store().reminders().size(), 4u);
    std::map<std::string, std::optional<Instant>> due;
    for (const auto& r : store().reminders()) {
        due[r.title] = r.dueDate;
    }
    // 10:00 on Monday 21 December 2026 in Shanghai.
    EXPECT_EQ(due.size(), 4u);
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
    EXPECT_EQ(view->extractedDrafts()[0].dueDate, at("2026-12-22T07:00:00Z"));
    EXPECT_EQ(view->engineUsedLabel(), QStringLiteral("OpenAI 兼容 (gpt-test)"));
    EXPECT_EQ(view->warningBanner(), std::nullopt);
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
    std::map<AIChatSourceApp, int> counts;
    for (const auto& c : all) {
        ++counts[c.sourceApp];
    }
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
    const std::string firstId = model->conversation(0).id;
    QTest::keyClick(query, Qt::Key_Return);
    EXPECT_TRUE(view->isExtracting());
    EXPECT_EQ(model->activeId(), firstId);
    waitForExtraction(view);

    // 关联追踪 links the conversation (the sidebar shows it), again unlinks it.
    auto* delegate = static_cast<ConversationDelegate*>(list->itemDelegate());
    const QRect row = list->visualRect(list->model()->index(0, 0));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, delegate->linkButtonRect(row).center());
    settle();
    EXPECT_TRUE(store().isWatched(firstId));
    EXPECT_TRUE(
        app().mainWindow()->findChild<QWidget*>(QStringLiteral("linkedChatsSection"))->isVisibleTo(app().mainWindow()));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, delegate->linkButtonRect(row).center());
    settle();
    EXPECT_FALSE(store().isWatched(firstId));
    // 提取事项 on a row.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, delegate->extractButtonRect(row).center());
    EXPECT_TRUE(view->isExtracting());
    waitForExtraction(view);
}

TEST_F(SmartImportTest, AScreenshotDroppedOnTheMainWindowBecomesDrafts)
{
    useRealServices();
    app();
    QMimeData drop;
    drop.setUrls({QUrl::fromLocalFile(QStringLiteral(TAVRIX_SOURCE_DIR "/tests/core/ocr/fixtures/chat-light.png"))});
    ASSERT_TRUE(app().content()->handleDroppedProviders(&drop));
    SmartImportView* view = nullptr;
    waitFor([&] { return (view = qobject_cast<SmartImportView*>(app().content()->presentedSheet())) != nullptr; });
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->selectedImageName(), QStringLiteral("chat-light.png"));
    waitFor([&] { return view->isExtracting(); });
    waitForExtraction(view);
    EXPECT_FALSE(view->ocrText().isEmpty()) << "nothing recognised";
    EXPECT_FALSE(view->extractedDrafts().empty());
    EXPECT_TRUE(view->findChild<QWidget*>(QStringLiteral("ocrDisclosure"))->isVisibleTo(view));
}

TEST_F(SmartImportTest, TheNewestStartedExtractionWinsAndTheOlderIsDropped)
{
    std::mutex mutex;
    std::condition_variable released;
    bool release = false;
    importServices = [&] {
        ImportServices s;
        s.extractText = [&](const std::string& text, const ReminderSource&, const AppSettings&) {
            ExtractionResult r;
            r.engineLabel = text;
            r.drafts = {draft(text.c_str())};
            if (text == "慢的") {
                std::unique_lock lock(mutex);
                released.wait(lock, [&] { return release; });
            }
            return r;
        };
        s.scan = [](const std::vector<std::string>&) { return std::vector<AIConversationSummary>{}; };
        return s;
    };
    SmartImportView* view = open(SmartImportTab::chatText);
    ASSERT_NE(view, nullptr);
    view->runTextExtraction(QStringLiteral("慢的"), ReminderSource::chatText());
    view->runTextExtraction(QStringLiteral("快的"), ReminderSource::chatText());
    waitFor([view] { return !view->isExtracting(); });
    ASSERT_EQ(view->extractedDrafts().size(), 1u);
    EXPECT_EQ(view->extractedDrafts()[0].title, "快的");
    {
        std::lock_guard lock(mutex);
        release = true;
    }
    released.notify_all();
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
    auto* mime = new QMimeData;
    mime->setImageData(picture);
    QGuiApplication::clipboard()->setMimeData(mime);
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
    EXPECT_THAT(recorded(), UnorderedElementsAre("image 剪贴板截图", "text 剪贴板截图: 后天交报告"));

    // Deselecting one of three: 已选 2/3; all of them: the add button reads 0 and is off.
    const auto cards = view->findChildren<DraftCardView*>();
    ASSERT_EQ(cards.size(), 3);
    cards[0]->findChild<QCheckBox*>(QStringLiteral("draftSelected"))->click();
    EXPECT_EQ(in<QLabel>(view, "selectedCount")->text(), QStringLiteral("已选 2/3"));
    cards[1]->findChild<QCheckBox*>(QStringLiteral("draftSelected"))->click();
    cards[2]->findChild<QCheckBox*>(QStringLiteral("draftSelected"))->click();
    EXPECT_EQ(in<QPushButton>(view, "addDraftsButton")->text(), QStringLiteral("加入提醒 (0)"));
    EXPECT_FALSE(in<QPushButton>(view, "addDraftsButton")->isEnabled());
    // A time given to a draft without one shows hours and minutes.
    cards[0]->findChild<QPushButton*>(QStringLiteral("draftSetTime"))->click();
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
    calls.clear();
    view->pasteImageFromClipboard();
    waitForExtraction(view);
    EXPECT_EQ(app().navigation().smartImportTab(), SmartImportTab::chatText);
    EXPECT_THAT(recorded(), UnorderedElementsAre("text 剪贴板文字: 周五开会"));
    QGuiApplication::clipboard()->setMimeData(new QMimeData);
    view->pasteImageFromClipboard();
    EXPECT_EQ(view->warningBanner(), QStringLiteral("剪贴板中暂时没有图片或文字，请先截图或复制内容。"));
}

TEST_F(SmartImportTest, AutoAddClosesAtOnceAndBlankTitlesKeepTheWindowOpen)
{
    AppSettings s = store().settings();
    s.autoAddExtractedItems = true;
    store().setSettings(s);
    result.drafts = {draft("   ")}; // blank: nothing can be added
    SmartImportView* view = open(SmartImportTab::chatText);
    ASSERT_NE(view, nullptr);
    EXPECT_TRUE(in<QCheckBox>(view, "importAutoAddToggle")->isChecked());
    view->runTextExtraction(QStringLiteral("随便"), ReminderSource::chatText());
    waitForExtraction(view);
    EXPECT_TRUE(view->isVisible());
    EXPECT_TRUE(store().reminders().empty());
    view->addSelected();
    EXPECT_TRUE(view->isVisible());

    // With a title it is added and the window closes, also when the same item came before.
    result.drafts = {draft("交房租")};
    store().addDrafts(result.drafts, false);
    QPointer<SmartImportView> alive(view);
    view->runTextExtraction(QStringLiteral("交房租"), ReminderSource::chatText());
    waitFor([&] { return !alive || !alive->isVisible(); });
    EXPECT_FALSE(alive && alive->isVisible());
    EXPECT_EQ(store().reminders().size(), 2u);
    EXPECT_FALSE(app().navigation().showSmartImportSheet());

    // Turning the switch off in the window saves the setting.
    SmartImportView* again = open(SmartImportTab::chatText);
    ASSERT_NE(again, nullptr);
    in<QCheckBox>(again, "importAutoAddToggle")->click();
    EXPECT_FALSE(store().settings().autoAddExtractedItems);
}

TEST_F(SmartImportTest, ImportingTheSamePathTwiceAddsItOnceAndRescansBothTimes)
{
    int chosen = 0;
    const std::string path = (temp.path() / "chats").string();
    const auto base = importServices;
    importServices = [&, base] {
        ImportServices s = base();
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
    calls.clear();
    for (int i = 0; i < 2; ++i) {
        in<QAbstractButton>(view, "importChatFileButton")->click();
        waitFor([view] { return !view->isScanningChats(); });
    }
    EXPECT_EQ(chosen, 2);
    EXPECT_EQ(store().settings().customChatPaths, std::vector<std::string>{path});
    EXPECT_THAT(recorded(), UnorderedElementsAre("scan", "scan"));
}

} // namespace
} // namespace tavrix
