#include "program_main.h"

#include <string>
#include <string_view>
#include <vector>

#include "program_host.h"

namespace traffic {

int RunProgramMain(int argc, char** argv, ProgramRun run) {
  std::vector<std::string_view> parameters(argv + 1, argv + argc);
  // A copy or link of the program under another name (TRAFLOG.EXE) takes
  // that name.
  std::string ownPath = OwnExecutablePath(argc, argv);
  SystemClock clock;
  FileOutput out(kStandardOutput, "StandardOutput");
  ProgramContext context{parameters, ownPath, clock, {}, out};
  return run(context);
}

}  // namespace traffic
