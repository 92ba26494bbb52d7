/*
 * Lets the user pick a screen region by running an installed desktop program as a child process.
 * firstInstalledProgram walks the candidates in order, resolves each with findProgram and wraps
 * the first usable one in a ProgramProvider. Its capture fills the placeholders of the argument
 * list and calls run, first for the region picker when the program has one, then for the program
 * itself. Each call blocks until the child has ended.
 */
#include "core/capture/CaptureProgram.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <spawn.h>
#include <string_view>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "core/text/Text.h"

namespace tavrix {

namespace fs = std::filesystem;

namespace {

// Runs argv[0] with exactly these arguments; its standard output goes to `output` when given
// (at most 4 KiB kept). The exit status, or nothing when it could not be started or was killed.
std::optional<int> run(const std::vector<std::string>& argv, std::string* output = nullptr)
{
    // posix_spawn wants a null-terminated array of char*. The pointers borrow from `argv`, which
    // must stay unchanged until the spawn returns.
    std::vector<char*> args;
    args.reserve(argv.size() + 1);
    for (const auto& a : argv) {
        args.push_back(const_cast<char*>(a.c_str()));
    }
    args.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    int pipeFds[2] = {-1, -1};
    if (output) {
        // O_CLOEXEC keeps the pipe's own descriptors out of the program; the copy that the dup2
        // action puts on standard output lacks the flag and stays open there.
        if (::pipe2(pipeFds, O_CLOEXEC) != 0) {
            posix_spawn_file_actions_destroy(&actions);
            return std::nullopt;
        }
        posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
    }
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    pid_t pid = 0;
    const int spawned = ::posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent has to drop its write end before reading, or the loop below would never see end
    // of file.
    if (output) {
        ::close(pipeFds[1]);
    }
    if (spawned != 0) {
        if (output) {
            ::close(pipeFds[0]);
        }
        return std::nullopt;
    }
    if (output) {
        char buffer[4096];
        for (;;) {
            const ssize_t n = ::read(pipeFds[0], buffer, sizeof buffer);
            if (n > 0) {
                // Past 4096 bytes the loop still reads but discards, so a child that prints a lot
                // does not block on a full pipe. With 4000 bytes held and 200 read, min(200, 96)
                // appends 96.
                if (output->size() < 4096) {
                    output->append(
                        buffer,
                        static_cast<std::size_t>(std::min<ssize_t>(n, 4096 - static_cast<ssize_t>(output->size()))));
                }
                continue;
            }
            if (n < 0 && errno == EINTR) {
                continue;
            }
            break;
        }
        ::close(pipeFds[0]);
    }
    int status = 0;
    // Reaps the child so that no zombie is left; an interrupted wait is simply started again.
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) {
            return std::nullopt;
        }
    }
    if (!WIFEXITED(status)) {
        return std::nullopt;
    }
    return WEXITSTATUS(status);
}

// firstInstalledProgram sets `picker` whenever the program names a regionPicker; capture treats a
// missing one as a cancel.
class ProgramProvider final : public CaptureProvider
{
  public:
    ProgramProvider(CaptureProgram program, fs::path executable, std::optional<fs::path> picker)
        : m_program(std::move(program))
        , m_executable(std::move(executable))
        , m_picker(std::move(picker))
    {}

    std::string name() const override
    {
        return m_program.program;
    }

    CaptureOutcome capture(const fs::path& output) override
    {
        std::string region;
        if (m_program.regionPicker) {
            // An empty optional also compares unequal to 0, so a picker that could not start ends
            // like one that exited with an error.
            if (!m_picker || run({m_picker->string()}, &region) != 0) {
                return CaptureOutcome::cancelled; // the user cancelled the selection
            }
            // A line break after the printed region would otherwise become part of the argument.
            region = text::trim(region);
            if (region.empty()) {
                return CaptureOutcome::cancelled;
            }
        }
        std::vector<std::string> argv{m_executable.string()};
        for (const auto& a : m_program.arguments) {
            if (a == "{file}") {
                argv.push_back(output.string());
            } else if (a == "{region}") {
                argv.push_back(region);
            } else {
                argv.push_back(a);
            }
        }
        // The programs exit alike on a cancel and on a failure: both are a cancel to the user.
        return run(argv) == 0 ? CaptureOutcome::taken : CaptureOutcome::cancelled;
    }

  private:
    CaptureProgram m_program;
    fs::path m_executable;
    std::optional<fs::path> m_picker;
};

} // namespace

bool ScreenCaptureService::isWaylandSession()
{
    // A non-empty XDG_SESSION_TYPE decides alone: "x11" gives false even when WAYLAND_DISPLAY is
    // set.
    const char* type = std::getenv("XDG_SESSION_TYPE");
    if (type && *type) {
        return std::string_view(type) == "wayland";
    }
    const char* display = std::getenv("WAYLAND_DISPLAY");
    return display && *display;
}

const std::vector<CaptureProgram>& ScreenCaptureService::knownCapturePrograms()
{
    // The order is the preference, as the first usable entry wins. A placeholder must be a whole
    // argument, because capture compares for equality and does not search inside the text.
    static const std::vector<CaptureProgram> programs = {
        {"gnome-screenshot", {"-a", "-f", "{file}"}, std::nullopt, false},
        {"spectacle", {"-r", "-b", "-n", "-o", "{file}"}, std::nullopt, false},
        {"grim", {"-g", "{region}", "{file}"}, std::string("slurp"), false},
        {"maim", {"-s", "{file}"}, std::nullopt, true},
        {"scrot", {"-s", "{file}"}, std::nullopt, true},
        {"import", {"{file}"}, std::nullopt, true},
    };
    return programs;
}

std::optional<fs::path> ScreenCaptureService::findProgram(const std::string& program, const std::string& searchPath)
{
    std::string path = searchPath;
    if (path.empty()) {
        const char* env = std::getenv("PATH");
        path = env ? env : "/usr/local/bin:/usr/bin:/bin";
    }
    std::size_t start = 0;
    // For "/usr/bin:/bin" (13 characters) `start` goes 0, 9, 14 and the loop ends. At start ==
    // size, after a trailing colon, substr still gives a valid empty entry, which is skipped.
    while (start <= path.size()) {
        const std::size_t end = std::min(path.find(':', start), path.size());
        const std::string dir = path.substr(start, end - start);
        if (!dir.empty() && dir.front() == '/') { // relative PATH entries are never trusted
            const fs::path candidate = fs::path(dir) / program;
            struct stat st
            {};
            // Directories usually have the execute bit too, so X_OK alone would accept one; stat
            // follows symbolic links, so a link to a program counts.
            if (::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(candidate.c_str(), X_OK) == 0) {
                return candidate;
            }
        }
        start = end + 1;
    }
    return std::nullopt;
}

std::unique_ptr<CaptureProvider> ScreenCaptureService::firstInstalledProgram(
    const std::vector<CaptureProgram>& programs, const std::string& searchPath, bool waylandSession)
{
    for (const auto& p : programs) {
        if (waylandSession && p.x11Only) {
            continue; // it sees only the X clients of the session, or nothing
        }
        auto executable = findProgram(p.program, searchPath);
        if (!executable) {
            continue;
        }
        std::optional<fs::path> picker;
        // A program without its picker is passed over, not fatal: with grim but no slurp the
        // search goes on to the next entry.
        if (p.regionPicker) {
            picker = findProgram(*p.regionPicker, searchPath);
            if (!picker) {
                continue;
            }
        }
        return std::make_unique<ProgramProvider>(p, std::move(*executable), std::move(picker));
    }
    return nullptr;
}

} // namespace tavrix
