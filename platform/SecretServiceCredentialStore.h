#pragma once

#include "core/credentials/CredentialStore.h"

namespace tavrix {

// The API key as one Secret Service item (GNOME Keyring, KWallet, KeePassXC): schema
// "app.tavrix.Tavrix", attribute account = "llm-api-key", in the default collection; every other
// secret likewise with its name as the account ("caldav-password").
class SecretServiceCredentialStore final : public CredentialStore
{
  public:
    static constexpr const char* kSchemaName = "app.tavrix.Tavrix";
    static constexpr const char* kAccount = "llm-api-key";

    Result<std::optional<std::string>> readApiKey() override;
    Result<void> writeApiKey(const std::string& key) override;
    Result<void> removeApiKey() override;
    Result<std::optional<std::string>> readSecret(std::string_view name) override;
    Result<void> writeSecret(std::string_view name, const std::string& secret) override;
    Result<void> removeSecret(std::string_view name) override;

  private:
    static Result<std::optional<std::string>> readAccount(const std::string& account);
    static Result<void> writeAccount(const std::string& account, const std::string& secret, const char* label);
    static Result<void> removeAccount(const std::string& account);
};

} // namespace tavrix
