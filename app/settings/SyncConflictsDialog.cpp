/*
 * Shows a dialog at once with a loading line and fills it when the stored conflicts have been read
 * in the background. The constructor takes the calendar, the current time and the data directory
 * from the store beforehand, so neither callback touches the store. The second callback swaps the
 * loading line for one card per conflict, or for a single line when there are none. The dialog
 * only displays text and changes no reminder.
 */
#include "app/settings/SyncConflictsDialog.h"

#include <algorithm>

#include <QDialogButtonBox>
#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>

#include "app/state/Background.h"
#include "app/widgets/GroupCard.h"
#include "core/store/ReminderStore.h"
#include "core/sync/CalDavSync.h"
#include "core/time/DateFormat.h"

namespace tavrix {

namespace {

// Decodes the string as UTF-8, which the Chinese titles and notes need.
QString q(const std::string& s)
{
    return QString::fromStdString(s);
}

} // namespace

SyncConflictsDialog::SyncConflictsDialog(ReminderStore& store, QWidget* parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("syncConflictsDialog"));
    setWindowTitle(QStringLiteral("同步冲突中未采用的版本"));
    resize(480, 420);
    auto* column = new QVBoxLayout(this);
    QLabel* why = tintedLabel(QStringLiteral("这些提醒在本机和服务器上都被修改过，已保留较新的版本；"
                                             "下面是未采用的另一版本，可据此手动补回内容。"),
                              this,
                              Tint::secondary,
                              0.88);
    why->setWordWrap(true);
    column->addWidget(why);
    auto* scroll = new QScrollArea(this);
    // Lets the content follow the viewport's width, so that wrapped labels break their lines
    // there.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* content = new QWidget(scroll);
    m_list = new QVBoxLayout(content);
    m_list->setContentsMargins(0, 0, 0, 0);
    m_list->addWidget(tintedLabel(QStringLiteral("正在读取…"), content, Tint::secondary, 0.88));
    m_list->addStretch();
    scroll->setWidget(content);
    column->addWidget(scroll, 1);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    column->addWidget(buttons);

    const Calendar calendar = store.calendar();
    const Instant now = store.now();
    runInBackground(
        this,
        [directory = store.dataDirectory()] { return sync::readConflicts(directory); },
        [calendar, now](SyncConflictsDialog& self, std::vector<sync::SyncConflict> conflicts) {
            // Empties the layout of both the loading line and the stretch. Deleting a layout item
            // leaves its widget alive, so the widget is deleted too; the stretch has none, and
            // deleting null does nothing.
            while (QLayoutItem* item = self.m_list->takeAt(0)) {
                delete item->widget();
                delete item;
            }
            QWidget* list = self.m_list->parentWidget();
            if (conflicts.empty()) {
                self.m_list->addWidget(tintedLabel(QStringLiteral("没有未采用的版本。"), list, Tint::secondary, 0.88));
            }
            // Relies on readConflicts returning the oldest conflict first.
            std::reverse(conflicts.begin(), conflicts.end()); // newest first
            for (const sync::SyncConflict& c : conflicts) {
                // Anything but "server" counts as the local side having lost. With "server" the
                // caption says 本机 was kept and the text below is the 服务器 version; otherwise the
                // two swap.
                const bool serverLost = c.lostSide == "server";
                auto* card = new GroupCard(QStringLiteral("「%1」").arg(q(c.title)), {}, list);
                card->setObjectName(QStringLiteral("syncConflict"));
                card->body()->addWidget(
                    tintedLabel(QStringLiteral("%1 · 已保留%2的版本")
                                    .arg(q(formatZhCN(c.at, "M月d日 HH:mm", calendar)),
                                         serverLost ? QStringLiteral("本机") : QStringLiteral("服务器")),
                                card,
                                Tint::secondary,
                                0.85));
                QStringList lines;
                // Both values go into one arg call, so a title that itself contains "%1" is shown
                // as it is and not filled in again.
                lines << QStringLiteral("%1的版本：%2")
                             .arg(serverLost ? QStringLiteral("服务器") : QStringLiteral("本机"), q(c.lost.title));
                if (const auto due = c.lost.formattedDueDate(now, calendar, now)) {
                    lines << QStringLiteral("时间：") + q(*due);
                }
                if (c.lost.isCompleted) {
                    lines << QStringLiteral("已完成");
                }
                if (!c.lost.notes.empty()) {
                    lines << QStringLiteral("备注：") + q(c.lost.notes);
                }
                auto* lost = new QLabel(lines.join(QLatin1Char('\n')), card);
                lost->setObjectName(QStringLiteral("syncConflictLost"));
                lost->setWordWrap(true);
                lost->setTextInteractionFlags(Qt::TextSelectableByMouse);
                card->body()->addWidget(lost);
                self.m_list->addWidget(card);
            }
            self.m_list->addStretch();
        });
}

} // namespace tavrix
