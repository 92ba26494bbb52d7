// The keyring module: its one export is its table of functions.
#include "platform/KeyringModuleTable.h"
#include "platform/SystemCredentialStore.h"

namespace {

std::unique_ptr<tavrix::CredentialStore> forDataDirectory(const std::string& dataDirectory)
{
    return tavrix::SystemCredentialStore::forDataDirectory(dataDirectory);
}

const tavrix::KeyringModuleTable kTable{tavrix::KeyringModuleTable::kVersion, &forDataDirectory};

} // namespace

extern "C" __attribute__((visibility("default"))) const void* tavrix_keyring_module_v1()
{
    return &kTable;
}
