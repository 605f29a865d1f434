#include "program_main.h"

#include <unistd.h>

#include <string_view>
#include <vector>

namespace traffic {

int RunProgramMain(int argc, char** argv, ProgramRun run) {
  std::vector<std::string_view> parameters(argv + 1, argv + argc);
  // The own path is the program's name as it was started, so a copy or link
  // under another name (TRAFLOG.EXE) takes that name.
  std::string_view ownPath = argc > 0 && argv[0] != nullptr ? argv[0] : "";
  SystemClock clock;
  FileOutput out(STDOUT_FILENO, "StandardOutput");
  ProgramContext context{parameters, ownPath, clock, {}, out};
  return run(context);
}

}  // namespace traffic
