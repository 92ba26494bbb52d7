/*
 * Joins two credential stores into one, preferring the keyring and falling back to a file store
 * under the data directory. Reads ask the keyring first and move a value found only in the file
 * into it; writes go to the file only when the keyring refuses them. The API key and the named
 * secrets follow the same paths.
 */
#include "platform/SystemCredentialStore.h"

#include <filesystem>

#include "platform/FileCredentialStore.h"
#include "platform/SecretServiceCredentialStore.h"

namespace tavrix {

SystemCredentialStore::SystemCredentialStore(std::unique_ptr<CredentialStore> secretService,
                                             std::unique_ptr<CredentialStore> file)
    : m_secretService(std::move(secretService))
    , m_file(std::move(file))
{}

std::unique_ptr<SystemCredentialStore> SystemCredentialStore::forDataDirectory(const std::string& dataDirectory)
{
    return std::make_unique<SystemCredentialStore>(
        std::make_unique<SecretServiceCredentialStore>(),
        std::make_unique<FileCredentialStore>(std::filesystem::path(dataDirectory) / "credentials"));
}

Result<std::optional<std::string>> SystemCredentialStore::readApiKey()
{
    auto fromService = m_secretService->readApiKey();
    // A failed lookup, unlike an empty one, goes straight to the file, with no attempt to move the
    // key.
    if (!fromService) {
        return m_file->readApiKey();
    }
    if (*fromService) {
        return fromService;
    }
    auto fromFile = m_file->readApiKey();
    // The file's copy is removed only after the keyring has accepted the key, so a failed write
    // loses nothing. With "k" only in the file, "k" is returned whether or not the move worked.
    if (fromFile && *fromFile && m_secretService->writeApiKey(**fromFile)) {
        (void)m_file->removeApiKey();
    }
    return fromFile;
}

Result<void> SystemCredentialStore::writeApiKey(const std::string& key)
{
    // Once the keyring holds the new key, the file's older copy is dropped; the outcome of that
    // removal does not affect the result.
    if (m_secretService->writeApiKey(key)) {
        (void)m_file->removeApiKey();
        return {};
    }
    return m_file->writeApiKey(key);
}

Result<void> SystemCredentialStore::removeApiKey()
{
    (void)m_secretService->removeApiKey();
    return m_file->removeApiKey();
}

Result<std::optional<std::string>> SystemCredentialStore::readSecret(std::string_view name)
{
    auto fromService = m_secretService->readSecret(name);
    if (!fromService) {
        return m_file->readSecret(name);
    }
    if (*fromService) {
        return fromService;
    }
    auto fromFile = m_file->readSecret(name);
    // Same order as for the API key: store first, then remove.
    if (fromFile && *fromFile && m_secretService->writeSecret(name, **fromFile)) {
        (void)m_file->removeSecret(name);
    }
    return fromFile;
}

Result<void> SystemCredentialStore::writeSecret(std::string_view name, const std::string& secret)
{
    if (m_secretService->writeSecret(name, secret)) {
        (void)m_file->removeSecret(name);
        return {};
    }
    return m_file->writeSecret(name, secret);
}

Result<void> SystemCredentialStore::removeSecret(std::string_view name)
{
    (void)m_secretService->removeSecret(name);
    return m_file->removeSecret(name);
}

} // namespace tavrix
