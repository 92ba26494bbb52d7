/*
 * Passes each write through three steps: submit() stages it, stage() prepares it and puts it in
 * the queue, and run() does the work on the writer's thread and posts the outcome for deliver().
 * Waiting jobs are merged by key, both when staged and when queued. m_mutex guards the queue, the
 * outcomes and the two flags shared with the thread.
 */
#include "app/state/BackgroundFileWriter.h"

#include <algorithm>

#include <QMetaObject>

namespace tavrix {

BackgroundFileWriter::BackgroundFileWriter()
    : m_thread([this] { run(); })
{}

BackgroundFileWriter::~BackgroundFileWriter()
{
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_all();
    m_thread.join();
}

void BackgroundFileWriter::submit(std::string key, Prepare prepare, Done done)
{
    for (auto& job : m_staged) {
        if (job.key == key) {
            job.prepare = std::move(prepare);
            job.done = std::move(done);
            return;
        }
    }
    m_staged.push_back(Staged{std::move(key), std::move(prepare), std::move(done)});
    if (!m_stagePosted) {
        m_stagePosted = true;
        QMetaObject::invokeMethod(
            &m_context, [this] { stage(); }, Qt::QueuedConnection);
    }
}

void BackgroundFileWriter::stage()
{
    m_stagePosted = false;
    std::deque<Staged> staged;
    // Swapped out first, so that a submit() made while preparing lands in a fresh list and posts
    // its own stage().
    staged.swap(m_staged);
    for (auto& s : staged) {
        Work work = s.prepare();
        std::lock_guard lock(m_mutex);
        // A queued state of the same file has not started: the newer one takes its place.
        const auto queued =
            std::find_if(m_queue.begin(), m_queue.end(), [&](const Job& job) { return job.key == s.key; });
        if (queued != m_queue.end()) {
            queued->work = std::move(work);
            queued->done = std::move(s.done);
        } else {
            m_queue.push_back(Job{std::move(s.key), std::move(work), std::move(s.done)});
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
        // Taken off the queue before it runs, so a newer state of the same file gets its own entry
        // and is written afterwards.
        Job job = std::move(m_queue.front());
        m_queue.pop_front();
        m_busy = true;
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
    stage();
    {
        std::unique_lock lock(m_mutex);
        // An empty queue is not enough, since the last job has left it while still being written.
        // Its outcome is stored before the lock is released, so deliver() below finds it.
        m_idle.wait(lock, [this] { return m_queue.empty() && !m_busy; });
    }
    deliver();
}

void BackgroundFileWriter::deliver()
{
    std::deque<Outcome> outcomes;
    {
        std::lock_guard lock(m_mutex);
        outcomes.swap(m_outcomes);
    }
    // Called without the lock, so a callback may submit again. A deliver() still posted after
    // flush() finds an empty list.
    for (auto& outcome : outcomes) {
        outcome.done(outcome.result);
    }
}

} // namespace tavrix
