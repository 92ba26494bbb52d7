/*
 * Runs a posted task once on a single-shot QTimer and keeps the pending timers in a map by id, so
 * a task can be cancelled until its timer fires.
 */
#pragma once

#include <QObject>
#include <QTimer>
#include <map>

#include "core/store/TimerScheduler.h"

namespace tavrix {

// Delayed tasks on the GUI thread's event loop.
class QtTimerScheduler final : public TimerScheduler
{
  public:
    TaskId postAfter(std::chrono::nanoseconds delay, std::function<void()> task) override
    {
        const TaskId id = m_next++;
        auto* timer = new QTimer(&m_owner);
        timer->setSingleShot(true);
        timer->setTimerType(Qt::PreciseTimer);
        QObject::connect(timer, &QTimer::timeout, &m_owner, [this, id, timer, task = std::move(task)] {
            // The entry goes before the task runs, so a task that cancels its own id finds nothing
            // and returns.
            m_timers.erase(id);
            timer->deleteLater();
            task();
        });
        m_timers.emplace(id, timer);
        timer->start(std::chrono::duration_cast<std::chrono::milliseconds>(delay));
        return id;
    }

    void cancel(TaskId id) override
    {
        const auto it = m_timers.find(id);
        if (it == m_timers.end()) {
            return;
        }
        it->second->stop();
        it->second->deleteLater();
        m_timers.erase(it);
    }

  private:
    // Parent of the timers: destroying it deletes those still pending.
    QObject m_owner;
    std::map<TaskId, QTimer*> m_timers;
    TaskId m_next = 1;
};

} // namespace tavrix
