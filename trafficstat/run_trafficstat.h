// trafficstat: the sysop's own view of the traffic log. One run reads its
// command line, picks the log, reads it once and shows the figures in the
// chosen format on standard output; errors go to standard error.
#pragma once

#include <span>
#include <string_view>

#include "date_stamps.h"
#include "default_log.h"
#include "formats.h"
#include "text_output.h"

namespace traffic::stat {

// What a run is handed by its main; tests hand in their own.
struct StatContext {
  std::span<const std::string_view> arguments;  // without the program's own name
  Clock& clock;
  TextOutput& out;     // standard output
  TextOutput& errors;  // standard error
  Terminal terminal;   // how standard output shows text
  BoardLogLookup boardLog;
};

// The whole run; returns the exit code: 0, 1 when the log cannot be read
// (or the output cannot be written), 2 for a wrong command line.
int RunTrafficstat(const StatContext& context);

}  // namespace traffic::stat
