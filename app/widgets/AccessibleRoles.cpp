/*
 * Supplies Qt with accessible interfaces for two kinds of widget through a factory that is
 * registered once. Qt calls the factory with a class name and an object; it answers with a segment
 * or splitter handle interface, or null. The interfaces keep no state of their own and read the
 * widget at each query.
 */
#include "app/widgets/AccessibleRoles.h"

#include <QAbstractButton>
#include <QAccessibleWidget>
#include <QSplitter>

#include "app/widgets/SegmentedControl.h"

namespace tavrix {

namespace {

const QString kSplitterHandleName = QStringLiteral("拖动调整两栏宽度");

class SegmentAccessible final : public QAccessibleWidget
{
  public:
    explicit SegmentAccessible(QAbstractButton* button)
        : QAccessibleWidget(button, QAccessible::RadioButton)
    {}

    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Name) {
            // A name set explicitly on the widget wins; the visible text is the fallback.
            const QString name = button()->accessibleName();
            return name.isEmpty() ? button()->text() : name;
        }
        return QAccessibleWidget::text(t);
    }
    QAccessible::State state() const override
    {
        // Starts from the widget's general state, such as focus and disabled, and adds the checked
        // part that QAccessibleWidget does not know.
        QAccessible::State s = QAccessibleWidget::state();
        s.checkable = true;
        s.checked = button()->isChecked();
        return s;
    }
    QStringList actionNames() const override
    {
        // A disabled segment lists no action.
        return button()->isEnabled() ? QStringList{toggleAction()} : QStringList{};
    }
    void doAction(const QString& action) override
    {
        // Press is accepted although only toggle is listed, so a client that sends either one
        // selects the segment.
        if (action == toggleAction() || action == pressAction()) {
            button()->click(); // a segment's click chooses it
        }
    }
    QStringList keyBindingsForAction(const QString&) const override
    {
        return {};
    }

  private:
    QAbstractButton* button() const
    {
        // The cast holds because the constructor takes nothing but a QAbstractButton.
        return static_cast<QAbstractButton*>(widget());
    }
};

class SplitterHandleAccessible final : public QAccessibleWidget
{
  public:
    explicit SplitterHandleAccessible(QWidget* handle)
        : QAccessibleWidget(handle, QAccessible::Separator)
    {}

    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Name) {
            const QString name = widget()->accessibleName();
            return name.isEmpty() ? kSplitterHandleName : name;
        }
        return QAccessibleWidget::text(t);
    }
};

// The parent test keeps ordinary tool buttons out. Qt takes over the interface returned here.
QAccessibleInterface* accessibleRole(const QString& className, QObject* object)
{
    // Segments are QToolButtons without a class of their own to the meta-object system.
    if (className == QLatin1String("QToolButton") && qobject_cast<SegmentedControl*>(object->parent())) {
        return new SegmentAccessible(static_cast<QAbstractButton*>(object));
    }
    if (className == QLatin1String("QSplitterHandle")) {
        return new SplitterHandleAccessible(static_cast<QWidget*>(object));
    }
    // Null means no answer from this factory, and Qt carries on with its own choice.
    return nullptr;
}

} // namespace

void installAccessibleRoles()
{
    // A static local is initialised once, even with concurrent callers, so the factory is not
    // registered twice.
    static const bool installed = [] {
        QAccessible::installFactory(accessibleRole);
        return true;
    }();
    (void)installed;
}

} // namespace tavrix
