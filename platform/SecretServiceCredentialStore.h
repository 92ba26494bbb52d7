#pragma once

#include "core/credentials/CredentialStore.h"

namespace tavrix {

// The API key as one Secret Service item (GNOME Keyring, KWallet, KeePassXC): schema
// "app.tavrix.Tavrix", attribute account = "llm-api-key", in the default collection.
class SecretServiceCredentialStore final : public CredentialStore
{
  public:
    static constexpr const char* kSchemaName = "app.tavrix.Tavrix";
    static constexpr const char* kAccount = "llm-api-key";

    Result<std::optional<std::string>> readApiKey() override;
    Result<void> writeApiKey(const std::string& key) override;
    Result<void> removeApiKey() override;
};

} // namespace tavrix
