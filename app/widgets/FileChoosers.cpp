/*
 * Asks for a file or a folder in two steps, a popup menu at the cursor and then a matching file
 * dialog, and returns the chosen path, or nothing if either step is cancelled.
 */
#include "app/widgets/FileChoosers.h"

#include <QCursor>
#include <QFileDialog>
#include <QMenu>

namespace tavrix {

std::optional<QString> chooseChatPath(QWidget* parent, const QString& title, const QString& accept)
{
    QMenu menu(parent);
    menu.addAction(QStringLiteral("选择文件…"));
    QAction* folder = menu.addAction(QStringLiteral("选择文件夹…"));
    QAction* chosen = menu.exec(QCursor::pos());
    if (!chosen) {
        return std::nullopt;
    }
    QFileDialog dialog(parent, title);
    dialog.setLabelText(QFileDialog::Accept, accept);
    // Compared by pointer, which holds while `menu` lives, as it owns its actions. The other
    // choice is the file entry.
    if (chosen == folder) {
        dialog.setFileMode(QFileDialog::Directory);
        dialog.setOption(QFileDialog::ShowDirsOnly);
    } else {
        dialog.setFileMode(QFileDialog::ExistingFile);
        dialog.setNameFilters(
            {QStringLiteral("聊天记录 (*.json *.md *.markdown *.txt)"), QStringLiteral("所有文件 (*)")});
    }
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) {
        return std::nullopt;
    }
    return dialog.selectedFiles().front();
}

} // namespace tavrix
