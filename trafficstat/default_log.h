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

// The log to read without one named: the installed board's, or the one in
// the current directory.
struct DefaultLog {
  std::string path;
  // When `path` is the current directory's log: why the board's own log is
  // not read (its configuration cannot be read, or its log cannot be
  // reached), said instead when the current directory holds no log either.
  std::string boardProblem;
};

// The log of the installed board, BYTELOG.log in its statistics directory
// found without regard to letter case, when that directory is known and
// holds it as a regular file; otherwise BYTELOG.LOG in the current
// directory, found the same way.
DefaultLog FindDefaultLog(const BoardLogDirectory& board);

// The name that asks for standard input.
inline constexpr std::string_view kStandardInput = "-";

// Opens the log for reading, only as a regular file: a pipe would block
// for ever and a device never end. A log found by FindDefaultLog lies in a
// directory the board shares and is opened through no symbolic link; a log
// the sysop names may be a link, and "-" names standard input, whatever it
// is. A log that cannot be opened ends the run with exit code 1, its message
// naming the path and the cause, or `boardProblem` when the log does not
// exist and that is set.
OpenFile OpenTrafficLog(const std::string& path, bool named, std::string_view boardProblem = {});

}  // namespace traffic::stat
