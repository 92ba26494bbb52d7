// The chat-text tab: pasted chat text, extracted by the engine of the settings.
#include "app/import/SmartImportView.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/import/ImportWidgets.h"
#include "app/widgets/GroupCard.h"
#include "app/widgets/Icons.h"
#include "core/store/ReminderStore.h"
#include "platform/Clipboard.h"

namespace tavrix {

// The text is built on the first call and lives until the program ends, so the returned reference
// stays valid.
const QString& SmartImportView::sampleChatText()
{
    static const QString text = QStringLiteral("AI: 帮你整理了接下来需要完成的事项：\n"
                                               "1. 明天下午3点前提交 Q4 项目进度报告（紧急）\n"
                                               "2. 周五上午10:30和设计团队开新版首页评审会\n"
                                               "3. 记得下周一续费云服务器并备份数据库\n"
                                               "4. 今晚8点去拿楼下的顺丰快递");
    return text;
}

// Builds the tab around m_chatText: the paste and sample buttons replace its content, and the
// extract button passes it on to runTextExtraction. It must run before refreshEngineLine, which
// writes to the label made here.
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
        // Without clipboard text the field keeps what it holds.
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
    // Tab moves on to the next control and is not typed into the text, so the buttons can be
    // reached by keyboard.
    m_chatText->setTabChangesFocus(true);
    m_chatText->setAccessibleName(QStringLiteral("聊天记录"));
    column->addWidget(m_chatText, 1);
    auto* bottom = new QHBoxLayout;
    m_engineLine = tintedLabel(QString(), pane, Tint::secondary, 0.85);
    m_engineLine->setObjectName(QStringLiteral("chatEngineLine"));
    m_extractText = button(QStringLiteral("智能提取事项"), "sparkles", "extractTextButton", pane, true);
    connect(m_extractText, &QPushButton::clicked, this, [this] {
        // The text is read at the click, so later edits do not alter what was handed over.
        runTextExtraction(m_chatText->toPlainText(), ReminderSource::chatText());
    });
    connect(m_chatText, &QPlainTextEdit::textChanged, this, &SmartImportView::refreshReview);
    bottom->addWidget(m_engineLine, 1);
    bottom->addWidget(m_extractText);
    column->addLayout(bottom);
}

// Names the engine in use: the provider's short name with the model in brackets when an AI is
// configured, otherwise the local offline extraction. The settings are read at the call, so it has
// to be called again after they change.
void SmartImportView::refreshEngineLine()
{
    const AppSettings& s = m_store.settings();
    m_engineLine->setText(QStringLiteral("当前引擎：") +
                          (m_store.isAIConfigured()
                               ? QString::fromUtf8(shortName(s.aiProvider).data()) + QStringLiteral(" (") +
                                     QString::fromStdString(s.modelName) + QStringLiteral(")")
                               : QStringLiteral("本地离线中文智能提取")));
}

} // namespace tavrix
