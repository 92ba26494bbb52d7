/*
 * Stands between a command and the system's credential store and lets through only what the
 * command was built for. The flags given at construction are tested first, and only then does a
 * call reach system(), which finds the real store on first use and keeps it in m_system. Reading a
 * secret needs no flag, and removing the API key is refused outright. The holdsLock flag is the
 * caller's word: no lock is taken or checked by the class itself.
 */
#include "cli/CommandCredentials.h"

#include "core/modules/ModuleLoader.h"
#include "core/store/ReminderStore.h"
#include "platform/KeyringModuleTable.h"

namespace tavrix::cli {

CommandCredentials::CommandCredentials(std::filesystem::path dataDirectory, bool readsKey, bool holdsLock)
    : m_dataDirectory(std::move(dataDirectory))
    , m_readsKey(readsKey)
    , m_holdsLock(holdsLock)
{}

CommandCredentials::~CommandCredentials() = default;

CredentialStore& CommandCredentials::system()
{
    if (!m_system) {
        // The keyring's libraries are opened only here.
        if (const auto keyring = modules::loadTable<KeyringModuleTable>(kKeyringModuleName, kKeyringModuleEntry)) {
            m_system = (*keyring)->forDataDirectory(m_dataDirectory.string());
        }
        // Reached when the module did not load and also when it loaded but gave no store. Either
        // way m_system ends up set, so the dereference below holds and later calls skip the
        // lookup.
        if (!m_system) {
            // Built without the platform backends: no protected store to move a key into.
            auto none = std::make_unique<InMemoryCredentialStore>();
            none->setReachable(false);
            m_system = std::move(none);
        }
    }
    return *m_system;
}

Result<std::optional<std::string>> CommandCredentials::readApiKey()
{
    if (!m_readsKey) {
        return fail(Error::unavailable("not needed"));
    }
    return system().readApiKey();
}

Result<void> CommandCredentials::writeApiKey(const std::string& key)
{
    if (!m_holdsLock) {
        return fail(Error::unavailable("the writer lock is not held"));
    }
    return system().writeApiKey(key);
}

Result<void> CommandCredentials::removeApiKey()
{
    return fail(Error::unavailable("read-only"));
}

Result<std::optional<std::string>> CommandCredentials::readSecret(std::string_view name)
{
    return system().readSecret(name);
}

Result<void> CommandCredentials::writeSecret(std::string_view name, const std::string& secret)
{
    if (!m_holdsLock) {
        return fail(Error::unavailable("the writer lock is not held"));
    }
    return system().writeSecret(name, secret);
}

Result<void> CommandCredentials::removeSecret(std::string_view name)
{
    if (!m_holdsLock) {
        return fail(Error::unavailable("the writer lock is not held"));
    }
    return system().removeSecret(name);
}

std::optional<DataDirectoryLock> lockForKeyTakeOver(const std::filesystem::path& dataDirectory)
{
    // Looked at before locking, so a command that finds no key in settings.json does not compete
    // for the writer lock.
    if (!ReminderStore::settingsHoldApiKey(dataDirectory)) {
        return std::nullopt;
    }
    auto taken = DataDirectoryLock::acquire(dataDirectory, DataDirectoryLock::Holder::cli);
    if (!taken) {
        return std::nullopt;
    }
    return std::move(*taken);
}

} // namespace tavrix::cli
