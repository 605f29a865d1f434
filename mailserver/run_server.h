// The mail statistics server: run by the board for a message sent to it, it
// reads the request from SERVER.IN and appends one reply message, a report
// or a help reply, to the reply file that the board collects.
#pragma once

#include "program_context.h"

namespace traffic {

// The whole run; returns the exit code. The command line is ignored.
int RunServer(const ProgramContext& context);

}  // namespace traffic
