#pragma once

#include <string>

#include "core/Result.h"

// Heavy subsystems (text recognition with OpenCV and Tesseract, the HTTP client on libcurl, the
// desktop keyring) live in modules that are opened when first used, so that a command or window
// that needs none of them never pays for loading them.
namespace tavrix::modules {

// What a missing or broken module is called for the user: 「未找到 tavrix-ocr 模块（…）」.
std::string missingModuleMessage(const std::string& name, const std::string& why);

// Opens "lib<name>.so" once per process and returns the value of its C entry function
// `entry` (a pointer to the module's table of functions). Looked for, in order: the folder of
// $TAVRIX_MODULE_DIR when set (and only there), ../<libdir>/tavrix next to the running program,
// the build tree, and the installed library folder (<prefix>/<libdir>/tavrix; on Debian libdir is
// lib/<multiarch>). Thread-safe.
Result<const void*> load(const std::string& name, const char* entry);

// The module's table of functions, of a type with a `kVersion` constant and a `version` field
// first: a table of another version counts as missing.
template <class Table> Result<const Table*> loadTable(const std::string& name, const char* entry)
{
    const auto loaded = load(name, entry);
    if (!loaded) {
        return fail(loaded.error());
    }
    const auto* table = static_cast<const Table*>(*loaded);
    if (table->version != Table::kVersion) {
        return fail(Error::unavailable(missingModuleMessage(name, "版本不符")));
    }
    return table;
}

} // namespace tavrix::modules
