#pragma once

#include <memory>

#include "core/credentials/CredentialStore.h"

namespace tavrix {

// The desktop's Secret Service when one answers; otherwise a private file in the data directory.
// A key once kept in the file moves into the Secret Service as soon as one answers, and the file
// is removed, so the key never stays in two places.
class SystemCredentialStore final : public CredentialStore
{
  public:
    SystemCredentialStore(std::unique_ptr<CredentialStore> secretService, std::unique_ptr<CredentialStore> file);
    // The Secret Service item and "<dataDirectory>/credentials".
    static std::unique_ptr<SystemCredentialStore> forDataDirectory(const std::string& dataDirectory);

    Result<std::optional<std::string>> readApiKey() override;
    Result<void> writeApiKey(const std::string& key) override;
    Result<void> removeApiKey() override;
    // Every other secret in the same way.
    Result<std::optional<std::string>> readSecret(std::string_view name) override;
    Result<void> writeSecret(std::string_view name, const std::string& secret) override;
    Result<void> removeSecret(std::string_view name) override;

  private:
    std::unique_ptr<CredentialStore> m_secretService;
    std::unique_ptr<CredentialStore> m_file;
};

} // namespace tavrix
