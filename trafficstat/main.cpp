// trafficstat's main: hands the command line, the system clock, standard
// output and error, the terminal and the board's configuration to the run.
#include <string_view>
#include <vector>

#include "board_log.h"
#include "run_trafficstat.h"
#include "terminal.h"

int main(int argc, char** argv) {
  using namespace traffic;
  const std::vector<std::string_view> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
  SystemClock clock;
  FileOutput out(1, "StandardOutput");
  FileOutput errors(2, "StandardError");
  const stat::StatContext context{
      arguments, clock, out, errors, stat::StandardOutputTerminal(), stat::BoardStatisticsDirectory};
  return stat::RunTrafficstat(context);
}
