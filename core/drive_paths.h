// Names as DOS and Windows spell them: a backslash or "/" between
// directories, and a drive ("C:") before them. A name from the root ("\x")
// or with a drive ("C:x", "C:\x") does not start in the board's directory.
// The board files of both systems make their paths so
// (platform/dos/board_files.cpp, platform/windows/board_files.cpp), and both
// take FileNameOf (board_files.h) from here.
#pragma once

#include <string_view>

#include "board_files.h"

namespace traffic {

// The part of the path that goes before a name of the board: the board's
// directory with a backslash behind it; nothing for a name that does not
// start in the board, or when the board is the current directory.
SystemPath BoardPathBefore(BoardDirectory board, std::string_view name);

}  // namespace traffic
