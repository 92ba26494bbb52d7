/*
 * Builds the fixed frame of a dialog: a title row whose button rejects it, a divider, and a body
 * layout that takes the remaining height and is filled from outside.
 */
#include "app/mainwindow/SheetFrames.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/widgets/GroupCard.h"
#include "app/widgets/Icons.h"

namespace tavrix {

SettingsSheet::SettingsSheet(QWidget* parent)
    : QDialog(parent)
    , m_body(new QVBoxLayout)
{
    setObjectName(QStringLiteral("settingsSheet"));
    setWindowTitle(QStringLiteral("设置"));
    setWindowModality(Qt::WindowModal);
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
    // Buttons in a dialog are auto-default, so Return in a settings field could otherwise press
    // this one and close the sheet.
    done->setAutoDefault(false);
    connect(done, &QPushButton::clicked, this, &QDialog::reject); // Escape too
    header->addWidget(headline);
    header->addStretch();
    header->addWidget(done);
    column->addLayout(header);
    column->addWidget(divider(this));
    column->addLayout(m_body, 1);
    // This stretch is already in the body, so content meant for the top has to be inserted before
    // it.
    m_body->addStretch();
}

} // namespace tavrix
