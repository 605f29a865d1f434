#include <unistd.h>

#include <string_view>
#include <vector>

#include "run_server.h"

int main(int argc, char** argv) {
  // The server takes no arguments; they are handed on only to be ignored.
  std::vector<std::string_view> parameters(argv + 1, argv + argc);
  traffic::SystemClock clock;
  traffic::FileOutput out(STDOUT_FILENO, "StandardOutput");
  traffic::ProgramContext context{parameters, argc > 0 ? argv[0] : "", clock, {}, out};
  return traffic::RunServer(context);
}
