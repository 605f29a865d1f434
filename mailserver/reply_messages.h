// The two replies of the server, each one message in the form the board
// imports: "SP " and the sender, a title line, the text lines, "/EX".
#pragma once

#include "board_files.h"
#include "date_stamps.h"
#include "fixed_text.h"
#include "log_reader.h"
#include "server_request.h"
#include "text_append.h"
#include "text_output.h"

namespace traffic {

// A reply on its way to the reply file. The message is put together here
// and reaches the file in one append when it is closed, so that it is never
// torn or interleaved with another run's reply, and a failed write leaves the
// file as it was.
struct ReplyFile {
  BoardDirectory board;
  LineText name;  // the server name followed by ".MSG"
  AppendLines<kReplyMessageBytes> message;
};

ReplyFile OpenReplyFile(BoardDirectory board, const ShortText& serverName);

// Appends the message to the reply file, creating the file empty when it
// does not exist yet; a failure ends the run with the run-time error report
// naming `where`.
void CloseReplyFile(ReplyFile& reply, std::string_view where);

// Scans the traffic log, appends the help reply and ends the run with exit
// code 0. A missing traffic log ends the run before the reply file is touched.
[[noreturn]] void WriteHelpReply(BoardDirectory board, const Request& request);

// Appends the report reply, whose body is the statistics report in its server
// variant, and ends the run with exit code 0.
[[noreturn]] void WriteReportReply(BoardDirectory board, const Request& request, const DateStamp& today,
                                   const LogRange& range, const PeriodStatistics& statistics);

}  // namespace traffic
