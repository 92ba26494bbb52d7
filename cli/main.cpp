// tavrix-cli: the parser, the store, the conversation scan, the extraction engine and text
// recognition from the command line, for scripts and batch checks.
#include "cli/CommandLine.h"

int main(int argc, char** argv)
{
    return tavrix::cli::runCommandLine(argc, argv);
}
