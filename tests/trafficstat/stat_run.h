// trafficstat run in-process for tests: the arguments, a fixed day, a
// terminal of fixed width, standard output and error kept in strings.
#pragma once

#include <string>
#include <vector>

#include "board_fixture.h"
#include "run_trafficstat.h"
#include "string_output.h"

namespace traffic::stat::testing {

struct StatRun {
  int exitCode = -1;
  std::string out;
  std::string err;
};

inline StatRun RunStat(const std::vector<std::string>& arguments, CalendarDate today = {2026, 12, 23},
                       Terminal terminal = {}, BoardLogLookup boardLog = nullptr) {
  std::vector<std::string_view> views(arguments.begin(), arguments.end());
  traffic::testing::FixedClock clock(today);
  StringOutput out;
  StringOutput errors;
  if (boardLog == nullptr) boardLog = [](std::string_view) { return BoardLogDirectory{}; };
  const StatContext context{views, clock, out, errors, terminal, boardLog};
  StatRun run;
  run.exitCode = RunTrafficstat(context);
  run.out = out.Text();
  run.err = errors.Text();
  return run;
}

}  // namespace traffic::stat::testing
