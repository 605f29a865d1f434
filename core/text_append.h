// Appending to the board's text files (traffic log, usage log, reply file)
// so that no record is ever torn, interleaved or lost half-way.
#pragma once

#include <string_view>

#include "board_files.h"

namespace traffic {

// Appends `record` (whole lines, each ended by CR LF) to the named file:
//  - a file that exists is only added to; one that exists but cannot be
//    opened for reading is a failure and stays as it is; on POSIX the opens
//    never wait, and a FIFO or socket in the file's place cannot be opened
//    (a device such as /dev/null is written);
//  - a file that does not exist is created holding `header` (which may be
//    empty); the header appears atomically, so two runs that create the file at
//    once leave one header;
//  - a Ctrl-Z among the last 128 bytes cuts the file just before the first of
//    them, so that the record takes its place;
//  - the record goes to the end of the file in one write; a write that fails
//    or falls short cuts the file back to where it was.
// Every failure ends the run with the run-time error report naming `where`.
void AppendText(BoardDirectory board, std::string_view name, std::string_view header, std::string_view record,
                std::string_view where);

}  // namespace traffic
