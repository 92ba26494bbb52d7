/*
 * Runs queued jobs one at a time on a worker thread and hands their results back through the event
 * loop of m_context's thread. submit() queues a job, run() executes it and stores the outcome, and
 * deliver() calls the done callbacks. One mutex guards the queue, the outcomes and the busy and
 * stopping flags.
 */
#include "app/shell/BackgroundFileWriter.h"

#include <QMetaObject>

namespace tavrix {

BackgroundFileWriter::BackgroundFileWriter()
    : m_thread([this] { run(); })
{}

// Jobs still queued are run before the join returns, because run() leaves only once the queue is
// empty.
BackgroundFileWriter::~BackgroundFileWriter()
{
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_all();
    m_thread.join();
}

void BackgroundFileWriter::submit(std::string key, Work work, Done done)
{
    {
        std::lock_guard lock(m_mutex);
        // A queued state of the same file has not started: the newer one takes its place.
        bool replaced = false;
        for (auto& job : m_queue) {
            if (job.key == key) {
                // The job keeps its place in the queue, and the replaced done is never called.
                job.work = std::move(work);
                job.done = std::move(done);
                replaced = true;
                break;
            }
        }
        if (!replaced) {
            m_queue.push_back(Job{std::move(key), std::move(work), std::move(done)});
        }
    }
    m_wake.notify_one();
}

void BackgroundFileWriter::run()
{
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_wake.wait(lock, [this] { return m_stopping || !m_queue.empty(); });
        if (m_queue.empty()) {
            return; // stopping, and nothing left to write
        }
        Job job = std::move(m_queue.front());
        m_queue.pop_front();
        m_busy = true;
        // Unlocked so that submit() need not wait for a slow job; m_busy keeps flush() waiting
        // although the queue may be empty.
        lock.unlock();
        Result<void> result = job.work();
        lock.lock();
        m_busy = false;
        m_outcomes.push_back(Outcome{std::move(job.done), std::move(result)});
        QMetaObject::invokeMethod(
            &m_context, [this] { deliver(); }, Qt::QueuedConnection);
        if (m_queue.empty()) {
            m_idle.notify_all();
        }
    }
}

void BackgroundFileWriter::flush()
{
    {
        std::unique_lock lock(m_mutex);
        m_idle.wait(lock, [this] { return m_queue.empty() && !m_busy; });
    }
    // Delivers on the calling thread; a deliver() call still queued for these outcomes then finds
    // none.
    deliver();
}

void BackgroundFileWriter::deliver()
{
    std::deque<Outcome> outcomes;
    {
        std::lock_guard lock(m_mutex);
        outcomes.swap(m_outcomes);
    }
    for (auto& outcome : outcomes) {
        outcome.done(outcome.result);
    }
}

} // namespace tavrix
