#pragma once

#include <chrono>
#include <functional>
#include <vector>

class QThreadPool;

namespace tavrix {

// Lets the process end without waiting for work still running on the pools: a provider call
// until its time-out, a scan of a large home, a recognition. That work only reads and would
// report to windows that are gone; what the user changed is written by the store's writer, which
// is flushed and joined before. QApplication's destructor would wait for the global pool, and the
// static destructors would run beside a recognition still at work; so, declared right after the
// QApplication, this ends the process on destruction when a pool is still busy after `grace`.
class AbandonRunningWork
{
  public:
    using End = std::function<void(int exitCode)>;
    // `end` ends the process; by default std::_Exit after flushing the standard streams.
    AbandonRunningWork(std::vector<QThreadPool*> pools, std::chrono::milliseconds grace, End end = {});
    ~AbandonRunningWork();
    AbandonRunningWork(const AbandonRunningWork&) = delete;
    AbandonRunningWork& operator=(const AbandonRunningWork&) = delete;

    // What the process returns (from the event loop), also when it ends here.
    int exitCode = 0;

  private:
    std::vector<QThreadPool*> m_pools;
    std::chrono::milliseconds m_grace;
    End m_end;
};

} // namespace tavrix
