// The review pane: the drafts to check and edit, then add.
#include "app/import/SmartImportView.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "app/import/ConversationList.h"
#include "app/import/DraftCardView.h"
#include "app/import/ImportWidgets.h"
#include "app/widgets/Capsule.h"
#include "app/widgets/FollowPalette.h"
#include "app/widgets/GroupCard.h"
#include "app/widgets/Icons.h"
#include "app/widgets/SegmentedControl.h"
#include "core/store/ReminderStore.h"
#include "core/text/Text.h"

namespace tavrix {

namespace {

// The warning line's ground: orange at 12 % in a rounded rectangle, painted by the banner itself
// (taken from the palette each time, so it follows the light and the dark palette).
class WarningBanner final : public QWidget
{
  public:
    using QWidget::QWidget;

  protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(withOpacity(tintColor(Tint::orange, palette()), 0.12));
        p.drawRoundedRect(QRectF(rect()), 6, 6);
    }
};

} // namespace

// Builds the pane's widgets once: the heading with its engine and warning lines, the stacked body,
// and the footer. The count, the engine and warning texts and the add button's label are left
// empty here, and refreshReview fills them, so it has to run before the pane is first seen.
void SmartImportView::buildReviewPane(QWidget* pane)
{
    auto* column = new QVBoxLayout(pane);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* top = new QVBoxLayout;
    top->setContentsMargins(14, 14, 14, 10);
    top->setSpacing(6);
    auto* header = new QHBoxLayout;
    auto* title = new QLabel(QStringLiteral("提取到的提醒事项"), pane);
    title->setFont(roleFont(font(), 0.95, QFont::DemiBold));
    m_selectedCount = tintedLabel(QString(), pane, Tint::secondary, 0.85);
    m_selectedCount->setObjectName(QStringLiteral("selectedCount"));
    header->addWidget(title);
    header->addStretch();
    header->addWidget(m_selectedCount);
    top->addLayout(header);
    m_engineRow = new QWidget(pane);
    auto* engine = new QHBoxLayout(m_engineRow);
    engine->setContentsMargins(0, 0, 0, 0);
    engine->setSpacing(4);
    auto* cpu = new QLabel(m_engineRow);
    followSymbolPixmap(cpu, "cpu", 11, Tint::secondary);
    m_engineText = tintedLabel(QString(), m_engineRow, Tint::secondary, 0.8);
    m_engineText->setObjectName(QStringLiteral("engineUsedLabel"));
    engine->addWidget(cpu);
    engine->addWidget(m_engineText, 1);
    top->addWidget(m_engineRow);
    m_warningRow = new WarningBanner(pane);
    m_warningRow->setObjectName(QStringLiteral("warningBanner"));
    auto* warning = new QHBoxLayout(m_warningRow);
    warning->setContentsMargins(8, 6, 8, 6);
    auto* triangle = new QLabel(m_warningRow);
    followSymbolPixmap(triangle, "exclamationmark.triangle.fill", 14, Tint::orange);
    m_warningText = new QLabel(m_warningRow);
    m_warningText->setObjectName(QStringLiteral("warningText"));
    m_warningText->setWordWrap(true);
    m_warningText->setFont(roleFont(font(), 0.85));
    warning->addWidget(triangle, 0, Qt::AlignTop);
    warning->addWidget(m_warningText, 1);
    top->addWidget(m_warningRow);
    column->addLayout(top);
    column->addWidget(divider(pane));

    // The order in which pages are added fixes the indices refreshReview switches between: 0 while
    // extracting, 1 for the draft cards, 2 when there are no drafts. A page inserted in the middle
    // would shift them.
    m_reviewBody = new QStackedWidget(pane);
    auto* extracting = new QWidget(m_reviewBody);
    extracting->setObjectName(QStringLiteral("reviewExtracting"));
    auto* extractingColumn = new QVBoxLayout(extracting);
    extractingColumn->addStretch();
    auto* spinnerRow = new QHBoxLayout;
    spinnerRow->addStretch();
    spinnerRow->addWidget(new Spinner(24, extracting));
    spinnerRow->addStretch();
    extractingColumn->addLayout(spinnerRow);
    auto* busy = tintedLabel(QStringLiteral("正在智能识别并分析提醒事项..."), extracting, Tint::secondary, 0.95);
    busy->setAlignment(Qt::AlignCenter);
    extractingColumn->addWidget(busy);
    extractingColumn->addStretch();
    m_reviewBody->addWidget(extracting);
    auto* cardsScroll = new QScrollArea(m_reviewBody);
    cardsScroll->setObjectName(QStringLiteral("draftCards"));
    cardsScroll->setWidgetResizable(true);
    cardsScroll->setFrameShape(QFrame::NoFrame);
    cardsScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* cards = new QWidget(cardsScroll);
    // Kept as a member because rebuildDrafts empties and refills this layout, and takes its parent
    // widget as the parent of each new card.
    m_cardsLayout = new QVBoxLayout(cards);
    m_cardsLayout->setContentsMargins(12, 12, 12, 12);
    m_cardsLayout->setSpacing(10);
    cardsScroll->setWidget(cards);
    m_reviewBody->addWidget(cardsScroll);
    auto* empty = new QWidget(m_reviewBody);
    empty->setObjectName(QStringLiteral("reviewEmpty"));
    auto* emptyColumn = new QVBoxLayout(empty);
    emptyColumn->addStretch();
    auto* wand = new QLabel(empty);
    wand->setAlignment(Qt::AlignCenter);
    followSymbolPixmap(wand, "wand.and.stars", 34, Tint::tertiary);
    auto* line = tintedLabel(
        QStringLiteral("在左侧提供截图、聊天文字或选择 AI 对话"), empty, Tint::secondary, 0.95, QFont::Medium);
    line->setAlignment(Qt::AlignCenter);
    line->setWordWrap(true);
    auto* caption = tintedLabel(QStringLiteral("系统会自动提取待办标题、时间、优先级，你可以在这里微调后一键入库。"),
                                empty,
                                Tint::tertiary,
                                0.85);
    caption->setAlignment(Qt::AlignCenter);
    caption->setWordWrap(true);
    caption->setFixedWidth(250);
    // The height of a wrapped label depends on its width. With the width fixed at 250 the height
    // can be worked out here, and as a minimum it keeps the layout from cutting off the last line.
    caption->setMinimumHeight(caption->heightForWidth(250));
    emptyColumn->addWidget(wand);
    emptyColumn->addWidget(line);
    auto* captionRow = new QHBoxLayout;
    captionRow->addStretch();
    captionRow->addWidget(caption);
    captionRow->addStretch();
    emptyColumn->addLayout(captionRow);
    emptyColumn->addStretch();
    m_reviewBody->addWidget(empty);
    column->addWidget(m_reviewBody, 1);
    column->addWidget(divider(pane));

    auto* footer = new QFrame(pane);
    // A plain frame paints no background unless auto-fill is on. The Window role then sets the
    // footer apart from the pane, which the constructor gives the Base role.
    footer->setAutoFillBackground(true);
    footer->setBackgroundRole(QPalette::Window);
    auto* bar = new QHBoxLayout(footer);
    bar->setContentsMargins(14, 10, 14, 10);
    m_autoAdd = new QCheckBox(QStringLiteral("自动直接添加（免确认）"), footer);
    m_autoAdd->setObjectName(QStringLiteral("importAutoAddToggle"));
    m_autoAdd->setFont(roleFont(font(), 0.85));
    m_autoAdd->setChecked(m_store.settings().autoAddExtractedItems);
    // Connected after the box got its first value, so building the pane writes no settings. The
    // store takes the settings as a whole, hence the copy with one field changed: the other fields
    // keep their present values.
    connect(m_autoAdd, &QCheckBox::toggled, this, [this](bool on) {
        AppSettings s = m_store.settings();
        s.autoAddExtractedItems = on;
        m_store.setSettings(std::move(s));
        m_store.saveSettings();
    });
    m_add = button(QString(), "checkmark", "addDraftsButton", footer, true);
    connect(m_add, &QPushButton::clicked, this, &SmartImportView::addSelected);
    bar->addWidget(m_autoAdd);
    bar->addStretch();
    bar->addWidget(m_add);
    column->addWidget(footer);
}

// Throws away the cards and makes one for each entry of m_drafts, in the same order. It runs when
// a result replaces the list; an edit in a card goes through refreshReview alone, so the card
// being edited is not destroyed under the user's hands.
void SmartImportView::rebuildDrafts()
{
    // takeAt gives up the layout item but does not delete the widget it manages, so both are
    // deleted. For the stretch at the end widget() is null, and deleting null does nothing.
    while (QLayoutItem* item = m_cardsLayout->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    for (std::size_t i = 0; i < m_drafts.size(); ++i) {
        auto* card = new DraftCardView(
            m_drafts[i], [this] { return m_store.now(); }, m_cardsLayout->parentWidget());
        // A card reports its whole draft, and the captured index says which entry it replaces.
        // That holds as long as the cards are rebuilt whenever the list is replaced or reordered.
        // The bounds check drops a report whose index lies past the end of the present list.
        connect(card, &DraftCardView::changed, this, [this, i](const DraftReminder& d) {
            if (i < m_drafts.size()) {
                m_drafts[i] = d;
                refreshReview();
            }
        });
        m_cardsLayout->addWidget(card);
    }
    // Takes up the spare height, so a few cards stay at the top instead of spreading over the
    // pane.
    m_cardsLayout->addStretch();
}

// Brings the widgets in line with m_drafts, m_engineLabel, m_warning and m_isExtracting; code that
// changes one of these calls it afterwards. It also switches buttons on the input tabs, so those
// tabs have to be built before the first call.
void SmartImportView::refreshReview()
{
    const auto selected =
        std::count_if(m_drafts.begin(), m_drafts.end(), [](const DraftReminder& d) { return d.isSelected; });
    m_selectedCount->setVisible(!m_drafts.empty());
    // With three drafts of which two are selected this reads 已选 2/3, and the add button below
    // reads 加入提醒 (2).
    m_selectedCount->setText(QStringLiteral("已选 %1/%2").arg(selected).arg(m_drafts.size()));
    m_engineRow->setVisible(!m_engineLabel.isEmpty());
    m_engineText->setText(m_engineLabel);
    m_warningRow->setVisible(m_warning.has_value());
    m_warningText->setText(m_warning.value_or(QString()));
    // A running extraction comes before the drafts: startExtraction leaves the former drafts in
    // place, and the busy page covers their cards until the new result arrives.
    m_reviewBody->setCurrentIndex(m_isExtracting ? 0 : (m_drafts.empty() ? 2 : 1));
    m_add->setText(QStringLiteral("加入提醒 (%1)").arg(selected));
    // Adding is held back during a run because its result is about to replace the drafts being
    // counted.
    m_add->setEnabled(selected > 0 && !m_isExtracting);
    // Text of nothing but white space counts as empty, so the button stays off for it.
    m_extractText->setEnabled(!text::trim(m_chatText->toPlainText().toStdString()).empty() && !m_isExtracting);
    m_reRecognize->setEnabled(!m_isExtracting);
    m_reExtract->setEnabled(!m_isExtracting);
    m_chatModel->touch();
}

// Passing nullopt hides the banner. A warning set here stays until another call replaces it or the
// next extraction starts, which clears it.
void SmartImportView::setWarning(std::optional<QString> warning)
{
    m_warning = std::move(warning);
    refreshReview();
}

// Hands over the whole list, each draft carrying its own isSelected flag. The dialog closes only
// when the store reports at least one added; at zero it stays open.
void SmartImportView::addSelected()
{
    if (m_store.addDrafts(m_drafts, false) >= 1) {
        accept();
    }
}

} // namespace tavrix
