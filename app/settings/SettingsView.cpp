/*
 * Builds the tabbed settings view, whose controls store a change without a separate save step.
 * Widget signals go through edit(), which changes a copy of the settings, stores it and saves it;
 * the store's settingsChanged signal leads to refresh(), which writes the stored values into the
 * widgets. m_refreshing is set meanwhile, so the signals this causes are not taken for the user's
 * edits. The sync tab has its own round through SyncController and refreshSync(). Connection
 * tests, server discovery and the sync password's read go through runInBackground(), whose second
 * callback updates the widgets.
 */
#include "app/settings/SettingsView.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QScrollArea>
#include <QSpinBox>
#include <QStandardPaths>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/settings/SyncConflictsDialog.h"
#include "app/state/Background.h"
#include "app/state/StoreSignals.h"
#include "app/state/SyncController.h"
#include "app/widgets/FileChoosers.h"
#include "app/widgets/FollowPalette.h"
#include "app/widgets/GroupCard.h"
#include "app/widgets/Icons.h"
#include "app/widgets/ProminentButton.h"
#include "app/widgets/SegmentedControl.h"
#include "core/credentials/CredentialStore.h"
#include "core/extraction/AIExtractionService.h"
#include "core/model/AIModelPreset.h"
#include "core/notifications/NotificationManager.h"
#include "core/ocr/OCRService.h"
#include "core/store/ReminderStore.h"
#include "platform/XdgAutostart.h"

namespace tavrix {

namespace {

QLabel* note(const QString& text, QWidget* parent, qreal factor = 0.88)
{
    QLabel* label = tintedLabel(text, parent, Tint::secondary, factor);
    label->setWordWrap(true);
    return label;
}

// A tab's page: a scrolling column of group cards.
QVBoxLayout* page(QTabWidget* tabs, const QString& title, std::string_view symbol, const char* name)
{
    auto* scroll = new QScrollArea(tabs);
    scroll->setObjectName(QString::fromLatin1(name));
    // The column takes the width of the scroll area, so word-wrapped notes reflow instead of
    // running out to the side.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* content = new QWidget(scroll);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(14, 14, 14, 14);
    column->setSpacing(12);
    scroll->setWidget(content);
    const int index = tabs->addTab(scroll, title);
    // The handler keeps its own string, since a string_view does not own its text. The captured
    // index stays right only while no tab is inserted before this one or removed.
    followPalette(tabs, [tabs, index, name = std::string(symbol)] {
        tabs->setTabIcon(index, symbolIcon(name, tintColor(Tint::accent, tabs->palette())));
    });
    return column;
}

// gnome-control-center or KDE's systemsettings, whichever this desktop has.
bool openDesktopNotificationSettings()
{
    // The variable can hold a list such as "ubuntu:GNOME", so the desktop names are searched for
    // in the upper-cased text rather than compared with the whole of it.
    const QString desktop = qEnvironmentVariable("XDG_CURRENT_DESKTOP").toUpper();
    const std::pair<QString, QStringList> candidates[] = {
        {QStringLiteral("gnome-control-center"), {QStringLiteral("notifications")}},
        {QStringLiteral("systemsettings"), {QStringLiteral("kcm_notifications")}},
        {QStringLiteral("systemsettings5"), {QStringLiteral("kcm_notifications")}},
    };
    for (const auto& [program, arguments] : candidates) {
        const bool gnome = program.startsWith(QStringLiteral("gnome"));
        // The desktop decides before the installed programs do: on KDE the GNOME tool is passed
        // over even if it is installed.
        if (gnome ? !(desktop.contains(QStringLiteral("GNOME")) || desktop.contains(QStringLiteral("UNITY")))
                  : !desktop.contains(QStringLiteral("KDE"))) {
            continue;
        }
        // The loop ends only when a program is found and started. On KDE a missing systemsettings
        // therefore leads on to systemsettings5, and if nothing starts the caller gets false and
        // shows a hint instead.
        if (!QStandardPaths::findExecutable(program).isEmpty() && QProcess::startDetached(program, arguments)) {
            return true;
        }
    }
    return false;
}

} // namespace

// Fills in the services the view calls, each as a function that can be replaced. Neither
// readApiKey nor sync is assigned here; the view skips the key read without the first and builds
// no sync tab without the second.
SettingsServices SettingsServices::defaults(NotificationManager* notifications)
{
    SettingsServices s;
    s.notifications = notifications;
    s.testConnection = [](const AppSettings& settings) {
        const auto result = AIExtractionService::testConnection(settings);
        // Success and failure both become a flag with a text to show, so testAIConnection() needs
        // to know nothing of the service's error type.
        return result ? std::pair{true, *result} : std::pair{false, result.error().description()};
    };
    s.choosePath = chooseChatPath;
    s.openNotificationSettings = openDesktopNotificationSettings;
    s.ocrEngine = [] {
        std::string line = OCRService::engineDescription();
        if (const auto reason = OCRService::unavailableReason()) {
            line += "（" + *reason + "）";
        }
        return line;
    };
    // The two closures below share this object through the pointer and keep it alive. The path is
    // taken from the running application, so the QCoreApplication has to exist before defaults()
    // is called.
    auto autostart = std::make_shared<XdgAutostart>(QCoreApplication::applicationFilePath().toStdString());
    s.loginStartEnabled = [autostart] { return autostart->isEnabled(); };
    s.setLoginStart = [autostart](bool on) -> std::optional<std::string> {
        if (const auto done = autostart->setEnabled(on); !done) {
            return done.error().message;
        }
        return std::nullopt;
    };
    return s;
}

SettingsView::SettingsView(ReminderStore& store, StoreSignals& storeSignals, SettingsServices services, QWidget* parent)
    : QTabWidget(parent)
    , m_store(store)
    , m_services(std::move(services))
{
    setObjectName(QStringLiteral("settingsView"));
    setDocumentMode(true);
    // These three come before refresh(), which writes to their widgets without a null check.
    // currentChanged is connected only after the tabs are added, so adding the first tab starts no
    // read of a key or password.
    buildEngineTab();
    buildNotificationsTab();
    buildChatSourcesTab();
    // Without a controller the sync widgets are never created. Code reachable from the other tabs
    // has to check m_sync before it touches them, as readSyncPasswordWhenShown() does.
    if (m_services.sync) {
        m_sync = m_services.sync;
        buildSyncTab();
        connect(m_sync, &SyncController::changed, this, &SettingsView::refreshSync);
        connect(this, &QTabWidget::currentChanged, this, &SettingsView::readSyncPasswordWhenShown);
        refreshSync();
    }
    connect(&storeSignals, &StoreSignals::settingsChanged, this, &SettingsView::refresh);
    connect(this, &QTabWidget::currentChanged, this, &SettingsView::readKeyWhenShown);
    refresh();
}

// The tab already in front when the view appears sends no currentChanged, so both reads are tried
// here as well.
void SettingsView::showEvent(QShowEvent* event)
{
    QTabWidget::showEvent(event);
    readKeyWhenShown();
    readSyncPasswordWhenShown();
}

// Asks for the stored key only once its field can be seen. isVisible() is false while another tab
// is in front, while the view is hidden and while refresh() hides the field for offline or ollama,
// so opening the settings on another tab asks for nothing. It is tried on show, on a tab change
// and at each refresh, and stops once the store knows the key.
void SettingsView::readKeyWhenShown()
{
    if (m_services.readApiKey && !m_store.apiKeyKnown() && m_apiKey->isVisible()) {
        m_services.readApiKey();
    }
}

// The one way from a widget to the stored AppSettings. The change is made on a copy, so it can be
// compared with the stored value: an edit that alters nothing, such as picking the same preset
// twice, is neither stored nor written out. setSettings() comes before saveSettings(), which takes
// no argument and saves what the store holds.
void SettingsView::edit(const std::function<void(AppSettings&)>& change)
{
    if (m_refreshing) {
        return;
    }
    AppSettings settings = m_store.settings();
    change(settings);
    if (settings == m_store.settings()) {
        return;
    }
    m_store.setSettings(std::move(settings));
    m_store.saveSettings();
}

void SettingsView::buildEngineTab()
{
    QVBoxLayout* column = page(this, QStringLiteral("AI 与识别引擎"), "sparkles", "aiEngineTab");
    QWidget* content = column->parentWidget();

    auto* mode = new GroupCard(QStringLiteral("提取模式"), {}, content);
    auto* modeRow = new QHBoxLayout;
    auto* modeLabel = new QLabel(QStringLiteral("驱动方式"), mode);
    m_provider = new QComboBox(mode);
    m_provider->setObjectName(QStringLiteral("providerPicker"));
    for (const AIProviderType p : EnumCases<AIProviderType>::all) {
        m_provider->addItem(QString::fromUtf8(displayName(p).data()));
    }
    modeLabel->setBuddy(m_provider);
    // Connected after the items are added: the first addItem() makes index 0 current, which would
    // otherwise be saved as the user's choice. The index is a position in EnumCases::all, and
    // refresh() sets it from the enum's number, so the two orders have to agree.
    connect(m_provider, &QComboBox::currentIndexChanged, this, [this](int index) {
        if (index >= 0) {
            edit([index](AppSettings& s) { s.aiProvider = EnumCases<AIProviderType>::all[std::size_t(index)]; });
        }
    });
    modeRow->addWidget(modeLabel);
    modeRow->addWidget(m_provider, 1);
    mode->body()->addLayout(modeRow);
    m_offlineCaption = note(
        QStringLiteral("默认使用本地中文/英文 OCR 与本地自然语言时间/事项解析，无需任何 API Key，100% 离线隐私安全。"),
        mode);
    m_offlineCaption->setObjectName(QStringLiteral("offlineCaption"));
    mode->body()->addWidget(m_offlineCaption);
    m_ocrEngine = note(QStringLiteral("本地文字识别引擎：…"), mode);
    m_ocrEngine->setObjectName(QStringLiteral("ocrEngineLine"));
    mode->body()->addWidget(m_ocrEngine);
    if (m_services.ocrEngine) {
        // The line shows "…" until the engine's description arrives. The closure holds a copy of
        // the function and not the view.
        runInBackground(
            m_ocrEngine,
            [find = m_services.ocrEngine] { return find(); },
            [](QLabel& label, const std::string& engine) {
                label.setText(QStringLiteral("本地文字识别引擎：") + QString::fromStdString(engine));
            });
    } else {
        m_ocrEngine->hide();
    }
    column->addWidget(mode);

    auto* presets = new GroupCard(QStringLiteral("一键预设"), {}, content);
    presets->setObjectName(QStringLiteral("presetsSection"));
    auto* grid = new QGridLayout;
    grid->setVerticalSpacing(8);
    int i = 0;
    for (const AIModelPreset& preset : AIModelPreset::all()) {
        auto* b = new QPushButton(QString::fromUtf8(preset.name.data(), qsizetype(preset.name.size())), presets);
        b->setObjectName(QStringLiteral("preset-") + QString::fromUtf8(preset.id.data(), qsizetype(preset.id.size())));
        b->setFont(roleFont(font(), 0.88));
        b->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        // The handler holds a reference to the preset, so the list that all() returns has to
        // outlive the buttons. The preset is applied in one edit(), so its fields are stored
        // together.
        connect(b, &QPushButton::clicked, this, [this, &preset] {
            edit([&preset](AppSettings& s) { preset.applyTo(s); });
        });
        // Fills two columns row by row: the third preset, with i = 2, lands in row 1, column 0.
        grid->addWidget(b, i / 2, i % 2);
        ++i;
    }
    presets->body()->addLayout(grid);
    m_presets = presets;
    column->addWidget(presets);

    auto* parameters = new GroupCard(QStringLiteral("接口参数"), {}, content);
    parameters->setObjectName(QStringLiteral("parametersSection"));
    auto* form = new QFormLayout;
    form->setRowWrapPolicy(QFormLayout::WrapLongRows);
    m_baseURL = new QLineEdit(parameters);
    m_baseURL->setObjectName(QStringLiteral("baseURLField"));
    // textEdited is sent for the user's typing and not for setText(), so refresh() can fill the
    // field without starting an edit. The address is stored at each keystroke.
    connect(m_baseURL, &QLineEdit::textEdited, this, [this](const QString& t) {
        edit([&t](AppSettings& s) { s.apiBaseURL = t.toStdString(); });
    });
    form->addRow(QStringLiteral("API Base URL"), m_baseURL);
    m_apiKey = new QLineEdit(parameters);
    m_apiKey->setObjectName(QStringLiteral("apiKeyField"));
    m_apiKey->setEchoMode(QLineEdit::Password);
    m_apiKey->setInputMethodHints(Qt::ImhHiddenText | Qt::ImhNoPredictiveText | Qt::ImhSensitiveData);
    // The key goes to the keyring (a round trip over the bus): after a pause in typing, and when
    // the field is left, not on every keystroke.
    m_apiKeySave = new QTimer(this);
    // Each keystroke restarts the single shot, so the key is stored once 500 ms have passed
    // without typing.
    m_apiKeySave->setSingleShot(true);
    m_apiKeySave->setInterval(500);
    const auto saveKey = [this] {
        // When the field is left before the pause is over, this drops the pending timeout. An idle
        // timer also tells refresh() that no typed key is waiting to be stored.
        m_apiKeySave->stop();
        const std::string key = m_apiKey->text().toStdString();
        edit([&key](AppSettings& s) { s.apiKey = key; });
    };
    connect(m_apiKeySave, &QTimer::timeout, this, saveKey);
    connect(m_apiKey, &QLineEdit::textEdited, m_apiKeySave, qOverload<>(&QTimer::start));
    // The stored key changes only after the pause, so refresh() would leave the old test result
    // standing beside a key it does not belong to. The label is created further down, which is
    // fine because this runs only on typing.
    connect(m_apiKey, &QLineEdit::textEdited, this, [this] { m_testMessage->hide(); });
    connect(m_apiKey, &QLineEdit::editingFinished, this, saveKey);
    m_apiKeyLabel = new QLabel(QStringLiteral("API Key"), parameters);
    form->addRow(m_apiKeyLabel, m_apiKey);
    m_model = new QLineEdit(parameters);
    m_model->setObjectName(QStringLiteral("modelField"));
    connect(m_model, &QLineEdit::textEdited, this, [this](const QString& t) {
        edit([&t](AppSettings& s) { s.modelName = t.toStdString(); });
    });
    form->addRow(QStringLiteral("模型名称（如 gpt-4o-mini / deepseek-chat / gemini-2.5-flash）"), m_model);
    parameters->body()->addLayout(form);
    m_vision = new QCheckBox(QStringLiteral("该模型支持直接看图（Vision 多模态）"), parameters);
    m_vision->setObjectName(QStringLiteral("visionToggle"));
    // toggled is also sent when refresh() sets the box; edit() drops that call because
    // m_refreshing is set.
    connect(m_vision, &QCheckBox::toggled, this, [this](bool on) {
        edit([on](AppSettings& s) { s.modelSupportsVision = on; });
    });
    parameters->body()->addWidget(m_vision);
    parameters->body()->addWidget(
        note(QStringLiteral(
                 "如果使用纯文本模型（如 deepseek-chat），关闭此项即可自动先用本地 OCR 识别图片文字再交给模型理解。"),
             parameters,
             0.8));
    m_parameters = parameters;
    column->addWidget(parameters);

    auto* test = new GroupCard(QString(), {}, content);
    auto* testRow = new QHBoxLayout;
    m_testButton = new ProminentButton(QStringLiteral("测试连接 / 提取能力"), "bolt.horizontal.circle", test);
    m_testButton->setObjectName(QStringLiteral("testConnectionButton"));
    connect(m_testButton, &QPushButton::clicked, this, &SettingsView::testAIConnection);
    m_testSpinner = new Spinner(16, test);
    m_testSpinner->setObjectName(QStringLiteral("testConnectionSpinner"));
    m_testSpinner->hide();
    testRow->addWidget(m_testButton);
    testRow->addWidget(m_testSpinner);
    testRow->addStretch();
    test->body()->addLayout(testRow);
    m_testMessage = new QLabel(test);
    m_testMessage->setObjectName(QStringLiteral("testConnectionMessage"));
    m_testMessage->setWordWrap(true);
    m_testMessage->setFont(roleFont(font(), 0.88));
    m_testMessage->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // Hidden until testAIConnection() has an answer, so the card shows no empty line.
    m_testMessage->hide();
    test->body()->addWidget(m_testMessage);
    column->addWidget(test);
    column->addStretch();
}

void SettingsView::buildNotificationsTab()
{
    QVBoxLayout* column = page(this, QStringLiteral("系统通知"), "bell.badge", "notificationsTab");
    QWidget* content = column->parentWidget();

    auto* native = new GroupCard(QStringLiteral("系统原生通知"), {}, content);
    m_notificationsEnabled = new QCheckBox(QStringLiteral("开启到期系统弹窗通知"), native);
    m_notificationsEnabled->setObjectName(QStringLiteral("notificationsToggle"));
    connect(m_notificationsEnabled, &QCheckBox::toggled, this, [this](bool on) {
        edit([on](AppSettings& s) { s.notificationsEnabled = on; });
    });
    native->body()->addWidget(m_notificationsEnabled);
    auto* hourRow = new QHBoxLayout;
    m_defaultHourLabel = new QLabel(native);
    m_defaultHourLabel->setObjectName(QStringLiteral("defaultHourLabel"));
    m_defaultHour = new QSpinBox(native);
    m_defaultHour->setObjectName(QStringLiteral("defaultHourStepper"));
    // Keep this range the same as the clamp in refresh().
    m_defaultHour->setRange(6, 22);
    m_defaultHour->setSingleStep(1);
    m_defaultHour->setAccessibleName(QStringLiteral("默认提醒钟点"));
    m_defaultHourLabel->setBuddy(m_defaultHour);
    connect(m_defaultHour, &QSpinBox::valueChanged, this, [this](int hour) {
        edit([hour](AppSettings& s) { s.defaultReminderHour = hour; });
    });
    hourRow->addWidget(m_defaultHourLabel, 1);
    hourRow->addWidget(m_defaultHour);
    native->body()->addLayout(hourRow);
    m_autoAdd = new QCheckBox(QStringLiteral("提取事项后直接自动加入提醒（免预览确认）"), native);
    m_autoAdd->setObjectName(QStringLiteral("autoAddToggle"));
    connect(m_autoAdd, &QCheckBox::toggled, this, [this](bool on) {
        edit([on](AppSettings& s) { s.autoAddExtractedItems = on; });
    });
    native->body()->addWidget(m_autoAdd);
    column->addWidget(native);

    auto* checks = new GroupCard(QStringLiteral("测试与权限"), {}, content);
    auto* buttons = new QHBoxLayout;
    auto* send = new QPushButton(QStringLiteral("发送测试通知"), checks);
    send->setObjectName(QStringLiteral("testNotificationButton"));
    auto* open = new QPushButton(QStringLiteral("打开系统通知设置"), checks);
    open->setObjectName(QStringLiteral("openNotificationSettingsButton"));
    buttons->addWidget(send);
    buttons->addWidget(open);
    buttons->addStretch();
    checks->body()->addLayout(buttons);
    m_notificationStatus = note(QString(), checks);
    m_notificationStatus->setObjectName(QStringLiteral("notificationStatus"));
    m_notificationStatus->hide();
    checks->body()->addWidget(m_notificationStatus);
    // The handlers below take their own copy of this helper, as the local one is gone by the time
    // a button is clicked.
    const auto status = [this](const QString& text) {
        m_notificationStatus->setText(text);
        m_notificationStatus->show();
    };
    connect(send, &QPushButton::clicked, this, [this, status] {
        // Without a notification manager the button still works, but only explains why nothing can
        // be sent.
        if (!m_services.notifications) {
            status(QStringLiteral("未检测到系统通知服务，无法发送桌面通知。"));
            return;
        }
        const auto sent = m_services.notifications->sendTestNotification();
        status(sent ? QStringLiteral("已发送测试通知，约 1.5 秒后将在右上角弹出！")
                    : QString::fromStdString(sent.error().description));
    });
    connect(open, &QPushButton::clicked, this, [this, status] {
        // A missing function and one that could open nothing end in the same hint, which tells the
        // user where to look by hand.
        if (!m_services.openNotificationSettings || !m_services.openNotificationSettings()) {
            status(
                QStringLiteral("当前桌面没有可直接打开的通知设置，请在系统设置的通知选项中允许「塔维备忘」发送通知。"));
        }
    });
    column->addWidget(checks);

    // Both functions are needed: after a failed change the box is set from what the system
    // reports, not from what was asked for.
    if (m_services.loginStartEnabled && m_services.setLoginStart) {
        auto* background = new GroupCard(QStringLiteral("后台运行"), {}, content);
        m_loginStart = new QCheckBox(QStringLiteral("登录时自动启动（在后台按时提醒）"), background);
        m_loginStart->setObjectName(QStringLiteral("loginStartToggle"));
        // Set before toggled is connected, so building the tab does not write the autostart
        // setting back. This state is kept outside AppSettings, so refresh() does not touch the
        // box.
        m_loginStart->setChecked(m_services.loginStartEnabled());
        background->body()->addWidget(m_loginStart);
        auto* why =
            note(QStringLiteral("提醒只在塔维备忘运行时弹出；关闭主窗口后它会留在系统托盘中继续提醒。"), background);
        background->body()->addWidget(why);
        auto* problem = note(QString(), background);
        problem->setObjectName(QStringLiteral("loginStartStatus"));
        problem->hide();
        background->body()->addWidget(problem);
        connect(m_loginStart, &QCheckBox::toggled, this, [this, problem](bool on) {
            if (const auto failed = m_services.setLoginStart(on)) {
                // Putting the box back would send toggled again and try the change a second time.
                // The blocker lasts to the end of this branch.
                const QSignalBlocker quiet(m_loginStart);
                m_loginStart->setChecked(m_services.loginStartEnabled());
                problem->setText(QStringLiteral("无法更改登录时自动启动：%1").arg(QString::fromStdString(*failed)));
                problem->show();
                return;
            }
            problem->hide();
        });
        column->addWidget(background);
    }
    column->addStretch();
}

void SettingsView::buildChatSourcesTab()
{
    QVBoxLayout* column = page(this, QStringLiteral("AI 聊天目录"), "folder.badge.gearshape", "aiChatSourcesTab");
    QWidget* content = column->parentWidget();

    auto* automatic = new GroupCard(QStringLiteral("自动扫描的本地 AI 对话"), {}, content);
    auto* known = new QFormLayout;
    // These folders are only listed for the user to read and copy; nothing on this card changes a
    // setting.
    const std::pair<const char*, const char*> folders[] = {
        {"Antigravity", "~/.gemini/antigravity/brain/"},
        {"Claude Code", "~/.claude/projects/"},
        {"Codex", "~/.codex/sessions/"},
    };
    for (const auto& [label, path] : folders) {
        auto* value = note(QString::fromUtf8(path), automatic);
        value->setTextInteractionFlags(Qt::TextSelectableByMouse);
        known->addRow(QString::fromUtf8(label), value);
    }
    automatic->body()->addLayout(known);
    column->addWidget(automatic);

    auto* custom = new GroupCard(
        QStringLiteral("自定义聊天导出文件 / 文件夹（支持 ChatGPT conversations.json / .md / .txt）"), {}, content);
    m_noPaths = note(
        QStringLiteral("尚未添加自定义路径。点击下方按钮即可添加 ChatGPT 导出的 JSON 或存放 AI 聊天记录的文件夹。"),
        custom);
    m_noPaths->setObjectName(QStringLiteral("noCustomPaths"));
    custom->body()->addWidget(m_noPaths);
    // Stays empty here. refresh() has rebuildPaths() fill it when the stored paths differ from
    // m_shownPaths; with none stored, the hint above simply stays visible.
    m_pathsLayout = new QVBoxLayout;
    m_pathsLayout->setSpacing(4);
    custom->body()->addLayout(m_pathsLayout);
    auto* add = new QPushButton(QStringLiteral("添加文件或文件夹"), custom);
    followSymbolIcon(add, "plus", Tint::primary);
    add->setObjectName(QStringLiteral("addCustomPathButton"));
    connect(add, &QPushButton::clicked, this, &SettingsView::addCustomPath);
    auto* addRow = new QHBoxLayout;
    addRow->addWidget(add);
    addRow->addStretch();
    custom->body()->addLayout(addRow);
    column->addWidget(custom);
    column->addStretch();
}

void SettingsView::buildSyncTab()
{
    QVBoxLayout* column = page(this, QStringLiteral("同步"), "arrow.triangle.2.circlepath", "syncTab");
    QWidget* content = column->parentWidget();

    auto* server = new GroupCard(QStringLiteral("CalDAV 服务器"), {}, content);
    auto* form = new QFormLayout;
    form->setRowWrapPolicy(QFormLayout::WrapLongRows);
    m_syncServer = new QLineEdit(server);
    m_syncServer->setObjectName(QStringLiteral("syncServerField"));
    m_syncServer->setPlaceholderText(QStringLiteral("https://dav.example.com 或服务器名"));
    m_syncServer->setInputMethodHints(Qt::ImhUrlCharactersOnly | Qt::ImhNoAutoUppercase);
    form->addRow(QStringLiteral("服务器地址"), m_syncServer);
    m_syncUser = new QLineEdit(server);
    m_syncUser->setObjectName(QStringLiteral("syncUserField"));
    m_syncUser->setInputMethodHints(Qt::ImhNoAutoUppercase);
    form->addRow(QStringLiteral("用户名"), m_syncUser);
    m_syncPassword = new QLineEdit(server);
    m_syncPassword->setObjectName(QStringLiteral("syncPasswordField"));
    m_syncPassword->setEchoMode(QLineEdit::Password);
    m_syncPassword->setInputMethodHints(Qt::ImhHiddenText | Qt::ImhNoPredictiveText | Qt::ImhSensitiveData);
    form->addRow(QStringLiteral("密码或应用专用密码"), m_syncPassword);
    server->body()->addLayout(form);
    auto* connectRow = new QHBoxLayout;
    m_syncConnect = new QPushButton(QStringLiteral("连接"), server);
    followSymbolIcon(m_syncConnect, "link", Tint::primary);
    m_syncConnect->setObjectName(QStringLiteral("syncConnectButton"));
    connect(m_syncConnect, &QPushButton::clicked, this, &SettingsView::connectSync);
    // Enter in the password field does the same as the button. It still works while the button is
    // disabled, which is why connectSync() checks m_connecting itself.
    connect(m_syncPassword, &QLineEdit::returnPressed, this, &SettingsView::connectSync);
    m_syncConnectSpinner = new Spinner(16, server);
    m_syncConnectSpinner->setObjectName(QStringLiteral("syncConnectSpinner"));
    m_syncConnectSpinner->hide();
    connectRow->addWidget(m_syncConnect);
    connectRow->addWidget(m_syncConnectSpinner);
    connectRow->addStretch();
    server->body()->addLayout(connectRow);
    m_syncConnectMessage = new QLabel(server);
    m_syncConnectMessage->setObjectName(QStringLiteral("syncConnectMessage"));
    m_syncConnectMessage->setWordWrap(true);
    m_syncConnectMessage->setFont(roleFont(font(), 0.88));
    m_syncConnectMessage->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_syncConnectMessage->hide();
    server->body()->addWidget(m_syncConnectMessage);
    m_syncCalendarRow = new QWidget(server);
    auto* calendarRow = new QHBoxLayout(m_syncCalendarRow);
    calendarRow->setContentsMargins(0, 0, 0, 0);
    auto* calendarLabel = new QLabel(QStringLiteral("同步到日历"), m_syncCalendarRow);
    m_syncCalendars = new QComboBox(m_syncCalendarRow);
    m_syncCalendars->setObjectName(QStringLiteral("syncCalendarPicker"));
    m_syncCalendars->setPlaceholderText(QStringLiteral("请选择存放待办的日历"));
    calendarLabel->setBuddy(m_syncCalendars);
    // activated is sent only when the user picks an entry. The code that fills the box and sets
    // its index therefore never saves an account or creates a calendar.
    connect(m_syncCalendars, &QComboBox::activated, this, &SettingsView::pickCalendar);
    calendarRow->addWidget(calendarLabel);
    calendarRow->addWidget(m_syncCalendars, 1);
    m_syncCalendarRow->hide();
    server->body()->addWidget(m_syncCalendarRow);
    server->body()->addWidget(note(QStringLiteral("支持 Nextcloud、Radicale 及邮箱服务商提供的 CalDAV 地址。"
                                                  "密码保存在系统钥匙环中，不会写入任何文件。"),
                                   server,
                                   0.8));
    column->addWidget(server);

    auto* syncing = new GroupCard(QStringLiteral("同步"), {}, content);
    m_syncAuto = new QCheckBox(QStringLiteral("自动同步"), syncing);
    m_syncAuto->setObjectName(QStringLiteral("syncAutoToggle"));
    connect(m_syncAuto, &QCheckBox::toggled, this, [this](bool on) {
        // This switch belongs to the sync account and does not pass through edit(), so it has to
        // check m_refreshing itself.
        if (!m_refreshing) {
            m_sync->setAutoSync(on);
        }
    });
    syncing->body()->addWidget(m_syncAuto);
    syncing->body()->addWidget(
        note(QStringLiteral("开启后在启动时、修改提醒几秒后、每 5 分钟、唤醒后和网络恢复时自动同步。"), syncing, 0.8));
    auto* nowRow = new QHBoxLayout;
    m_syncNow = new QPushButton(QStringLiteral("立即同步"), syncing);
    followSymbolIcon(m_syncNow, "arrow.triangle.2.circlepath", Tint::primary);
    m_syncNow->setObjectName(QStringLiteral("syncNowButton"));
    connect(m_syncNow, &QPushButton::clicked, this, [this] {
        m_syncNowMessage->hide();
        // The sync can finish after the settings view is gone, so the callback holds a QPointer
        // and gives up when it is null.
        m_sync->syncNow([guard = QPointer<SettingsView>(this)](const sync::SyncResult<sync::SyncSummary>& done) {
            if (!guard) {
                return;
            }
            guard->showSyncMessage(guard->m_syncNowMessage,
                                   QString::fromStdString(done ? done->text() : done.error().description()),
                                   done.has_value());
        });
    });
    m_syncNowSpinner = new Spinner(16, syncing);
    m_syncNowSpinner->setObjectName(QStringLiteral("syncNowSpinner"));
    m_syncNowSpinner->hide();
    nowRow->addWidget(m_syncNow);
    nowRow->addWidget(m_syncNowSpinner);
    nowRow->addStretch();
    m_syncConflicts = new QPushButton(QStringLiteral("查看另一版本"), syncing);
    m_syncConflicts->setObjectName(QStringLiteral("syncConflictsButton"));
    m_syncConflicts->hide();
    connect(m_syncConflicts, &QPushButton::clicked, this, [this] {
        auto* dialog = new SyncConflictsDialog(m_store, this);
        // open() returns at once, so the dialog deletes itself on closing instead of piling up
        // under the view with each click.
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        dialog->open();
    });
    nowRow->addWidget(m_syncConflicts);
    syncing->body()->addLayout(nowRow);
    m_syncStatus = note(QString(), syncing);
    m_syncStatus->setObjectName(QStringLiteral("syncStatusLine"));
    syncing->body()->addWidget(m_syncStatus);
    m_syncNowMessage = new QLabel(syncing);
    m_syncNowMessage->setObjectName(QStringLiteral("syncNowMessage"));
    m_syncNowMessage->setWordWrap(true);
    m_syncNowMessage->setFont(roleFont(font(), 0.88));
    m_syncNowMessage->hide();
    syncing->body()->addWidget(m_syncNowMessage);
    syncing->body()->addWidget(note(QStringLiteral("同步是可选的：不设置时塔维备忘完全离线工作。"), syncing, 0.8));
    column->addWidget(syncing);
    column->addStretch();
}

// Brings the sync tab in line with the controller and runs at each of its changed signals. It may
// run at any time during typing or connecting, so it writes the account fields once only and
// leaves the calendar list alone after a discovery.
void SettingsView::refreshSync()
{
    const std::optional<sync::SyncAccount>& account = m_sync->account();
    if (!m_syncFieldsFilled && m_sync->loaded()) {
        // Once: afterwards the fields are the user's until the next 连接.
        m_syncFieldsFilled = true;
        // Only if both fields are still empty: the account may finish loading after the user has
        // begun to type.
        if (account && m_syncServer->text().isEmpty() && m_syncUser->text().isEmpty()) {
            m_syncServer->setText(QString::fromStdString(account->serverUrl));
            m_syncUser->setText(QString::fromStdString(account->userName));
        }
        // The tab may have been in front before the account was loaded, when the earlier tries had
        // to give up. No further tab change would come to start the read.
        readSyncPasswordWhenShown();
    }
    // Once m_discovery is set, connectSync() and pickCalendar() own the list, and rebuilding it
    // here would drop the entries the user is choosing from.
    if (!m_discovery) {
        // Until a 连接 lists them, the chosen calendar is the only one known.
        m_syncCalendars->clear();
        if (account && !account->calendarUrl.empty()) {
            // A calendar without a name is listed by its address, so the entry is never blank.
            m_syncCalendars->addItem(
                QString::fromStdString(account->calendarName.empty() ? account->calendarUrl : account->calendarName));
            m_syncCalendars->setCurrentIndex(0);
        }
        m_syncCalendarRow->setVisible(m_syncCalendars->count() > 0);
    }
    // setChecked() sends toggled when the value changes, and without the flag that would be handed
    // back to the controller as the user's choice.
    m_refreshing = true;
    m_syncAuto->setEnabled(account.has_value());
    m_syncAuto->setChecked(account && account->autoSync);
    m_refreshing = false;
    const SyncController::State state = m_sync->state();
    const bool running = state == SyncController::State::syncing;
    // Off while a sync runs, so a second one cannot be started from here.
    m_syncNow->setEnabled(m_sync->isSetUp() && !running);
    m_syncNowSpinner->setVisible(running);
    // An account can exist before a calendar is chosen, so the off state has two texts: one asks
    // to finish the setup, the other says there is no account.
    if (state == SyncController::State::off) {
        m_syncStatus->setText(account ? QStringLiteral("请先连接服务器并选择日历。")
                                      : QStringLiteral("尚未设置同步账户。"));
    } else {
        m_syncStatus->setText(m_sync->statusText());
    }
    setTextTint(m_syncStatus, state == SyncController::State::failed ? Tint::red : Tint::secondary);
    const int conflicts = m_sync->status().conflicts;
    m_syncConflicts->setVisible(conflicts > 0);
    m_syncConflicts->setText(QStringLiteral("查看另一版本（%1）").arg(conflicts));
}

// Reads the saved password once, when there is an account and the empty field is on screen. It is
// called from showEvent(), on tab changes and from refreshSync(), since any of these may be the
// moment when the last condition comes true.
void SettingsView::readSyncPasswordWhenShown()
{
    if (!m_sync || m_syncPasswordRead || !m_sync->account() || !m_syncPassword->isVisible() ||
        !m_syncPassword->text().isEmpty()) {
        return;
    }
    // Set before the read starts, so further calls during it do not start another. A read that
    // fails is not repeated by this view.
    m_syncPasswordRead = true;
    // The work holds a pointer to the store's credentials, so the store has to outlive it. The
    // password field is the receiver, so the result needs nothing else of the view.
    runInBackground(
        m_syncPassword,
        [credentials = &m_store.credentials()] { return sync::readPassword(*credentials); },
        [](QLineEdit& field, const Result<std::optional<std::string>>& read) {
            // The user may have typed during the read. isModified() also covers text typed and
            // erased again, which should stay empty. The outer result tells whether the read
            // worked, the inner optional whether a password was there.
            if (read && *read && field.text().isEmpty() && !field.isModified()) {
                field.setText(QString::fromStdString(**read)); // masked: shown as filled, never in clear
            }
        });
}

// An empty text hides the label, which is how connectSync() clears the last message before a new
// try.
void SettingsView::showSyncMessage(QLabel* label, const QString& text, bool ok)
{
    setTextTint(label, ok ? Tint::green : Tint::red);
    label->setText(text);
    label->setVisible(!text.isEmpty());
}

// Checks the fields, asks the server for its calendars in the background, then fills the calendar
// box and saves the account. The account is saved only after the server has answered, so a
// mistyped address or password leaves the saved one as it was.
void SettingsView::connectSync()
{
    if (m_connecting) {
        return;
    }
    // Starts from the present account, so what the form does not show, such as autoSync and the
    // chosen calendar, is carried over. Without an account it starts from the defaults.
    sync::SyncAccount account = m_sync->account().value_or(sync::SyncAccount{});
    account.serverUrl = m_syncServer->text().trimmed().toStdString();
    account.userName = m_syncUser->text().trimmed().toStdString();
    const std::string password = m_syncPassword->text().toStdString();
    if (account.serverUrl.empty() || account.userName.empty()) {
        showSyncMessage(m_syncConnectMessage, QStringLiteral("请填写服务器地址和用户名。"), false);
        return;
    }
    if (password.empty()) {
        showSyncMessage(m_syncConnectMessage, QStringLiteral("请填写密码或应用专用密码。"), false);
        return;
    }
    // Set before the work starts and cleared first in its callback, on success and failure alike;
    // otherwise one failed try would block all later ones.
    m_connecting = true;
    m_syncConnect->setEnabled(false);
    m_syncConnectSpinner->show();
    showSyncMessage(m_syncConnectMessage, QString(), true);
    // The account and password go along as copies, so typing in the fields meanwhile changes
    // neither what is tried nor what is saved.
    runInBackground(
        this,
        [discover = m_sync->services().discover, account, password]() -> sync::SyncResult<sync::Discovery> {
            // A missing discover function becomes an ordinary error, so the callback has a single
            // failure path.
            if (!discover) {
                return tl::make_unexpected(sync::SyncError{sync::SyncError::Kind::notConfigured, 0, {}});
            }
            return discover(account, password);
        },
        [account, password](SettingsView& self, sync::SyncResult<sync::Discovery> found) mutable {
            self.m_connecting = false;
            self.m_syncConnect->setEnabled(true);
            self.m_syncConnectSpinner->hide();
            if (!found) {
                self.showSyncMessage(
                    self.m_syncConnectMessage, QString::fromStdString(found.error().description()), false);
                return;
            }
            // Moved into the view before `calendars` and `kept` are taken, as both point into the
            // stored list. From here refreshSync() also leaves the calendar box alone.
            self.m_discovery = std::move(*found);
            // Kept for pickCalendar(), which may create a calendar later, when the field could
            // hold something else.
            self.m_connectedPassword = password;
            const auto& calendars = self.m_discovery->calendars;
            const auto kept = std::find_if(calendars.begin(), calendars.end(), [&](const sync::CalendarInfo& c) {
                return c.url == account.calendarUrl;
            });
            if (kept == calendars.end()) {
                account.calendarUrl.clear(); // another server or user: the calendar is picked again
                account.calendarName.clear();
            }
            self.m_syncCalendars->clear();
            for (const sync::CalendarInfo& c : calendars) {
                self.m_syncCalendars->addItem(QString::fromStdString(c.displayName.empty() ? c.url : c.displayName));
            }
            // The entry for a new calendar comes after the real ones, so for those the position in
            // the box is also the position in `calendars`. With three calendars it has index 3.
            self.m_syncCalendars->addItem(QStringLiteral("新建「塔维备忘」"));
            // If the old calendar is the second one found, index 1 is chosen. If it was not found,
            // -1 leaves nothing chosen and the box shows its placeholder.
            self.m_syncCalendars->setCurrentIndex(kept == calendars.end() ? -1 : int(kept - calendars.begin()));
            self.m_syncCalendarRow->show();
            self.showSyncMessage(self.m_syncConnectMessage,
                                 calendars.empty()
                                     ? QStringLiteral("已连接。服务器上还没有存放待办的日历，可新建「塔维备忘」。")
                                     : QStringLiteral("已连接，找到 %1 个存放待办的日历。").arg(calendars.size()),
                                 true);
            // Comes last because it moves the account away. When the calendar was cleared above,
            // the account is saved without one until pickCalendar() adds it.
            self.m_sync->saveAccount(std::move(account), password);
        });
}

// Handles the user's choice in the calendar box. Without a discovery the box holds just the saved
// calendar, so there is nothing to change and the call returns.
void SettingsView::pickCalendar(int index)
{
    if (!m_discovery || index < 0 || !m_sync->account()) {
        return;
    }
    sync::SyncAccount account = *m_sync->account();
    const auto& calendars = m_discovery->calendars;
    // Anything past the known calendars is the entry for a new one: with two calendars, 0 and 1
    // are saved directly and 2 goes on to create one.
    if (std::size_t(index) < calendars.size()) {
        account.calendarUrl = calendars[std::size_t(index)].url;
        account.calendarName = calendars[std::size_t(index)].displayName;
        // Only the calendar has changed, so no password is passed along.
        m_sync->saveAccount(std::move(account));
        return;
    }
    // 新建「塔维备忘」: made on the server, then chosen.
    m_syncCalendars->setEnabled(false);
    m_syncConnectSpinner->show();
    // Uses the password and the calendar home from the last successful connection rather than the
    // text now in the form, so they belong together.
    runInBackground(
        this,
        [create = m_sync->services().createCalendar,
         account,
         password = m_connectedPassword,
         home = m_discovery->calendarHomeUrl]() -> sync::SyncResult<sync::CalendarInfo> {
            if (!create) {
                return tl::make_unexpected(sync::SyncError{sync::SyncError::Kind::notConfigured, 0, {}});
            }
            return create(account, password, home);
        },
        [account](SettingsView& self, const sync::SyncResult<sync::CalendarInfo>& made) mutable {
            self.m_syncCalendars->setEnabled(true);
            self.m_syncConnectSpinner->hide();
            if (!made) {
                // The box still points at the entry for a new calendar, which is no calendar to
                // sync with. Clearing the choice lets the user try again; the saved account was
                // not touched.
                self.m_syncCalendars->setCurrentIndex(-1);
                self.showSyncMessage(
                    self.m_syncConnectMessage, QString::fromStdString(made.error().description()), false);
                return;
            }
            auto& listed = self.m_discovery->calendars;
            listed.push_back(*made);
            const QString name = QString::fromStdString(made->displayName.empty() ? made->url : made->displayName);
            // Goes in just before the entry for a new calendar. With two calendars before, the
            // list now has three, the name is inserted at 2 and the last entry moves to 3, so box
            // and list positions still agree.
            self.m_syncCalendars->insertItem(int(listed.size()) - 1, name);
            self.m_syncCalendars->setCurrentIndex(int(listed.size()) - 1);
            self.showSyncMessage(self.m_syncConnectMessage, QStringLiteral("已新建日历「%1」。").arg(name), true);
            account.calendarUrl = made->url;
            account.calendarName = made->displayName;
            self.m_sync->saveAccount(std::move(account));
        });
}

// The settings a connection test depends on here. Two results are compared to tell whether a shown
// test still fits: changing the model makes it stale, changing the reminder hour does not.
SettingsView::TestedEngine SettingsView::testedEngine(const AppSettings& settings)
{
    return {settings.aiProvider, settings.apiBaseURL, settings.modelName, settings.apiKey};
}

// Writes the stored settings into the widgets of the first three tabs. It can run while the user
// is typing, since an edit changes the store, so it must not disturb a field in use. m_refreshing
// stays set up to the last line; an early return added in between would leave edit() switched off.
void SettingsView::refresh()
{
    m_refreshing = true;
    const AppSettings& s = m_store.settings();
    if (m_tested && *m_tested != testedEngine(s)) {
        m_testMessage->hide();
    }
    // This sends currentIndexChanged when the provider differs, one of the signals that
    // m_refreshing keeps out of edit().
    m_provider->setCurrentIndex(int(s.aiProvider));
    const bool offline = s.aiProvider == AIProviderType::offlineOnly;
    m_offlineCaption->setVisible(offline);
    m_presets->setVisible(!offline);
    m_parameters->setVisible(!offline);
    // setText() moves the cursor to the end, so it is called only when the text differs. After a
    // keystroke in the middle of the address the store already holds the same text, and the cursor
    // stays put.
    const auto sync = [](QLineEdit* field, const std::string& value) {
        const QString text = QString::fromStdString(value);
        if (field->text() != text) {
            field->setText(text);
        }
    };
    sync(m_baseURL, s.apiBaseURL);
    // During the pause after typing, the store still has the old key, and writing it here would
    // wipe out what was typed. The focus check protects the field for as long as the user is in
    // it.
    if (!m_apiKeySave->isActive() && !m_apiKey->hasFocus()) {
        sync(m_apiKey, s.apiKey); // masked: a saved key shows as filled, never in clear
    }
    const bool ollama = s.aiProvider == AIProviderType::ollama;
    m_apiKey->setVisible(!ollama);
    m_apiKeyLabel->setVisible(!ollama);
    // Comes after the visibility changes above: switching from ollama to a provider with a key can
    // make the field visible for the first time, with no tab change to start the read.
    readKeyWhenShown();
    sync(m_model, s.modelName);
    m_vision->setChecked(s.modelSupportsVision);
    m_notificationsEnabled->setChecked(s.notificationsEnabled);
    // Matches the spin box's range. A stored 23 is shown as 22, and as m_refreshing is set, this
    // does not change the stored hour.
    m_defaultHour->setValue(std::clamp(s.defaultReminderHour, 6, 22));
    m_defaultHourLabel->setText(QStringLiteral("无具体钟点日期的默认提醒时间：每天 %1:00").arg(s.defaultReminderHour));
    m_autoAdd->setChecked(s.autoAddExtractedItems);
    // The rows are rebuilt only when the list itself has changed, not at every edit of some other
    // setting.
    if (s.customChatPaths != m_shownPaths) {
        rebuildPaths();
    }
    m_refreshing = false;
}

void SettingsView::rebuildPaths()
{
    // Remembers the list the rows are made from, which refresh() compares with the stored one to
    // decide whether to call this again.
    m_shownPaths = m_store.settings().customChatPaths;
    while (QLayoutItem* item = m_pathsLayout->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    m_noPaths->setVisible(m_shownPaths.empty());
    for (const std::string& path : m_shownPaths) {
        auto* row = new QWidget(m_noPaths->parentWidget());
        row->setObjectName(QStringLiteral("customPathRow"));
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(0, 0, 0, 0);
        const QString text = QString::fromStdString(path);
        auto* label = new QLabel(row);
        label->setFont(roleFont(font(), 0.88));
        // Long paths are cut in the middle, so that the start and the file name both stay readable
        // within 420 pixels; the tooltip has the whole path. The font is set first because the
        // width is measured with it.
        label->setText(QFontMetrics(label->font()).elidedText(text, Qt::ElideMiddle, 420));
        label->setToolTip(text);
        auto* remove = new QToolButton(row);
        remove->setObjectName(QStringLiteral("removeCustomPathButton"));
        followSymbolIcon(remove, "trash", Tint::red);
        remove->setAutoRaise(true);
        remove->setToolTip(QStringLiteral("移除此路径"));
        remove->setAccessibleName(remove->toolTip());
        connect(remove, &QToolButton::clicked, this, [this, path] {
            edit([&path](AppSettings& s) { std::erase(s.customChatPaths, path); });
        });
        line->addWidget(label, 1);
        line->addWidget(remove);
        m_pathsLayout->addWidget(row);
    }
}

void SettingsView::addCustomPath()
{
    if (!m_services.choosePath) {
        return;
    }
    const auto chosen = m_services.choosePath(this, QStringLiteral("添加文件或文件夹"), QStringLiteral("添加"));
    // No value means nothing was chosen, so the settings stay as they are.
    if (!chosen) {
        return;
    }
    const std::string path = chosen->toStdString();
    edit([&path](AppSettings& s) {
        // A path already in the list is not added twice. The copy then equals the stored settings,
        // so edit() saves nothing.
        if (std::find(s.customChatPaths.begin(), s.customChatPaths.end(), path) == s.customChatPaths.end()) {
            s.customChatPaths.push_back(path);
        }
    });
}

// Tries the stored engine settings in the background and shows the answer in green or red.
// m_isTestingAI lets one test run at a time and is cleared in the callback whether or not the test
// succeeded.
void SettingsView::testAIConnection()
{
    if (m_isTestingAI || !m_services.testConnection) {
        return;
    }
    m_isTestingAI = true;
    // Taken from the same stored settings as the copy handed to the test below, so the answer can
    // be matched to the engine it was made with, whatever the user changes meanwhile.
    m_tested = testedEngine(m_store.settings());
    m_testButton->setEnabled(false);
    m_testSpinner->show();
    m_testMessage->hide();
    runInBackground(
        this,
        [test = m_services.testConnection, settings = m_store.settings()] { return test(settings); },
        [](SettingsView& self, const auto& answer) {
            const auto& [ok, message] = answer;
            self.m_isTestingAI = false;
            self.m_testButton->setEnabled(true);
            self.m_testSpinner->hide();
            setTextTint(self.m_testMessage, ok ? Tint::green : Tint::red);
            self.m_testMessage->setText(QString::fromStdString(message));
            // A test of an engine the user has left since tells nothing.
            self.m_testMessage->setVisible(self.m_tested == testedEngine(self.m_store.settings()));
        });
}

} // namespace tavrix
