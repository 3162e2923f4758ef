/*
 * Runs the tool on the process's standard streams, once cleanup on signals is set up.
 */
#include <unistd.h>

#include <iostream>

#include "Cli.h"
#include "FileIo.h"

int main(int argc, char** argv)
{
    PvrTool::RemoveTemporaryFilesOnSignals();
    PvrTool::Console console{std::cout, std::cerr, isatty(STDERR_FILENO) == 1};
    return PvrTool::RunTool(argc, argv, console);
}
