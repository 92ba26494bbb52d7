#include "platform/XdgAutostart.h"

#include "core/files/AtomicFile.h"
#include "core/files/UserFolders.h"

namespace tavrix {

namespace {

// A program path as one argument of Exec: quoted when it holds anything but plain characters,
// with the characters the desktop entry format escapes inside quotes.
std::string execArgument(const std::string& path)
{
    const bool plain = path.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789/._-+") ==
                       std::string::npos;
    if (plain) {
        return path;
    }
    std::string out = "\"";
    for (const char c : path) {
        if (c == '\\') {
            // Doubled for the quoting, then each of the two doubled for the string value: four.
            out += "\\\\\\\\";
            continue;
        }
        if (c == '"' || c == '`' || c == '$') {
            out += "\\\\"; // a backslash in the file, then the escaped character
        }
        if (c == '%') {
            out += "%%";
            continue;
        }
        out += c;
    }
    return out + "\"";
}

// A value of the desktop entry format's string type.
std::string stringValue(const std::string& text)
{
    std::string out;
    for (const char c : text) {
        switch (c) {
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\t':
            out += "\\t";
            break;
        case '\r':
            out += "\\r";
            break;
        default:
            out += c;
        }
    }
    return out;
}

} // namespace

XdgAutostart::XdgAutostart(std::filesystem::path executable)
    : m_executable(std::move(executable))
{}

std::filesystem::path XdgAutostart::autostartDirectory()
{
    return files::configHome() / "autostart";
}

bool XdgAutostart::runsFromBuildTree(const std::filesystem::path& executable)
{
    std::error_code ec;
    std::filesystem::path folder = std::filesystem::weakly_canonical(executable, ec).parent_path();
    if (ec) {
        folder = executable.parent_path();
    }
    for (int up = 0; up < 3 && !folder.empty(); ++up) {
        if (std::filesystem::is_regular_file(folder / "CMakeCache.txt", ec)) {
            return true;
        }
        if (folder == folder.root_path()) {
            break;
        }
        folder = folder.parent_path();
    }
    return false;
}

bool XdgAutostart::isEnabled() const
{
    const auto text = files::readWholeFile(entryPath(), std::size_t{64} * 1024);
    if (!text) {
        return false;
    }
    return text->find("\nHidden=true") == std::string::npos;
}

std::string XdgAutostart::entry() const
{
    return "[Desktop Entry]\n"
           "Type=Application\n"
           "Name=塔维备忘\n"
           "Name[en]=Tavrix\n"
           "Comment=在后台按时提醒\n"
           "Comment[en]=Reminds you on time in the background\n"
           "Icon=app.tavrix.Tavrix\n"
           "TryExec=" +
           stringValue(m_executable.string()) +
           "\n"
           "Exec=" +
           execArgument(m_executable.string()) +
           " --background\n"
           "Terminal=false\n"
           "NoDisplay=true\n"
           "X-GNOME-Autostart-enabled=true\n";
}

// Not const, though it changes no member: it changes the entry on disk.
Result<void> XdgAutostart::setEnabled(bool enabled) // NOLINT(readability-make-member-function-const)
{
    const auto path = entryPath();
    if (!enabled) {
        std::error_code ec;
        if (!std::filesystem::remove(path, ec) && ec) {
            return tl::make_unexpected(Error::io("cannot remove " + path.string() + ": " + ec.message()));
        }
        return {};
    }
    std::error_code ec;
    std::filesystem::create_directories(path.parent_path(), ec);
    if (ec) {
        return tl::make_unexpected(Error::io("cannot create " + path.parent_path().string() + ": " + ec.message()));
    }
    return files::writeFileAtomically(path, entry(), files::WriteOptions{0644, false});
}

} // namespace tavrix
