#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "core/Result.h"

namespace tavrix {

// The protected entries: the language-model API key, and other secrets each under a name of its
// own (the sync server's password: kSyncPasswordSecret). Implementations never log, print or put
// a secret into an error message.
class CredentialStore
{
  public:
    // The CalDAV server's password or app password; never the API key's entry.
    static constexpr std::string_view kSyncPasswordSecret = "caldav-password";

    virtual ~CredentialStore() = default;

    // Nothing when there is no entry; an error when the store cannot be reached.
    virtual Result<std::optional<std::string>> readApiKey() = 0;
    // Replaces the entry.
    virtual Result<void> writeApiKey(const std::string& key) = 0;
    // Removing a missing entry succeeds.
    virtual Result<void> removeApiKey() = 0;

    // The secret kept under `name` (lower-case letters, digits and '-'), like the key: nothing
    // when there is none, an error when the store cannot be reached. A store that keeps only the
    // key answers unavailable.
    virtual Result<std::optional<std::string>> readSecret(std::string_view name)
    {
        (void)name;
        return fail(Error::unavailable("no secrets but the key"));
    }
    virtual Result<void> writeSecret(std::string_view name, const std::string& secret)
    {
        (void)name;
        (void)secret;
        return fail(Error::unavailable("no secrets but the key"));
    }
    virtual Result<void> removeSecret(std::string_view name)
    {
        (void)name;
        return fail(Error::unavailable("no secrets but the key"));
    }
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

    Result<std::optional<std::string>> readSecret(std::string_view name) override
    {
        if (!m_reachable) {
            return fail(Error::unavailable("credential store unreachable"));
        }
        const auto it = m_secrets.find(std::string(name));
        return it == m_secrets.end() ? std::optional<std::string>() : std::optional<std::string>(it->second);
    }
    Result<void> writeSecret(std::string_view name, const std::string& secret) override
    {
        if (!m_reachable) {
            return fail(Error::unavailable("credential store unreachable"));
        }
        m_secrets[std::string(name)] = secret;
        return {};
    }
    Result<void> removeSecret(std::string_view name) override
    {
        if (!m_reachable) {
            return fail(Error::unavailable("credential store unreachable"));
        }
        m_secrets.erase(std::string(name));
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
    std::map<std::string, std::string> m_secrets;
    bool m_reachable = true;
    int m_writes = 0;
};

} // namespace tavrix
