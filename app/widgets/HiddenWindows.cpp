#include "app/widgets/HiddenWindows.h"

#include <algorithm>
#include <vector>

#include <QApplication>
#include <QPointer>
#include <QWidget>

namespace tavrix {

struct HiddenWindows::State
{
    bool over = false;                      // shown again, or never to be hidden
    std::vector<QPointer<QWidget>> windows; // owners before the dialogs over them
    QPointer<QWidget> active;

    void hide()
    {
        if (over) {
            return;
        }
        active = QApplication::activeWindow();
        for (QWidget* w : QApplication::topLevelWidgets()) {
            // Menus, tooltips and the tray's popup close by themselves; a minimized window is
            // not on the screen.
            const Qt::WindowType type = w->windowType();
            if (w->isVisible() && !w->isMinimized() && type != Qt::Popup && type != Qt::ToolTip &&
                type != Qt::Desktop) {
                windows.emplace_back(w);
            }
        }
        // Shown again in this order: a window before the dialogs it owns, so they open over it.
        std::stable_partition(
            windows.begin(), windows.end(), [](const QPointer<QWidget>& w) { return !w->parentWidget(); });
        for (const auto& w : windows) {
            w->hide();
        }
    }

    void show()
    {
        over = true;
        for (const auto& w : windows) {
            if (w) {
                w->show();
            }
        }
        if (active && active->isVisible()) {
            active->raise();
            active->activateWindow();
        }
    }
};

HiddenWindows::HiddenWindows()
    : m_state(std::make_shared<State>())
{
    QMetaObject::invokeMethod(
        qApp, [state = m_state] { state->hide(); }, Qt::QueuedConnection);
}

HiddenWindows::~HiddenWindows()
{
    m_state->show();
}

} // namespace tavrix
