#pragma once

#include <functional>
#include <vector>

#include <QObject>
#include <QPointer>
#include <QTimer>

namespace tavrix {

// Work that the first frame of the main window does not need (the loaded reminders handed to the
// store, with the notifications scheduled and the list laid out from them), held until that frame
// is painted, so that the window shows first. It runs on a turn of the event loop after the paint,
// behind what that paint posted; at once when the window is not to be shown (a start in the tray)
// and at the latest kLongestWait after the window was asked to show.
class AfterFirstPaint final : public QObject
{
  public:
    explicit AfterFirstPaint(QObject* parent = nullptr);

    static constexpr int kLongestWait = 1000; // ms

    // Holds the work until the first paint of `window` (a widget about to be shown).
    void watch(QObject* window);
    // Runs what is held now, and what comes later at once.
    void open();
    bool isOpen() const
    {
        return m_open;
    }
    // Runs `work` now when open, else once it opens (in the order asked).
    void run(std::function<void()> work);

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void customEvent(QEvent* event) override;

  private:
    bool m_open = false;
    bool m_openPosted = false;
    QPointer<QObject> m_window;
    QTimer m_longestWait;
    std::vector<std::function<void()>> m_held;
};

} // namespace tavrix
