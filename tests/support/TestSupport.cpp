/*
 * Gives tests temporary folders, plain file access, shell commands and a way to make file modes
 * count even for root. FileModesApply does the last for the calling thread by lowering its
 * effective capabilities, and fileModesApplyPrefix() finds the counterpart for programs started
 * through runShell(). Both judge success by trying to read a file of mode 0000, not by looking at
 * the user id.
 */
#include "tests/support/TestSupport.h"

#include <fcntl.h>
#include <linux/capability.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace tavrix::test {

TempDir::TempDir()
{
    // mkdtemp() writes the chosen name over the X's, so it needs a string of its own to change.
    std::string templ = (std::filesystem::temp_directory_path() / "tavrix-test-XXXXXX").string();
    if (!::mkdtemp(templ.data())) {
        throw std::runtime_error("mkdtemp failed");
    }
    m_path = templ;
}

TempDir::~TempDir()
{
    std::error_code ec;
    // A test may have taken the owner's rights from the folder, and without them its contents
    // could not be removed. The error code keeps the destructor from throwing.
    std::filesystem::permissions(m_path, std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ec);
    std::filesystem::remove_all(m_path, ec);
}

Instant at(const char* iso)
{
    auto t = parseInternetDateTime(iso);
    if (!t) {
        std::abort();
    }
    return *t;
}

std::string readFile(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

void writeFile(const std::filesystem::path& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

std::vector<std::string> listDirectory(const std::filesystem::path& dir)
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        names.push_back(entry.path().filename().string());
    }
    // Directory iteration has no set order; sorting lets tests compare the whole list.
    std::sort(names.begin(), names.end());
    return names;
}

namespace {

constexpr unsigned kOverrides = (1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH);

// Whether a file of mode 0000 can be opened here.
bool modesAreOverridden()
{
    TempDir dir;
    const auto probe = dir.path() / "probe";
    writeFile(probe, "x");
    ::chmod(probe.c_str(), 0);
    const int fd = ::open(probe.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
        ::close(fd);
    }
    return fd >= 0;
}

} // namespace

FileModesApply::FileModesApply()
{
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    // Version 3 of the call passes each capability set as two 32-bit halves, hence two elements.
    // Both overrides lie in the first.
    __user_cap_data_struct data[2]{};
    if (::syscall(SYS_capget, &header, data) == 0 && (data[0].effective & kOverrides) != 0) {
        m_effective[0] = data[0].effective;
        m_effective[1] = data[1].effective;
        // Only the effective set is lowered. The permitted set keeps the bits, which is what lets
        // the destructor raise them again.
        data[0].effective &= ~kOverrides;
        m_dropped = ::syscall(SYS_capset, &header, data) == 0;
    }
    // Probed whether or not anything was dropped, so it also holds for a user who never had the
    // overrides.
    m_active = !modesAreOverridden();
}

FileModesApply::~FileModesApply()
{
    if (!m_dropped) {
        return;
    }
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[2]{};
    // Reads the current sets again so that only the effective one is changed by the restore.
    if (::syscall(SYS_capget, &header, data) == 0) {
        data[0].effective = m_effective[0];
        data[1].effective = m_effective[1];
        ::syscall(SYS_capset, &header, data);
    }
}

std::optional<std::string> fileModesApplyPrefix()
{
    TempDir dir;
    const auto readable = dir.path() / "readable";
    const auto probe = dir.path() / "probe";
    writeFile(readable, "x");
    writeFile(probe, "x");
    ::chmod(probe.c_str(), 0);
    const auto reads = [](const std::string& prefix, const std::filesystem::path& file) {
        return runShell(prefix + "cat '" + file.string() + "' >/dev/null 2>&1").status == 0;
    };
    // Root's programs get the overrides back at exec unless they leave its bounding set.
    for (const std::string prefix : {"", "setpriv --bounding-set=-dac_override,-dac_read_search "}) {
        // The readable file guards against a false success: if setpriv is absent or fails, neither
        // file can be read, and the probe alone would look properly locked.
        if (reads(prefix, readable) && !reads(prefix, probe)) {
            return prefix;
        }
    }
    return std::nullopt;
}

CommandOutput finishShell(FILE* stream)
{
    std::string out;
    char buf[4096];
    // Reads to the end before pclose(), since closing the pipe early could cut off a command that
    // is still writing.
    for (std::size_t n = 0; (n = std::fread(buf, 1, sizeof buf, stream)) > 0;) {
        out.append(buf, n);
    }
    const int status = ::pclose(stream);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, out};
}

CommandOutput runShell(const std::string& command)
{
    return finishShell(::popen(command.c_str(), "r"));
}

} // namespace tavrix::test
