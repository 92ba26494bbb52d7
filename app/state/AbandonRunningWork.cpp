/*
 * On destruction, gives the pools a limited time to finish and calls the end function with
 * exitCode if one is still busy.
 */
#include "app/state/AbandonRunningWork.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include <QDeadlineTimer>
#include <QThreadPool>

namespace tavrix {

AbandonRunningWork::AbandonRunningWork(std::vector<QThreadPool*> pools, std::chrono::milliseconds grace, End end)
    : m_pools(std::move(pools))
    , m_grace(grace)
    , m_end(end ? std::move(end) : [](int code) {
        std::fflush(nullptr);
        std::_Exit(code);
    })
{}

AbandonRunningWork::~AbandonRunningWork()
{
    const QDeadlineTimer deadline(m_grace);
    bool busy = false;
    for (QThreadPool* pool : m_pools) {
        // One deadline for all pools: of 500 ms, a first pool taking 300 leaves 200 for the
        // second.
        busy = !pool->waitForDone(int(std::max<qint64>(0, deadline.remainingTime()))) || busy;
    }
    if (busy) {
        m_end(exitCode);
    }
}

} // namespace tavrix
