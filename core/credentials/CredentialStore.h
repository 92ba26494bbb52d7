#pragma once

#include <optional>
#include <string>

#include "core/Result.h"

namespace tavrix {

// The one protected entry holding the language-model API key. Implementations never log,
// print or put the secret into an error message.
class CredentialStore
{
  public:
    virtual ~CredentialStore() = default;

    // Nothing when there is no entry; an error when the store cannot be reached.
    virtual Result<std::optional<std::string>> readApiKey() = 0;
    // Replaces the entry.
    virtual Result<void> writeApiKey(const std::string& key) = 0;
    // Removing a missing entry succeeds.
    virtual Result<void> removeApiKey() = 0;
};

// For tests and for running without any protected store: the key lives in memory only.
class InMemoryCredentialStore final : public CredentialStore
{
  public:
    Result<std::optional<std::string>> readApiKey() override
    {
        if (!m_reachable) {
            return fail(Error::unavailable("credential store unreachable"));
        }
        return m_key;
    }
    Result<void> writeApiKey(const std::string& key) override
    {
        if (!m_reachable) {
            return fail(Error::unavailable("credential store unreachable"));
        }
        m_key = key;
        ++m_writes;
        return {};
    }
    Result<void> removeApiKey() override
    {
        if (!m_reachable) {
            return fail(Error::unavailable("credential store unreachable"));
        }
        m_key.reset();
        return {};
    }

    void setReachable(bool reachable)
    {
        m_reachable = reachable;
    }
    int writeCount() const
    {
        return m_writes;
    }

  private:
    std::optional<std::string> m_key;
    bool m_reachable = true;
    int m_writes = 0;
};

} // namespace tavrix
