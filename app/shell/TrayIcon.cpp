/*
 * Draws a tray icon and tooltip from the store's count for today, and turns clicks and menu
 * choices into signals for others to act on. A change of reminders or settings queues one
 * refresh() for a later turn of the event loop, which redraws only when the count differs from the
 * one shown. The constructor calls refresh() directly, so icon and tooltip are set before show()
 * can be called.
 */
#include "app/shell/TrayIcon.h"

#include <QApplication>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>

#include "app/state/StoreSignals.h"
#include "app/widgets/Icons.h"
#include "core/store/ReminderStore.h"

namespace tavrix {

namespace {

QPixmap trayPixmap(int count, int size, const QPalette& palette)
{
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor ink = palette.color(QPalette::WindowText);
    if (count < 1) {
        // checkmark.circle: a ring with a tick.
        const qreal pen = std::max<qreal>(1.5, size / 11.0);
        // The stroke is centred on the ellipse's edge, so an inset of a whole pen keeps the ring
        // inside the pixmap with half a pen to spare. At size 22 the pen is 2 and the ring 18
        // wide.
        const QRectF ring(pen, pen, size - 2 * pen, size - 2 * pen);
        p.setPen(QPen(ink, pen));
        p.drawEllipse(ring);
        QPainterPath tick;
        tick.moveTo(size * 0.3, size * 0.52);
        tick.lineTo(size * 0.45, size * 0.66);
        tick.lineTo(size * 0.71, size * 0.37);
        p.setPen(QPen(ink, pen, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.drawPath(tick);
        return pixmap;
    }
    // bell.badge.fill and the count.
    p.drawPixmap(0, 0, symbolPixmap("bell.badge.fill", size, ink));
    const QString text = count > 99 ? QStringLiteral("99+") : QString::number(count);
    QFont font = QApplication::font();
    // Three characters ("99+") get the smaller factor: at size 32 a "7" is 14 pixels high and
    // "99+" 11. At size 16 the latter would come to 5, so the lower bound of 7 applies.
    font.setPixelSize(std::max(7, int(size * (text.size() > 2 ? 0.36 : 0.46))));
    font.setWeight(QFont::DemiBold);
    const QFontMetrics metrics(font);
    const int h = std::max(metrics.height(), int(size * 0.52));
    // Never narrower than high, so a single digit sits in a circle and longer text stretches it to
    // a pill. The badge is anchored at the top right and grows to the left.
    const int w = std::max(h, metrics.horizontalAdvance(text) + size / 6);
    const QRectF badge(size - w, 0, w, h);
    p.setPen(Qt::NoPen);
    p.setBrush(tintColor(Tint::red, palette));
    p.drawRoundedRect(badge, h / 2.0, h / 2.0);
    p.setFont(font);
    p.setPen(Qt::white);
    p.drawText(badge, Qt::AlignCenter, text);
    return pixmap;
}

} // namespace

TrayIcon::TrayIcon(ReminderStore& store, StoreSignals& storeSignals, QObject* parent)
    : QObject(parent)
    , m_store(store)
{
    m_tray.setObjectName(QStringLiteral("trayIcon"));
    auto* menu = new QMenu();
    menu->setObjectName(QStringLiteral("trayMenu"));
    menu->addAction(QStringLiteral("显示主窗口"), this, &TrayIcon::showMainWindowRequested)
        ->setObjectName(QStringLiteral("trayShowMainWindow"));
    menu->addSeparator();
    menu->addAction(QStringLiteral("退出"), this, &TrayIcon::quitRequested)->setObjectName(QStringLiteral("trayQuit"));
    // The tray icon does not take ownership of its context menu and the menu has no parent, so its
    // deletion is tied to the end of this object.
    connect(this, &QObject::destroyed, menu, &QObject::deleteLater);
    m_tray.setContextMenu(menu);
    connect(&m_tray, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::Trigger) {
            emit panelRequested();
        } else if (reason == QSystemTrayIcon::DoubleClick) {
            emit showMainWindowRequested();
        }
    });
    // Gathered per turn of the event loop, like the window's own refresh.
    const auto schedule = [this] {
        // The flag stays set until refresh() runs, so ten changes in one turn queue a single call.
        if (!m_pending) {
            m_pending = true;
            QMetaObject::invokeMethod(this, &TrayIcon::refresh, Qt::QueuedConnection);
        }
    };
    connect(&storeSignals, &StoreSignals::remindersChanged, this, schedule);
    connect(&storeSignals, &StoreSignals::settingsChanged, this, schedule);
    refresh();
}

QIcon TrayIcon::iconFor(int count, const QPalette& palette)
{
    QIcon icon;
    for (const int size : {16, 22, 24, 32, 48, 64}) {
        icon.addPixmap(trayPixmap(count, size, palette));
    }
    return icon;
}

// Takes the full number: 120 reads as 120 here, while the badge stops at "99+".
QString TrayIcon::tooltipFor(int count)
{
    return count < 1 ? QStringLiteral("塔维备忘：今天没有待办的提醒事项")
                     : QStringLiteral("塔维备忘：今天有 %1 条提醒事项").arg(count);
}

void TrayIcon::refresh()
{
    // Cleared before the early return below; otherwise an unchanged count would leave it set and
    // no later change would queue a refresh.
    m_pending = false;
    const int count = m_store.count(SmartFilter::today);
    // m_count starts at -1, so the first call gets past this even when the count is 0.
    if (count == m_count) {
        return;
    }
    m_count = count;
    m_tray.setIcon(iconFor(count, QApplication::palette()));
    m_tray.setToolTip(tooltipFor(count));
}

void TrayIcon::show()
{
    m_tray.show();
}

} // namespace tavrix
