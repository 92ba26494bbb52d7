#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "core/credentials/CredentialStore.h"
#include "core/store/DataDirectoryLock.h"

namespace tavrix::cli {

// The credential store of a command that loads the settings: the system's (the desktop keyring,
// or its private file), whose libraries are opened only when it is used. The key is read only by
// a command that needs it. It is written only to take over a key left in clear in settings.json,
// as the app takes it over: the load then rewrites settings.json without it, which, like every
// write of the data files, needs the writer lock; without the lock the key stays where it is.
// This tool never removes a key.
class CommandCredentials final : public CredentialStore
{
  public:
    CommandCredentials(std::filesystem::path dataDirectory, bool readsKey, bool holdsLock);
    ~CommandCredentials() override;

    Result<std::optional<std::string>> readApiKey() override;
    Result<void> writeApiKey(const std::string& key) override;
    Result<void> removeApiKey() override;
    // The sync password: read by the sync commands, written by `sync setup` (under the lock).
    Result<std::optional<std::string>> readSecret(std::string_view name) override;
    Result<void> writeSecret(std::string_view name, const std::string& secret) override;
    Result<void> removeSecret(std::string_view name) override;

  private:
    CredentialStore& system();

    std::filesystem::path m_dataDirectory;
    bool m_readsKey;
    bool m_holdsLock;
    std::unique_ptr<CredentialStore> m_system;
};

// The writer lock a command that only reads takes to take over a key left in clear in
// settings.json: nothing when there is no such key, or when the lock is not free at once (the
// app holds it, and took the key over when it started; or another run of this tool does, and a
// later command takes the key over).
std::optional<DataDirectoryLock> lockForKeyTakeOver(const std::filesystem::path& dataDirectory);

} // namespace tavrix::cli
