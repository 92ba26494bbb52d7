#pragma once

#include <filesystem>

#include "core/credentials/CredentialStore.h"

namespace tavrix {

// The API key in a file readable by its owner only (mode 0600, created so, never wider), every
// other secret in one of its own beside it ("<file>-<name>"). Used only when no Secret Service
// answers on the session bus.
class FileCredentialStore final : public CredentialStore
{
  public:
    explicit FileCredentialStore(std::filesystem::path path);

    Result<std::optional<std::string>> readApiKey() override;
    Result<void> writeApiKey(const std::string& key) override;
    Result<void> removeApiKey() override;
    Result<std::optional<std::string>> readSecret(std::string_view name) override;
    Result<void> writeSecret(std::string_view name, const std::string& secret) override;
    Result<void> removeSecret(std::string_view name) override;

    const std::filesystem::path& path() const
    {
        return m_path;
    }

  private:
    // "<file>-<name>"; nothing for a name of other characters than [a-z0-9-].
    std::optional<std::filesystem::path> secretPath(std::string_view name) const;
    std::filesystem::path m_path;
};

} // namespace tavrix
