// The whole of each program's main: hands the command line, the program's own
// path, the system clock, the current directory and standard output to the
// program's run, and returns its exit code.
#pragma once

#include "program_context.h"

namespace traffic {

using ProgramRun = int (*)(const ProgramContext& context);

int RunProgramMain(int argc, char** argv, ProgramRun run);

}  // namespace traffic
