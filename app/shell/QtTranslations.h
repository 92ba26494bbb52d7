#pragma once

class QCoreApplication;

namespace tavrix {

// Qt's own texts (the file dialogs' buttons, labels and file types, the context menus of text
// fields) in Chinese, like the rest of the app: the translations Debian ships (qtbase_zh_CN from
// qt6-translations-l10n), and ours for the texts that file leaves in English (a folder's type
// 「Folder」 in the file dialogs). Installed translators live as long as the application.
void installQtTranslations(QCoreApplication& app);

} // namespace tavrix
