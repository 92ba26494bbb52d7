#include "core/parallel/ParallelFor.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>

#include <sched.h>

namespace tavrix {

namespace {

// The cores this process may run on (taskset, cgroups' cpusets), not all the machine has.
unsigned usableCores()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0) {
        return std::max(1, CPU_COUNT(&set));
    }
    return std::max(1u, std::thread::hardware_concurrency());
}

// One parallelFor: indices are taken from `next`; the caller waits for `done` only, never for a
// helper that has not started, so helpers queued behind other work cannot hold it up.
struct ParallelRun
{
    std::function<void(std::size_t)> job;
    std::size_t count = 0;
    std::atomic<std::size_t> next{0};
    std::atomic<std::size_t> done{0};
    std::mutex mutex;
    std::condition_variable finished;

    void work()
    {
        for (std::size_t i = next++; i < count; i = next++) {
            job(i);
            if (done.fetch_add(1) + 1 == count) {
                const std::lock_guard lock(mutex);
                finished.notify_all();
            }
        }
    }
};

class HelperPool
{
  public:
    HelperPool()
    {
        const unsigned n = usableCores() - 1;
        for (unsigned i = 0; i < n; ++i) {
            std::thread([this] { loop(); }).detach(); // lives as long as the process
        }
        m_size = n;
    }
    static HelperPool& shared()
    {
        static HelperPool* pool = new HelperPool; // never destroyed: detached threads use it
        return *pool;
    }
    std::size_t size() const
    {
        return m_size;
    }
    void post(const std::shared_ptr<ParallelRun>& run, std::size_t helpers)
    {
        {
            const std::lock_guard lock(m_mutex);
            for (std::size_t i = 0; i < helpers; ++i) {
                m_queue.push_back(run);
            }
        }
        m_wake.notify_all();
    }

  private:
    void loop()
    {
        for (;;) {
            std::shared_ptr<ParallelRun> run;
            {
                std::unique_lock lock(m_mutex);
                m_wake.wait(lock, [this] { return !m_queue.empty(); });
                run = std::move(m_queue.front());
                m_queue.pop_front();
            }
            run->work();
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<std::shared_ptr<ParallelRun>> m_queue;
    std::size_t m_size = 0;
};

} // namespace

std::size_t parallelHelperCount()
{
    return HelperPool::shared().size();
}

void parallelFor(std::size_t count, const std::function<void(std::size_t)>& job)
{
    if (count == 0) {
        return;
    }
    auto run = std::make_shared<ParallelRun>();
    run->job = job;
    run->count = count;
    HelperPool& pool = HelperPool::shared();
    pool.post(run, std::min(pool.size(), count - 1));
    run->work();
    std::unique_lock lock(run->mutex);
    run->finished.wait(lock, [&] { return run->done.load() == count; });
}

} // namespace tavrix
