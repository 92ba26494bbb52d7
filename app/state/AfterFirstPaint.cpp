#include "app/state/AfterFirstPaint.h"

#include <QCoreApplication>
#include <QEvent>
#include <utility>

namespace tavrix {

namespace {

const QEvent::Type kOpenEvent = static_cast<QEvent::Type>(QEvent::registerEventType());

} // namespace

AfterFirstPaint::AfterFirstPaint(QObject* parent)
    : QObject(parent)
{
    m_longestWait.setSingleShot(true);
    m_longestWait.setInterval(kLongestWait);
    connect(&m_longestWait, &QTimer::timeout, this, &AfterFirstPaint::open);
}

void AfterFirstPaint::watch(QObject* window)
{
    if (m_open || m_window) {
        return;
    }
    m_window = window;
    window->installEventFilter(this);
    m_longestWait.start();
}

bool AfterFirstPaint::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_window && event->type() == QEvent::Paint && !m_openPosted) {
        // After this paint and what it posted: the frame is on screen before the held work runs.
        m_openPosted = true;
        QCoreApplication::postEvent(this, new QEvent(kOpenEvent), Qt::LowEventPriority);
    }
    return false;
}

void AfterFirstPaint::customEvent(QEvent* event)
{
    if (event->type() == kOpenEvent) {
        open();
    }
}

void AfterFirstPaint::open()
{
    if (m_open) {
        return;
    }
    m_open = true;
    m_longestWait.stop();
    if (m_window) {
        m_window->removeEventFilter(this);
        m_window = nullptr;
    }
    // In the order asked; work asked for meanwhile runs at once.
    const auto held = std::exchange(m_held, {});
    for (const auto& work : held) {
        work();
    }
}

void AfterFirstPaint::run(std::function<void()> work)
{
    if (m_open) {
        work();
        return;
    }
    m_held.push_back(std::move(work));
}

} // namespace tavrix
