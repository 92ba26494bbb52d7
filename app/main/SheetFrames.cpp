/*
 * Builds the outer frames of two window-modal dialogs, one for importing and one for settings.
 * Each stacks a header row with a title and a closing button, a horizontal line, and a body
 * layout, m_body, which holds nothing but a stretch when the constructor ends. The import dialog
 * also moves the pending image, its name, the text and the capture flag out of the navigation
 * state into m_material, so these must be set before it is constructed.
 */
#include "app/main/SheetFrames.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/shell/AppNavigationState.h"
#include "app/widgets/GroupCard.h"
#include "app/widgets/Icons.h"

namespace tavrix {

namespace {

QFrame* rule(QWidget* parent)
{
    auto* line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    return line;
}

} // namespace

SmartImportSheet::SmartImportSheet(AppNavigationState& navigation, QWidget* parent)
    : QDialog(parent)
    , m_body(new QVBoxLayout)
{
    setObjectName(QStringLiteral("smartImportSheet"));
    setWindowTitle(QStringLiteral("智能提取提醒事项"));
    setWindowModality(Qt::WindowModal);
    setMinimumSize(780, 580);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* header = new QHBoxLayout;
    header->setContentsMargins(16, 12, 16, 12);
    auto* icon = new QLabel(this);
    icon->setPixmap(symbolPixmap("sparkles", 18, tintColor(Tint::purple, palette()), devicePixelRatioF()));
    auto* headline = new QLabel(QStringLiteral("智能提取提醒事项"), this);
    headline->setFont(roleFont(font(), 1.1, QFont::DemiBold));
    auto* close = new QPushButton(QStringLiteral("关闭"), this);
    close->setObjectName(QStringLiteral("importCloseButton"));
    // Push buttons in a QDialog are auto-default unless told otherwise, so Enter pressed in a
    // field of the body could close the sheet.
    close->setAutoDefault(false);
    // The same slot Escape reaches, so both ways out end with the Rejected result.
    connect(close, &QPushButton::clicked, this, &QDialog::reject);
    header->addWidget(icon);
    header->addWidget(headline);
    header->addStretch();
    header->addWidget(close);
    column->addLayout(header);
    column->addWidget(rule(this));
    // m_body was created without a parent; adding it here gives it to the dialog's layout. The
    // stretch factor of 1 lets it take the height the header and line leave.
    column->addLayout(m_body, 1);
    m_body->addStretch();
    // The sheet takes what was handed to it, so nothing is left waiting for the next opening.
    m_material = {navigation.pendingImportImage(),
                  navigation.pendingImportImageName(),
                  navigation.pendingImportText(),
                  navigation.pendingAutoScreenCapture()};
    // Cleared only after the reads above; the other way round, m_material would get empty values.
    navigation.setPendingImportImage(std::nullopt);
    navigation.setPendingImportImageName(std::nullopt);
    navigation.setPendingImportText(std::nullopt);
    navigation.setPendingAutoScreenCapture(false);
}

SettingsSheet::SettingsSheet(QWidget* parent)
    : QDialog(parent)
    , m_body(new QVBoxLayout)
{
    setObjectName(QStringLiteral("settingsSheet"));
    setWindowTitle(QStringLiteral("设置"));
    setWindowModality(Qt::WindowModal);
    // Unlike the import sheet, which has only a minimum size, this one can't be resized.
    setFixedSize(640, 580);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* header = new QHBoxLayout;
    header->setContentsMargins(16, 12, 16, 12);
    auto* headline = new QLabel(QStringLiteral("设置"), this);
    headline->setFont(roleFont(font(), 1.1, QFont::DemiBold));
    auto* done = new QPushButton(QStringLiteral("完成"), this);
    done->setObjectName(QStringLiteral("settingsDoneButton"));
    done->setAutoDefault(false);
    connect(done, &QPushButton::clicked, this, &QDialog::reject); // Escape too
    header->addWidget(headline);
    header->addStretch();
    header->addWidget(done);
    column->addLayout(header);
    column->addWidget(rule(this));
    column->addLayout(m_body, 1);
    m_body->addStretch();
}

} // namespace tavrix
