#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/credentials/CredentialStore.h"

namespace tavrix::test {

// A credential store that keeps the key in memory and records every call: what was asked, from
// which thread, and in which phase of the test ("start", "extraction", …: set by the test as it
// goes). Safe to call from any thread.
class RecordingCredentialStore final : public CredentialStore
{
  public:
    struct Call
    {
        std::string what; // "read", "write", "remove"
        std::thread::id thread;
        std::string phase;
    };

    explicit RecordingCredentialStore(std::optional<std::string> key = std::nullopt)
        : m_key(std::move(key))
    {}

    Result<std::optional<std::string>> readApiKey() override
    {
        std::lock_guard lock(m_mutex);
        m_calls.push_back({"read", std::this_thread::get_id(), m_phase});
        return m_key;
    }
    Result<void> writeApiKey(const std::string& key) override
    {
        std::lock_guard lock(m_mutex);
        m_calls.push_back({"write", std::this_thread::get_id(), m_phase});
        m_key = key;
        return {};
    }
    Result<void> removeApiKey() override
    {
        std::lock_guard lock(m_mutex);
        m_calls.push_back({"remove", std::this_thread::get_id(), m_phase});
        m_key.reset();
        return {};
    }

    void setPhase(std::string phase)
    {
        std::lock_guard lock(m_mutex);
        m_phase = std::move(phase);
    }
    std::vector<Call> calls() const
    {
        std::lock_guard lock(m_mutex);
        return m_calls;
    }
    // "read in extraction", … in order, with the thread left out.
    std::vector<std::string> summary() const
    {
        std::vector<std::string> out;
        for (const Call& c : calls()) {
            out.push_back(c.what + " in " + c.phase);
        }
        return out;
    }
    std::optional<std::string> key() const
    {
        std::lock_guard lock(m_mutex);
        return m_key;
    }

  private:
    mutable std::mutex m_mutex;
    std::optional<std::string> m_key;
    std::string m_phase = "start";
    std::vector<Call> m_calls;
};

} // namespace tavrix::test
