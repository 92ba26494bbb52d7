#pragma once

#include <optional>

#include <QString>

class QWidget;

namespace tavrix {

// A file or a folder of chat records (ChatGPT's conversations.json, Markdown or text): a small
// menu asks which, then the file dialog for it, with `accept` on its confirm button. Nothing when
// cancelled.
std::optional<QString> chooseChatPath(QWidget* parent, const QString& title, const QString& accept);

} // namespace tavrix
