// The API key is read from the credential store only when a model engine needs it (an extraction
// or a connection test, or the settings showing its field), never on the GUI thread, and not at
// a start: offline, or in the background at login.
#include <thread>

#include <QAction>
#include <QClipboard>
#include <QComboBox>
#include <QGuiApplication>
#include <QLineEdit>
#include <QMimeData>

#include <gtest/gtest.h>

#include "app/mainwindow/ContentView.h"
#include "app/settings/SettingsView.h"
#include "tests/app/AppTestSupport.h"
#include "tests/support/RecordingCredentialStore.h"

namespace tavrix {
namespace {

// A store that is handed its key on demand, as the app makes it, over a recording credential
// store that holds a key; the fakes of the engine's calls note the key they were given and where.
class ApiKeyOnDemandTest : public ::testing::Test, public test::AppFixture
{
  protected:
    ApiKeyOnDemandTest()
    {
        storeServices.credentials = &keyring;
        storeServices.apiKeyOnDemand = true;
        importServices = [this] {
            ImportServices s;
            s.extractText = [this](const std::string&, const ReminderSource&, const AppSettings& settings) {
                note(settings);
                return result;
            };
            s.scan = [](const std::vector<std::string>&) { return std::vector<AIConversationSummary>{}; };
            return s;
        };
        settingsServices = [this] {
            SettingsServices s;
            s.testConnection = [this](const AppSettings& settings) {
                note(settings);
                return std::pair{true, std::string("连接成功")};
            };
            return s;
        };
    }

    // Sets the engine (saved) before the app starts, as a later start finds it.
    void useEngine(AIProviderType provider)
    {
        AppSettings s = store().settings();
        s.aiProvider = provider;
        s.modelName = "deepseek-chat";
        store().setSettings(s);
        ASSERT_TRUE(store().saveSettings());
    }
    void note(const AppSettings& settings)
    {
        std::lock_guard lock(m_seenMutex);
        seen.push_back({settings.apiKey, std::this_thread::get_id()});
    }
    // Every read so far was made off the GUI thread.
    void expectNoReadOnTheGuiThread()
    {
        for (const auto& call : keyring.calls()) {
            EXPECT_NE(call.thread, gui) << call.what << " in " << call.phase;
        }
    }

    test::RecordingCredentialStore keyring{"sk-stored"};
    const std::thread::id gui = std::this_thread::get_id();
    struct Seen
    {
        std::string apiKey;
        std::thread::id thread;
    };
    std::vector<Seen> seen;

  private:
    std::mutex m_seenMutex;
};

TEST_F(ApiKeyOnDemandTest, AStartReadsNoKeyOfflineNorInTheBackground)
{
    struct Case
    {
        AIProviderType provider;
        bool inBackground;
    };
    const Case cases[] = {
        {AIProviderType::offlineOnly, false},
        {AIProviderType::offlineOnly, true},
        {AIProviderType::openAICompatible, true}, // at login
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(int(c.provider)) + (c.inBackground ? " in the background" : ""));
        test::AppFixture start;
        test::RecordingCredentialStore stored("sk-stored");
        start.storeServices.credentials = &stored;
        start.storeServices.apiKeyOnDemand = true;
        AppSettings s = start.store().settings();
        s.aiProvider = c.provider;
        s.modelName = "deepseek-chat";
        start.store().setSettings(s);
        TavrixApp::Options options;
        options.tray = false;
        options.importServices = start.importServices();
        TavrixApp shell(start.store(), std::move(options));
        shell.launch(c.inBackground);
        start.recorded(); // what the start queued has run
        EXPECT_EQ(stored.summary(), std::vector<std::string>{});
        EXPECT_EQ(start.store().isAIConfigured(), c.provider != AIProviderType::offlineOnly);
    }
}

// Ctrl+Shift+V with text, with a model engine: the worker reads the key, once, and the store has
// it from then on.
TEST_F(ApiKeyOnDemandTest, AnExtractionReadsTheKeyInItsOwnWorkerOnce)
{
    useEngine(AIProviderType::openAICompatible);
    app();
    recorded();
    EXPECT_TRUE(keyring.calls().empty());

    keyring.setPhase("extraction");
    auto* paste = app().mainWindow()->findChild<QAction*>(QStringLiteral("actionClipboardImport"));
    ASSERT_NE(paste, nullptr);
    const char* texts[] = {"明天交报告", "后天开会"};
    for (std::size_t i = 0; i < std::size(texts); ++i) {
        auto* data = new QMimeData;
        data->setText(QString::fromUtf8(texts[i]));
        QGuiApplication::clipboard()->setMimeData(data);
        paste->trigger();
        ASSERT_TRUE(QTest::qWaitFor([&] { return seen.size() == i + 1; }, 5000));
        recorded();
        if (auto* sheet = qobject_cast<SmartImportView*>(app().content()->presentedSheet())) {
            sheet->reject();
            settle();
        }
    }
    EXPECT_EQ(keyring.summary(), std::vector<std::string>{"read in extraction"});
    expectNoReadOnTheGuiThread();
    ASSERT_EQ(seen.size(), 2u);
    for (const Seen& s : seen) {
        EXPECT_EQ(s.apiKey, "sk-stored");
        EXPECT_NE(s.thread, gui);
    }
    EXPECT_TRUE(store().apiKeyKnown());
    EXPECT_EQ(store().settings().apiKey, "sk-stored");
}

// The settings read the key when they show its field (a model engine that takes one), on the
// pool; a connection test with an engine whose field is hidden reads it in its worker.
TEST_F(ApiKeyOnDemandTest, TheSettingsReadTheKeyWhenTheyShowItsField)
{
    app();
    keyring.setPhase("settings");
    app().showSettingsWindow();
    recorded();
    EXPECT_TRUE(keyring.calls().empty()); // offline: no field

    auto* picker = app().settingsWindow()->findChild<QComboBox*>(QStringLiteral("providerPicker"));
    ASSERT_NE(picker, nullptr);
    picker->setCurrentIndex(int(AIProviderType::ollama)); // its field is hidden
    recorded();
    EXPECT_TRUE(keyring.calls().empty());

    keyring.setPhase("connection test");
    auto* test = app().settingsWindow()->findChild<QAbstractButton*>(QStringLiteral("testConnectionButton"));
    ASSERT_NE(test, nullptr);
    QTest::mouseClick(test, Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !seen.empty(); }, 5000));
    recorded();
    EXPECT_EQ(keyring.summary(), std::vector<std::string>{"read in connection test"});
    EXPECT_EQ(seen.front().apiKey, "sk-stored");
    EXPECT_NE(seen.front().thread, gui);
    expectNoReadOnTheGuiThread();
}

TEST_F(ApiKeyOnDemandTest, TheKeyFieldShowsTheKeyReadOnThePool)
{
    useEngine(AIProviderType::openAICompatible);
    app();
    keyring.setPhase("settings");
    app().showSettingsWindow();
    auto* field = app().settingsWindow()->findChild<QLineEdit*>(QStringLiteral("apiKeyField"));
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(field->text(), QString()); // not read on the GUI thread while the window came up
    recorded();
    EXPECT_EQ(keyring.summary(), std::vector<std::string>{"read in settings"});
    expectNoReadOnTheGuiThread();
    EXPECT_EQ(field->text(), QStringLiteral("sk-stored")); // masked
    EXPECT_EQ(field->echoMode(), QLineEdit::Password);
}

} // namespace
} // namespace tavrix
