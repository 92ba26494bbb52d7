#pragma once

#include <QKeySequence>
#include <QString>

namespace tavrix {

// The shortcuts of the menu commands.
namespace Shortcuts {
inline QKeySequence newReminder()
{
    return QKeySequence(Qt::CTRL | Qt::Key_N);
}
inline QKeySequence captureImport()
{
    return QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_4);
}
inline QKeySequence clipboardImport()
{
    return QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_V);
}
inline QKeySequence aiChatImport()
{
    return QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_K);
}
inline QKeySequence settings()
{
    return QKeySequence(Qt::CTRL | Qt::Key_Comma);
}
} // namespace Shortcuts

// A text naming a shortcut by the reference platform's symbols (⇧⌘4, ⌘N …) with the shortcut as
// this desktop writes it ("Ctrl+Shift+4").
inline QString withShortcut(QString text)
{
    const std::pair<const char*, QKeySequence> names[] = {
        {"⇧⌘4", Shortcuts::captureImport()},
        {"⇧⌘V", Shortcuts::clipboardImport()},
        {"⇧⌘K", Shortcuts::aiChatImport()},
        {"⌘N", Shortcuts::newReminder()},
    };
    for (const auto& [symbols, sequence] : names) {
        text.replace(QString::fromUtf8(symbols), sequence.toString(QKeySequence::NativeText));
    }
    return text;
}

} // namespace tavrix
