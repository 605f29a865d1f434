// Which traffic log trafficstat reads when none is named, and opening it.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "board_files.h"

namespace traffic::stat {

// Where the installed board keeps its traffic log, as the board daemon's
// configuration gives it; `problem` says why there is none.
struct BoardLogDirectory {
  std::optional<std::string> statistics;
  std::string problem;
};

// Reads the board daemon's configuration: the file `conf`, or when it is
// empty the one the daemon itself would read.
using BoardLogLookup = BoardLogDirectory (*)(std::string_view conf);

// The log of the installed board, BYTELOG.log in its statistics directory
// found without regard to letter case, when that directory is known and
// holds it; otherwise BYTELOG.LOG in the current directory, found the same
// way.
std::string DefaultLogPath(const std::optional<std::string>& statisticsDirectory);

// Opens the log for reading. A log found by DefaultLogPath lies in a
// directory the board shares, so it is opened only as a regular file and
// through no symbolic link; a log the sysop names may be a link. A log that
// cannot be opened ends the run with exit code 1.
OpenFile OpenTrafficLog(const std::string& path, bool named);

}  // namespace traffic::stat
