// The message logger: run by the board for every message it receives, it
// measures the message, looks up its area, classifies its 7PLUS content and
// appends one traffic record to the traffic log.
#pragma once

#include <string_view>

#include "fixed_text.h"
#include "program_context.h"

namespace traffic {

// The whole run; returns the exit code.
int RunLogger(const ProgramContext& context);

// The traffic log's name: the program's file name up to and including its
// first ".", followed by "log" ("log" alone when the name has no ".").
LineText LogFileName(std::string_view ownPath);

// The area of the message's record in the message directory
// system/DirMes.SYS: six characters, filled with spaces.
ShortText LookupArea(BoardDirectory board, std::string_view recordNumberText, TextOutput& out);

// The length of the message file in bytes; a file that cannot be opened ends
// the run with exit code 102.
std::int32_t MessageSize(BoardDirectory board, std::string_view messageFile);

// The kind letter from the message's 7PLUS marker lines; a file that cannot
// be opened ends the run with exit code 102.
char ClassifyMessage(BoardDirectory board, std::string_view messageFile);

}  // namespace traffic
