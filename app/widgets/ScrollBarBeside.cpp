/*
 * Puts a view and a separate scroll bar in one row and links that bar with the view's own, which
 * still holds the range and position while hidden. Adding the view to the layout makes the row its
 * parent.
 */
#include "app/widgets/ScrollBarBeside.h"

#include <QAbstractScrollArea>
#include <QHBoxLayout>
#include <QScrollBar>

namespace tavrix {

QWidget* withScrollBarBeside(QAbstractScrollArea* view, const QString& name)
{
    auto* row = new QWidget(view->parentWidget());
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(view, 1);
    auto* bar = new QScrollBar(Qt::Vertical, row);
    bar->setObjectName(view->objectName() + QStringLiteral("ScrollBar"));
    bar->setAccessibleName(name);
    layout->addWidget(bar);
    QScrollBar* own = view->verticalScrollBar();
    view->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    const auto follow = [own, bar] {
        // The range goes first because setValue() clamps to it.
        bar->setRange(own->minimum(), own->maximum());
        bar->setPageStep(own->pageStep());
        bar->setSingleStep(own->singleStep());
        bar->setValue(own->value());
        bar->setVisible(own->maximum() > own->minimum());
    };
    follow();
    QObject::connect(own, &QScrollBar::rangeChanged, bar, follow);
    QObject::connect(own, &QScrollBar::valueChanged, bar, &QScrollBar::setValue);
    // The two value connections do not loop: setValue() emits valueChanged only when the value
    // differs.
    QObject::connect(bar, &QScrollBar::valueChanged, own, &QScrollBar::setValue);
    return row;
}

} // namespace tavrix
