#pragma once

// The command line of tavrix-cli (CLI11): every command with its arguments and options, the
// Chinese help and the words for a wrong command line. Parses `argv` and runs the command picked;
// returns the exit status.
namespace tavrix::cli {

int runCommandLine(int argc, char** argv);

} // namespace tavrix::cli
