// The request that the board hands the server in SERVER.IN: the header line
// names the server and, after a "<", the sender; the subject line's first
// word is the period the sender asks for.
#pragma once

#include "board_files.h"
#include "fixed_text.h"

namespace traffic {

struct Request {
  ShortText serverName;  // base name of the reply file
  ShortText sender;      // the call sign the reply is addressed to
  ShortText period;      // date prefix such as 96, 9605 or 960502
};

// Reads SERVER.IN and returns a request whose period is usable. Does not
// return otherwise:
//  - SERVER.IN cannot be opened: exit code 2, nothing written;
//  - the request cannot be answered safely (no server name fit for a file
//    name, no "<", no sender, or a sender holding a control byte): exit
//    code 2, nothing written;
//  - the period is missing or not a number of at least 2 characters: the
//    help reply answers it and ends the run.
Request ReadRequest(BoardDirectory board);

}  // namespace traffic
