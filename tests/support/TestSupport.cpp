#include "tests/support/TestSupport.h"

#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace tavrix::test {

TempDir::TempDir()
{
    std::string templ = (std::filesystem::temp_directory_path() / "tavrix-test-XXXXXX").string();
    if (!::mkdtemp(templ.data())) {
        throw std::runtime_error("mkdtemp failed");
    }
    m_path = templ;
}

TempDir::~TempDir()
{
    std::error_code ec;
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
    std::sort(names.begin(), names.end());
    return names;
}

CommandOutput finishShell(FILE* stream)
{
    std::string out;
    char buf[4096];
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
