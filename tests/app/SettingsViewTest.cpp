/*
 * Drives the settings tabs through their own widgets, found by object name, and compares what they
 * show with what the store holds and, in places, with the text of the settings file. The fixture
 * builds the view on first use and gives it a connection test and a path chooser that answer from
 * members the tests set beforehand, so neither a network nor a file dialog is needed. The
 * connection test is followed by the same three steps throughout: click, wait for the global
 * thread pool, then settle, so that the answer has reached the widgets before they are read.
 */
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTabBar>
#include <QTabWidget>
#include <QToolButton>

#include <gtest/gtest.h>

#include "app/settings/SettingsView.h"
#include "app/shell/QtTranslations.h"
#include "app/shell/TavrixApp.h"
#include "app/state/StoreSignals.h"
#include "app/widgets/Icons.h"
#include "core/model/AIModelPreset.h"
#include "tests/app/AppTestSupport.h"

namespace tavrix {
namespace {

class SettingsViewTest : public ::testing::Test, public test::AppFixture
{
  protected:
    // Built at the first call, so a test can change the store or the environment before the view
    // reads them; later calls return the same view. The stubs hold `this` and read `answer` and
    // `chosenPath` when they are called, so a test may change these between two clicks.
    SettingsView& view()
    {
        if (!m_view) {
            SettingsServices s;
            s.testConnection = [this](const AppSettings& settings) {
                tested = settings;
                return answer;
            };
            s.choosePath = [this](QWidget*, const QString&, const QString&) { return chosenPath; };
            s.ocrEngine = [] { return std::string("PP-OCRv4（OpenCV DNN）"); };
            // The real start at login, in a configuration folder of the test's own.
            const SettingsServices real = SettingsServices::defaults(nullptr);
            s.loginStartEnabled = real.loginStartEnabled;
            s.setLoginStart = real.setLoginStart;
            m_signals = std::make_unique<StoreSignals>(store());
            m_view = std::make_unique<SettingsView>(store(), *m_signals, std::move(s));
            m_view->show();
            settle();
        }
        return *m_view;
    }
    // Goes through view(), so the first lookup also builds the view. A wrong name or type is
    // reported by name and gives null, but the test goes on; a test that must stop there asserts
    // the pointer itself.
    template <typename W> W* find(const char* name)
    {
        W* w = view().findChild<W*>(QString::fromLatin1(name));
        EXPECT_NE(w, nullptr) << name;
        return w;
    }
    // isVisibleTo follows the hidden flags from the widget up to the view, so a widget on a tab
    // that is not in front counts as not shown. Bring its tab forward before asking.
    bool shown(const char* name)
    {
        return find<QWidget>(name)->isVisibleTo(&view());
    }
    // Reads the disk at each call, so an assertion sees what has really been saved by then, not
    // the store's copy in memory.
    std::string settingsFile()
    {
        return test::readFile(store().settingsPath());
    }

    // What the connection stub returns: whether it succeeded, and the text to show.
    std::pair<bool, std::string> answer{true, "连接成功"};
    // The settings the stub was last called with, empty until a connection test has run. Read it
    // only after the pool has finished.
    std::optional<AppSettings> tested;
    // What the path chooser returns; empty stands for a cancelled dialog.
    std::optional<QString> chosenPath;

  private:
    // Declared before m_view so that it is destroyed after it: members go in reverse order, and
    // the view is built on these signals.
    std::unique_ptr<StoreSignals> m_signals;
    std::unique_ptr<SettingsView> m_view;
};

// Goes through the providers in one view, so each round must also undo the one before: ollama
// comes after gemini and has to hide the key field again.
TEST_F(SettingsViewTest, TheProviderDecidesWhatIsShown)
{
    struct Case
    {
        // `parameters` stands for the presets and parameters sections together, and its opposite
        // for the offline caption. `apiKey` is compared only where `parameters` is true.
        AIProviderType provider;
        bool parameters;
        bool apiKey;
    };
    const Case cases[] = {
        {AIProviderType::offlineOnly, false, false},
        {AIProviderType::openAICompatible, true, true},
        {AIProviderType::gemini, true, true},
        {AIProviderType::ollama, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.provider));
        // Uses the enum's value as the row, so the picker's rows must keep the enum's order; the
        // store's provider, checked below, would differ otherwise.
        find<QComboBox>("providerPicker")->setCurrentIndex(int(c.provider));
        settle();
        EXPECT_EQ(store().settings().aiProvider, c.provider);
        EXPECT_EQ(shown("offlineCaption"), !c.parameters);
        EXPECT_EQ(shown("presetsSection"), c.parameters);
        EXPECT_EQ(shown("parametersSection"), c.parameters);
        if (c.parameters) {
            EXPECT_EQ(shown("apiKeyField"), c.apiKey);
        }
        EXPECT_TRUE(shown("testConnectionButton")); // always there
    }
    // The last round chose ollama, and the file is read with no wait for a later save.
    EXPECT_NE(settingsFile().find("\"ollama\""), std::string::npos); // saved at once
    QThreadPool::globalInstance()->waitForDone();
    settle();
    EXPECT_EQ(find<QLabel>("ocrEngineLine")->text(), QStringLiteral("本地文字识别引擎：PP-OCRv4（OpenCV DNN）"));
}

// The key is stored first because a preset that replaced the settings as a whole would lose it;
// only provider, address, model and vision support may change.
TEST_F(SettingsViewTest, APresetSetsFourFieldsAndKeepsTheKey)
{
    AppSettings s = store().settings();
    s.aiProvider = AIProviderType::openAICompatible;
    s.apiKey = "sk-KEEP";
    store().setSettings(s);
    const AIModelPreset& preset = AIModelPreset::all()[1];
    find<QPushButton>(("preset-" + std::string(preset.id)).c_str())->click();
    EXPECT_EQ(store().settings().aiProvider, preset.provider);
    EXPECT_EQ(store().settings().apiBaseURL, preset.baseURL);
    EXPECT_EQ(store().settings().modelName, preset.model);
    EXPECT_EQ(store().settings().modelSupportsVision, preset.supportsVision);
    EXPECT_EQ(store().settings().apiKey, "sk-KEEP");
    EXPECT_EQ(find<QLineEdit>("modelField")->text(),
              QString::fromUtf8(preset.model.data(), qsizetype(preset.model.size())));
}

TEST_F(SettingsViewTest, FieldsSaveAsTypedAndTheKeyNeverReachesTheFile)
{
    find<QComboBox>("providerPicker")->setCurrentIndex(int(AIProviderType::openAICompatible));
    auto* url = find<QLineEdit>("baseURLField");
    // The first key typed then replaces the address already there instead of adding to it.
    url->selectAll();
    QTest::keyClicks(url, "http://127.0.0.1:9/v1");
    EXPECT_EQ(store().settings().apiBaseURL, "http://127.0.0.1:9/v1");
    EXPECT_NE(settingsFile().find("http://127.0.0.1:9/v1"), std::string::npos);
    auto* key = find<QLineEdit>("apiKeyField");
    EXPECT_EQ(key->echoMode(), QLineEdit::Password);
    key->setFocus();
    QTest::keyClicks(key, "sk-SECRET123");
    key->clearFocus(); // leaving the field stores the key
    // Leaves time for a save that does not happen at once, so the file is searched for the key
    // after any such write.
    QTest::qWait(600);
    EXPECT_EQ(store().settings().apiKey, "sk-SECRET123");
    EXPECT_EQ(settingsFile().find("sk-SECRET123"), std::string::npos);
    // A saved key shows as filled, masked.
    AppSettings s = store().settings();
    // A change to another setting makes the view refill its fields; the key must come through that
    // refresh unharmed.
    s.modelName = "other";
    store().setSettings(s); // refreshes the view
    settle();
    EXPECT_EQ(key->text(), QStringLiteral("sk-SECRET123"));
    // text() gives the real content, displayText() what is painted with the echo mode applied, so
    // only the second shows whether the key is masked.
    EXPECT_FALSE(key->displayText().contains(QStringLiteral("SECRET")));
}

TEST_F(SettingsViewTest, NotificationsStepperAndAutoAdd)
{
    auto* stepper = find<QSpinBox>("defaultHourStepper");
    EXPECT_EQ(stepper->minimum(), 6);
    EXPECT_EQ(stepper->maximum(), 22);
    // One step past each end must change nothing: Up at 22 stays 22 and Down at 6 stays 6. A box
    // that wraps round would give 6 and 22.
    stepper->setValue(22);
    QTest::keyClick(stepper, Qt::Key_Up);
    EXPECT_EQ(store().settings().defaultReminderHour, 22);
    EXPECT_EQ(find<QLabel>("defaultHourLabel")->text(), QStringLiteral("无具体钟点日期的默认提醒时间：每天 22:00"));
    stepper->setValue(6);
    QTest::keyClick(stepper, Qt::Key_Down);
    EXPECT_EQ(store().settings().defaultReminderHour, 6);
    find<QCheckBox>("notificationsToggle")->click();
    EXPECT_FALSE(store().settings().notificationsEnabled);
    find<QCheckBox>("autoAddToggle")->click();
    EXPECT_TRUE(store().settings().autoAddExtractedItems);
    // No notification service in the test: the button says so.
    find<QPushButton>("testNotificationButton")->click();
    EXPECT_EQ(find<QLabel>("notificationStatus")->text(), QStringLiteral("未检测到系统通知服务，无法发送桌面通知。"));
}

TEST_F(SettingsViewTest, TheLoginSwitchWritesAndRemovesTheAutostartEntry)
{
    test::TempDir config;
    const QByteArray saved = qgetenv("XDG_CONFIG_HOME");
    // Set before the first call of view(), so the view already reads the login state from this
    // folder and finds no entry.
    qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString(config.path().string()));
    const auto entry = config.path() / "autostart" / "app.tavrix.Tavrix.desktop";
    // The switch must be on the tab in front, or the visibility checks below would fail.
    view().setCurrentIndex(1); // 系统通知
    auto* toggle = find<QCheckBox>("loginStartToggle");
    ASSERT_NE(toggle, nullptr);
    ASSERT_TRUE(toggle->isVisibleTo(&view()));
    EXPECT_EQ(toggle->text(), QStringLiteral("登录时自动启动（在后台按时提醒）"));
    EXPECT_FALSE(toggle->isChecked());
    toggle->click();
    ASSERT_TRUE(std::filesystem::exists(entry));
    const std::string text = test::readFile(entry);
    // The newline right after the argument makes sure that the command ends there.
    EXPECT_NE(text.find("Exec=" + QCoreApplication::applicationFilePath().toStdString() + " --background\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("[Desktop Entry]\nType=Application\n"), std::string::npos);
    toggle->click();
    EXPECT_FALSE(std::filesystem::exists(entry));
    EXPECT_FALSE(shown("loginStartStatus"));

    // A folder that cannot be written: the switch stays off and says why.
    std::filesystem::remove_all(config.path() / "autostart");
    // A plain file where the folder should be stops the entry from being created even for root,
    // whom write permissions would not hold back.
    test::writeFile(config.path() / "autostart", "not a folder");
    // The click itself ticks the box, so the view has to take the tick back when the change fails.
    toggle->click();
    EXPECT_FALSE(toggle->isChecked());
    EXPECT_TRUE(shown("loginStartStatus"));
    EXPECT_TRUE(find<QLabel>("loginStartStatus")->text().startsWith(QStringLiteral("无法更改登录时自动启动：")));
    // A variable that was unset comes back empty, which the XDG base directory rules treat the
    // same way.
    qputenv("XDG_CONFIG_HOME", saved);
}

TEST_F(SettingsViewTest, TheConnectionTestShowsItsAnswerInItsColour)
{
    // The failure comes second in the same view, so its text and colour must replace those of the
    // success.
    for (const bool ok : {true, false}) {
        SCOPED_TRACE(ok);
        answer = ok ? std::pair{true, std::string("连接成功")} : std::pair{false, std::string("API Key 无效")};
        find<QPushButton>("testConnectionButton")->click();
        QThreadPool::globalInstance()->waitForDone();
        settle();
        ASSERT_TRUE(tested);
        auto* message = find<QLabel>("testConnectionMessage");
        EXPECT_EQ(message->text(), QString::fromStdString(answer.second));
        EXPECT_EQ(message->palette().color(QPalette::WindowText),
                  tintColor(ok ? Tint::green : Tint::red, view().palette()));
        EXPECT_TRUE(find<QPushButton>("testConnectionButton")->isEnabled());
    }
}

// The settings' icons and coloured answers follow the desktop to a dark palette.
TEST_F(SettingsViewTest, IconsAndAnswersFollowASwitchToADarkPalette)
{
    ensureIconTheme(); // as the app does: the offscreen platform finds no icon theme of its own
    find<QPushButton>("testConnectionButton")->click();
    QThreadPool::globalInstance()->waitForDone();
    settle();
    auto* message = find<QLabel>("testConnectionMessage");
    const QColor lightGreen = message->palette().color(QPalette::WindowText);
    // A tab's icon (the prominent 测试连接 is white on its accent fill in both palettes).
    QTabWidget* tabs = &view();
    const QColor lightInk = test::inkOf(tabs->tabIcon(0));
    ASSERT_TRUE(lightInk.isValid());
    const test::DarkDesktop dark;
    // The margin of 20 grey levels keeps a small difference in drawing from passing as a change:
    // ink of grey 60 must become lighter than 80.
    EXPECT_GT(qGray(test::inkOf(tabs->tabIcon(0)).rgb()), qGray(lightInk.rgb()) + 20); // the brighter tint
    EXPECT_EQ(message->palette().color(QPalette::WindowText), tintColor(Tint::green, dark.palette));
    // Without this the check above could pass with a colour that never changed, if the tint were
    // the same in both palettes.
    EXPECT_NE(message->palette().color(QPalette::WindowText), lightGreen);
}

// A test's message speaks of the engine it tried: another provider, address, model or key and it goes.
TEST_F(SettingsViewTest, TheConnectionMessageGoesWhenTheEngineChanges)
{
    // The order matters: the first change picks a provider that shows the address, model and key
    // fields, the next three type into them, and the last one hides them.
    const std::function<void()> changes[] = {
        [this] { find<QComboBox>("providerPicker")->setCurrentIndex(int(AIProviderType::openAICompatible)); },
        [this] { QTest::keyClicks(find<QLineEdit>("baseURLField"), "/v2"); },
        [this] { QTest::keyClicks(find<QLineEdit>("modelField"), "-mini"); },
        [this] { QTest::keyClicks(find<QLineEdit>("apiKeyField"), "x"); },
        [this] { find<QComboBox>("providerPicker")->setCurrentIndex(int(AIProviderType::offlineOnly)); },
    };
    AppSettings s = store().settings();
    // Starts from a provider other than the first one picked, since choosing the current row again
    // changes nothing.
    s.aiProvider = AIProviderType::gemini;
    store().setSettings(s);
    for (std::size_t i = 0; i < std::size(changes); ++i) {
        SCOPED_TRACE(i);
        find<QPushButton>("testConnectionButton")->click();
        QThreadPool::globalInstance()->waitForDone();
        settle();
        // Asserted before each change, so that the message is known to go because of it.
        ASSERT_TRUE(shown("testConnectionMessage"));
        changes[i]();
        settle();
        EXPECT_FALSE(shown("testConnectionMessage"));
    }
}

// The settings window keeps its tabs 14 from every edge.
TEST_F(SettingsViewTest, TheTabsAreInsetFromTheWindowsEdges)
{
    app().showSettingsWindow();
    settle();
    QWidget* window = nullptr;
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (w->objectName() == QStringLiteral("settingsWindow")) {
            window = w;
        }
    }
    ASSERT_NE(window, nullptr);
    auto* tabs = window->findChild<QTabWidget*>(QStringLiteral("settingsView"));
    ASSERT_NE(tabs, nullptr);
    const QRect bar(tabs->tabBar()->mapTo(window, QPoint(0, 0)), tabs->tabBar()->size());
    const QRect all(tabs->mapTo(window, QPoint(0, 0)), tabs->size());
    EXPECT_EQ(bar.left(), 14);
    EXPECT_EQ(bar.top(), 14);
    // QRect::right() is the last column inside, one less than left plus width. In a window 600
    // wide, tabs ending at column 585 leave 600 - 1 - 585 = 14.
    EXPECT_EQ(window->width() - 1 - all.right(), 14);
    EXPECT_EQ(window->height() - 1 - all.bottom(), 14);
    window->close();
}

// Qt's own texts the file dialogs show are Chinese: Debian's translations and ours where it has none.
TEST_F(SettingsViewTest, TheFileDialogsTextsAreChinese)
{
    view(); // the application
    installQtTranslations(*QCoreApplication::instance());
    EXPECT_EQ(QFileIconProvider().type(QFileInfo(QDir::tempPath())), QStringLiteral("文件夹"));
    EXPECT_EQ(QCoreApplication::translate("QFileDialog", "&Open"), QStringLiteral("打开(&O)"));
    EXPECT_EQ(QCoreApplication::translate("QFileSystemModel", "Name"), QStringLiteral("名称"));
}

TEST_F(SettingsViewTest, CustomPathsAreAddedOnceAndRemovedCompletely)
{
    // isHidden() looks at the label's own flag only, so the answer does not depend on which tab is
    // in front.
    EXPECT_TRUE(!find<QWidget>("noCustomPaths")->isHidden());
    chosenPath = QStringLiteral("/tmp/chats/conversations.json");
    find<QPushButton>("addCustomPathButton")->click();
    find<QPushButton>("addCustomPathButton")->click();
    EXPECT_EQ(store().settings().customChatPaths, std::vector<std::string>{"/tmp/chats/conversations.json"});
    EXPECT_FALSE(!find<QWidget>("noCustomPaths")->isHidden());
    chosenPath.reset(); // cancelled
    find<QPushButton>("addCustomPathButton")->click();
    EXPECT_EQ(store().settings().customChatPaths.size(), 1u);
    find<QToolButton>("removeCustomPathButton")->click();
    settle();
    EXPECT_TRUE(store().settings().customChatPaths.empty());
    EXPECT_TRUE(!find<QWidget>("noCustomPaths")->isHidden());
}

} // namespace
} // namespace tavrix
