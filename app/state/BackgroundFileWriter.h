#pragma once

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include <QObject>

#include "core/store/DataFileWriter.h"

namespace tavrix {

// The store's file writes on a thread of their own: a save returns at once; the state is taken on
// the next turn of the event loop (once for saves in a row), a file's newest state replaces a
// queued older one, and the outcomes come back on the thread that made the writer (the GUI
// thread), through its event loop or flush().
class BackgroundFileWriter final : public DataFileWriter
{
  public:
    BackgroundFileWriter();
    ~BackgroundFileWriter() override; // finishes what is queued

    void submit(std::string key, Prepare prepare, Done done) override;
    void flush() override;

  private:
    struct Job
    {
        std::string key;
        Work work;
        Done done;
    };
    struct Outcome
    {
        Done done;
        Result<void> result;
    };
    struct Staged
    {
        std::string key;
        Prepare prepare;
        Done done;
    };
    // Prepares what was submitted and hands it to the thread; GUI thread.
    void stage();
    void run();
    // Calls the `done` of every finished job; GUI thread.
    void deliver();

    QObject m_context;           // outcomes posted to it die with it
    std::deque<Staged> m_staged; // GUI thread only
    bool m_stagePosted = false;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_idle;
    std::deque<Job> m_queue;
    std::deque<Outcome> m_outcomes;
    bool m_busy = false;
    bool m_stopping = false;
    std::thread m_thread;
};

} // namespace tavrix
