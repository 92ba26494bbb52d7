#pragma once

#include <memory>
#include <string>

#include "core/credentials/CredentialStore.h"

namespace tavrix {

// The desktop keyring as a module (libtavrix-keyring.so: libsecret and GLib), for programs that
// want the key without loading the keyring's libraries at start: the command-line tool.
struct KeyringModuleTable
{
    static constexpr int kVersion = 1;
    int version;
    // SystemCredentialStore::forDataDirectory.
    std::unique_ptr<CredentialStore> (*forDataDirectory)(const std::string& dataDirectory);
};

inline constexpr const char* kKeyringModuleName = "tavrix-keyring";
inline constexpr const char* kKeyringModuleEntry = "tavrix_keyring_module_v1";

} // namespace tavrix
