// The PG statistics program: run by the board's PG command for a user who
// asks for traffic statistics. With five parameters it shows the report for
// the period in the fifth; with any other number it shows the help screen.
// Either way the run is recorded in the usage log.
#pragma once

#include <string_view>

#include "fixed_text.h"
#include "log_reader.h"
#include "program_context.h"

namespace traffic {

// The traffic log this program reads, and how a run ends without it: the
// user gets the message, and the board sees a normal end.
inline constexpr LogSettings kPgLogSettings{"BYTELOG.LOG", "cant find BYTELOG.LOG, halt now.", 0};

inline constexpr std::string_view kPgVersion = "960614";

// The whole run; returns the exit code.
int RunPgProgram(const ProgramContext& context);

// The program's own file name without its directory and without everything
// from its first "." on; empty when the file name has no ".".
LineText DisplayName(std::string_view ownPath);

}  // namespace traffic
