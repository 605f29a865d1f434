// What a program run is handed by its main: the command line, its own path,
// the clock, the board's directory and standard output. Tests hand in their
// own, so a whole run can be checked without starting a process.
#pragma once

#include <span>
#include <string_view>

#include "board_files.h"
#include "date_stamps.h"
#include "text_output.h"

namespace traffic {

struct ProgramContext {
  std::span<const std::string_view> parameters;  // without the program's own path
  std::string_view ownPath;                      // as the program was started
  Clock& clock;
  BoardDirectory board;
  TextOutput& out;
};

}  // namespace traffic
