#include "program_main.h"

#include <string_view>

#include "platform/buffer_sizes.h"
#include "program_host.h"

namespace traffic {

int RunProgramMain(int argc, char** argv, ProgramRun run) {
  // The parameters as views of the command line. A program tells only five
  // from any other number of them, so past the table's room the rest can go.
  std::string_view parameterTable[kParameterTableSize];
  std::size_t count = 0;
  for (int i = 1; i < argc && count < kParameterTableSize; ++i) parameterTable[count++] = argv[i];
  // A copy or link of the program under another name (TRAFLOG.EXE) takes
  // that name.
  ExecutablePathText ownPathStorage;
  std::string_view ownPath = OwnExecutablePath(argc, argv, ownPathStorage);
  SystemClock clock;
  FileOutput out(kStandardOutput, "StandardOutput");
  ProgramContext context{{parameterTable, count}, ownPath, clock, {}, out};
  return run(context);
}

}  // namespace traffic
