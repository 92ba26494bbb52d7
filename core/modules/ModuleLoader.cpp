/*
 * Finds a module's shared library by name, opens it with dlopen and calls its entry function for
 * the pointer handed to callers. A name is looked up in a map first; on a miss the candidate
 * folders are tried in order, and the outcome, good or bad, is stored under that name. The map and
 * the lock that guards it live as long as the process, so a failed module stays failed until a
 * restart.
 */
#include "core/modules/ModuleLoader.h"

#include <cstdlib>
#include <dlfcn.h>
#include <filesystem>
#include <map>
#include <mutex>
#include <unistd.h>
#include <vector>

namespace tavrix::modules {

namespace {

std::vector<std::filesystem::path> searchFolders()
{
    // A set, non-empty variable replaces the whole list, so nothing falls back to the other
    // folders.
    if (const char* forced = std::getenv("TAVRIX_MODULE_DIR"); forced && *forced) {
        return {forced};
    }
    // Next to the running program first (an installed copy finds its own modules), then the
    // build tree (a program run from it), then the configured prefix.
    std::vector<std::filesystem::path> folders;
    std::error_code ec;
    const auto program = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (!ec) {
        // Two parents up drops the program's name and its folder: /opt/x/bin/app gives /opt/x, to
        // which the relative folder is added.
        folders.push_back(program.parent_path().parent_path() / TAVRIX_MODULE_RELATIVE_DIR);
    }
    folders.emplace_back(TAVRIX_BUILD_MODULE_DIR);
    folders.emplace_back(TAVRIX_INSTALLED_MODULE_DIR);
    return folders;
}

} // namespace

std::string missingModuleMessage(const std::string& name, const std::string& why)
{
    return "未找到 " + name + " 模块（" + why + "），请重新安装塔维备忘。";
}

Result<const void*> load(const std::string& name, const char* entry)
{
    static std::mutex mutex;
    static std::map<std::string, Result<const void*>> loaded;
    // Held across the whole search and dlopen, so two first callers cannot open one module twice.
    const std::lock_guard lock(mutex);
    if (const auto it = loaded.find(name); it != loaded.end()) {
        return it->second;
    }
    const std::string file = "lib" + name + ".so";
    std::string why = file + " 不在 " + (std::getenv("TAVRIX_MODULE_DIR") ? "TAVRIX_MODULE_DIR" : "安装目录") + " 中";
    Result<const void*> result = fail(Error::unavailable(missingModuleMessage(name, why)));
    for (const auto& folder : searchFolders()) {
        const auto path = folder / file;
        if (::access(path.c_str(), R_OK) != 0) {
            continue;
        }
        // Kept open for the life of the process: its functions are handed out.
        void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        // The first readable file decides: if it does not load or lacks the entry, later folders
        // are not tried. RTLD_NOW makes unresolved symbols fail here, not at a later call.
        if (!handle) {
            const char* error = ::dlerror();
            result = fail(Error::unavailable(missingModuleMessage(name, error ? error : "无法加载")));
            break;
        }
        using Entry = const void* (*)();
        auto* function = reinterpret_cast<Entry>(::dlsym(handle, entry));
        if (!function) {
            result = fail(Error::unavailable(missingModuleMessage(name, "版本不符")));
            break;
        }
        result = function();
        break;
    }
    loaded.emplace(name, result);
    return result;
}

} // namespace tavrix::modules
