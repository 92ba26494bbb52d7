#pragma once

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>

#include "core/store/TimerScheduler.h"
#include "core/time/Clock.h"
#include "core/time/Iso8601.h"

namespace tavrix::test {

// A clock that stands still until told otherwise.
class FixedClock final : public Clock
{
  public:
    explicit FixedClock(Instant t)
        : m_now(t)
    {}
    Instant now() const override
    {
        return m_now;
    }
    void set(Instant t)
    {
        m_now = t;
    }
    void advance(std::chrono::nanoseconds d)
    {
        m_now += std::chrono::duration_cast<Instant::duration>(d);
    }

  private:
    Instant m_now;
};

// Runs delayed tasks when the test moves its time forward.
class ManualTimerScheduler final : public TimerScheduler
{
  public:
    TaskId postAfter(std::chrono::nanoseconds delay, std::function<void()> task) override
    {
        const TaskId id = m_next++;
        m_tasks.emplace(id, Pending{m_elapsed + delay, std::move(task)});
        return id;
    }
    void cancel(TaskId id) override
    {
        m_tasks.erase(id);
    }
    void advance(std::chrono::nanoseconds d)
    {
        m_elapsed += d;
        for (bool ran = true; ran;) {
            ran = false;
            for (auto it = m_tasks.begin(); it != m_tasks.end(); ++it) {
                if (it->second.due <= m_elapsed) {
                    auto task = std::move(it->second.task);
                    m_tasks.erase(it);
                    task();
                    ran = true;
                    break;
                }
            }
        }
    }
    std::size_t pending() const
    {
        return m_tasks.size();
    }

  private:
    struct Pending
    {
        std::chrono::nanoseconds due;
        std::function<void()> task;
    };
    std::map<TaskId, Pending> m_tasks;
    std::chrono::nanoseconds m_elapsed{0};
    TaskId m_next = 1;
};

// A fresh directory under the system's temporary directory, removed afterwards.
class TempDir
{
  public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const
    {
        return m_path;
    }

  private:
    std::filesystem::path m_path;
};

Instant at(const char* iso); // aborts on a malformed literal
std::string readFile(const std::filesystem::path& path);
void writeFile(const std::filesystem::path& path, const std::string& bytes);
std::vector<std::string> listDirectory(const std::filesystem::path& dir);

// While it lives, file modes bind this thread as they bind a user who is not root: root's power
// to read and write any file (CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH) is set aside, and taken back
// after. active() says whether a file of mode 0000 is now unreadable here (a test of what a user
// who may not read a file meets skips otherwise).
class FileModesApply
{
  public:
    FileModesApply();
    ~FileModesApply();
    FileModesApply(const FileModesApply&) = delete;
    FileModesApply& operator=(const FileModesApply&) = delete;
    bool active() const
    {
        return m_active;
    }

  private:
    bool m_dropped = false;
    bool m_active = false;
    unsigned m_effective[2] = {0, 0};
};

// What to put before a program in a shell command so that file modes bind it in the same way
// ("" when they do already, as for a user who is not root); nothing when that cannot be arranged.
std::optional<std::string> fileModesApplyPrefix();

// A shell command's standard output (what it lets through) and its exit status (-1 when it did not
// exit normally).
struct CommandOutput
{
    int status;
    std::string out;
};
CommandOutput runShell(const std::string& command);
// Reads a stream started with popen to its end, closes it and returns the same.
CommandOutput finishShell(FILE* stream);

} // namespace tavrix::test
