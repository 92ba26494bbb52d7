/*
 * Recomputes palette-based colours, icons and pixmaps when a widget's palette or theme changes.
 * The follow functions for widgets hand a lambda to followPalette, which runs it once and attaches
 * a PaletteFollower that runs it again. That follower is a child of the widget it watches, so the
 * raw pointer in the lambda stays valid for as long as it is used. A tint written into a widget's
 * own palette is computed from the inherited one, since its own already holds the earlier result.
 */
#include "app/widgets/FollowPalette.h"

#include <QAbstractButton>
#include <QApplication>
#include <QEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <QWidget>

#include "app/widgets/Capsule.h"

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
        // Lets the event go on to the widget, which must still react to its own palette change.
        return false;
    }

  private:
    std::function<void()> m_apply;
    bool m_applying = false;
};

// Gives each text field, as it is first polished, a placeholder colour that follows its palette.
class PlaceholderFollower final : public QObject
{
  public:
    explicit PlaceholderFollower(QObject* owner)
        : QObject(owner)
    {
        // Filters the whole application, so a field is caught whichever window it is in; one
        // polished earlier is not.
        qApp->installEventFilter(this);
    }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() != QEvent::Polish || !watched->isWidgetType()) {
            return false;
        }
        auto* field = static_cast<QWidget*>(watched);
        if (!qobject_cast<QLineEdit*>(field) && !qobject_cast<QPlainTextEdit*>(field) &&
            !qobject_cast<QTextEdit*>(field)) {
            return false;
        }
        // Marks the field, as a second Polish event would otherwise add a second follower.
        static const char* const kFollowing = "tavrixPlaceholderFollows";
        if (!field->property(kFollowing).toBool()) {
            field->setProperty(kFollowing, true);
            followPalette(field, [field] {
                QPalette p = field->palette();
                p.setColor(QPalette::PlaceholderText, placeholderColor(inheritedPalette(field)));
                field->setPalette(p);
            });
        }
        return false;
    }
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

void setTextTint(QWidget* widget, Tint tint)
{
    static const char* const kTint = "tavrixTextTint";
    // A valid property means an earlier call has already installed the follower.
    const bool following = widget->property(kTint).isValid();
    widget->setProperty(kTint, int(tint));
    // Reads the tint from the property instead of capturing it, so the follower of the first call
    // picks up a later tint. Based on the widget's own palette, a change from red to primary would
    // stay red.
    const auto apply = [widget] {
        QPalette p = widget->palette();
        p.setColor(QPalette::WindowText, tintColor(Tint(widget->property(kTint).toInt()), inheritedPalette(widget)));
        widget->setPalette(p);
    };
    if (following) {
        apply();
    } else {
        followPalette(widget, apply);
    }
}

void followSymbolIcon(QAbstractButton* button, std::string_view symbol, Tint tint)
{
    // The lambda outlives this call and the viewed characters may not, so it keeps its own copy of
    // the name.
    followPalette(button, [button, tint, name = std::string(symbol)] {
        button->setIcon(symbolIcon(name, tintColor(tint, button->palette())));
    });
}

void followSymbolPixmap(QLabel* label, std::string_view symbol, int size, Tint tint)
{
    followPalette(label, [label, size, tint, name = std::string(symbol)] {
        label->setPixmap(symbolPixmap(name, size, tintColor(tint, label->palette()), label->devicePixelRatioF()));
    });
}

QColor placeholderColor(const QPalette& palette)
{
    return withOpacity(palette.color(QPalette::Text), 0.5);
}

void followPlaceholders(QObject* owner)
{
    new PlaceholderFollower(owner);
}

} // namespace tavrix
