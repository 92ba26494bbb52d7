#include "app/widgets/FollowPalette.h"

#include <QApplication>
#include <QEvent>
#include <QWidget>

namespace tavrix {

namespace {

class PaletteFollower final : public QObject
{
  public:
    PaletteFollower(QWidget* widget, std::function<void()> apply)
        : QObject(widget)
        , m_apply(std::move(apply))
    {
        widget->installEventFilter(this);
    }

    void run()
    {
        // Setting the widget's palette in `apply` sends another change: that one is ours.
        if (m_applying) {
            return;
        }
        m_applying = true;
        m_apply();
        m_applying = false;
    }

  protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::PaletteChange || event->type() == QEvent::ThemeChange) {
            run();
        }
        return false;
    }

  private:
    std::function<void()> m_apply;
    bool m_applying = false;
};

} // namespace

void followPalette(QWidget* widget, std::function<void()> apply)
{
    (new PaletteFollower(widget, std::move(apply)))->run();
}

QPalette inheritedPalette(const QWidget* widget)
{
    const QWidget* parent = widget->isWindow() ? nullptr : widget->parentWidget();
    return parent ? parent->palette() : QApplication::palette(widget);
}

void followTint(QWidget* widget, QPalette::ColorRole role, Tint tint)
{
    followPalette(widget, [widget, role, tint] {
        QPalette p = widget->palette();
        p.setColor(role, tintColor(tint, inheritedPalette(widget)));
        widget->setPalette(p);
    });
}

} // namespace tavrix
