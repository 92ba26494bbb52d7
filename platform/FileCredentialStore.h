#pragma once

#include <filesystem>

#include "core/credentials/CredentialStore.h"

namespace tavrix {

// The API key in a file readable by its owner only (mode 0600, created so, never wider).
// Used only when no Secret Service answers on the session bus.
class FileCredentialStore final : public CredentialStore
{
  public:
    explicit FileCredentialStore(std::filesystem::path path);

    Result<std::optional<std::string>> readApiKey() override;
    Result<void> writeApiKey(const std::string& key) override;
    Result<void> removeApiKey() override;

    const std::filesystem::path& path() const
    {
        return m_path;
    }

  private:
    std::filesystem::path m_path;
};

} // namespace tavrix
