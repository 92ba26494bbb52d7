#pragma once

#include <string>

namespace tavrix::commands {

// The exit codes: 0 done, 1 the command failed, 2 the command line was wrong.
inline constexpr int kFailed = 1;
inline constexpr int kUsage = 2;

// What the tool says on standard error when the command line is wrong.
inline std::string usageMessage(const std::string& problem)
{
    return "tavrix-cli: " + problem + "\n运行 tavrix-cli --help 查看用法。\n";
}

} // namespace tavrix::commands
