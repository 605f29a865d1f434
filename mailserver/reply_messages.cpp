/*
 * Builds the server's two answers, the help text and the statistics report, as messages for the
 * board to import. Each writer fills a ReplyFile in memory line by line, and CloseReplyFile then
 * appends all of it to the file in one call. Both writers finish with EndRun, so nothing after a
 * call to them runs.
 */
#include "reply_messages.h"

#include "report.h"
#include "run_end.h"
#include "server_log.h"
#include "text_append.h"

namespace traffic {
namespace {

constexpr std::string_view kVersion = "960625";
constexpr std::string_view kEndOfMessage = "/EX";

// Must come first in a reply: the board takes the addressee from this line and the title from the
// next one.
void PutAddressLine(TextOutput& out, const Request& request) {
  out.Put("SP ");
  out.PutLine(request.sender.View());
}

}  // namespace

// Only prepares the name and an empty message; for a server named ABC the name is "ABC.MSG".
ReplyFile OpenReplyFile(BoardDirectory board, const ShortText& serverName) {
  LineText name(serverName.View());
  name.Append(".MSG");
  return ReplyFile{board, name, {}};
}

void CloseReplyFile(ReplyFile& reply, std::string_view where) {
  AppendText(reply.board, reply.name.View(), {}, reply.message.Bytes(), where);
}

void WriteHelpReply(BoardDirectory board, const Request& request) {
  // Scanned before the reply is begun, because a scan that ends the run must leave no partial
  // reply behind.
  LogRange range = ScanLogRange(board, kServerLog);

  ReplyFile reply = OpenReplyFile(board, request.serverName);
  TextOutput& out = reply.message;
  PutAddressLine(out, request);
  out.Put("Info from ");
  out.PutLine(request.serverName.View());
  out.EndLine();
  out.PutLine("Used to look at received byte/mess for a period to check local FWD transfer.");
  out.EndLine();
  out.PutLine("Use subject for command. Example: <date> for interesting period.");
  out.PutLine("For date, use 2-6 character as 96, 9605 or 960502.");
  out.PutLine("Invalid date give this info. Nothing in body is used.");
  out.EndLine();
  out.PutLine("9605   for stat abt may.");
  out.PutLine("960502 for day 2 in may.");
  out.EndLine();
  out.Put("Logged data to use from ");
  // The dates come from the log itself, so the reader sees which periods can be asked for.
  out.PutNumber(range.firstDate);
  out.Put(" to ");
  out.PutNumber(range.lastDate);
  out.PutLine(".");
  out.EndLine();
  // The help reply's closing line has a comma after the server name; the
  // report's has none.
  out.Put("Thank's for using this ");
  out.Put(request.serverName.View());
  out.Put(", server, version ");
  out.Put(kVersion);
  out.PutLine(" by OSPREY.");
  out.EndLine();
  // Ends the message for the importing board, so text put after it would not belong to this reply.
  out.PutLine(kEndOfMessage);
  CloseReplyFile(reply, "WriteHelpReply");
  // The append has to come before this call, since the message exists only in memory until then.
  EndRun(0);
}

// Takes the range and the statistics ready made and does not read the log here, unlike the help
// reply.
void WriteReportReply(BoardDirectory board, const Request& request, const DateStamp& today, const LogRange& range,
                      const PeriodStatistics& statistics) {
  ReplyFile reply = OpenReplyFile(board, request.serverName);
  TextOutput& out = reply.message;
  PutAddressLine(out, request);
  out.Put("Info/statistic report from ");
  out.Put(request.serverName.View());
  out.PutLine(".");
  out.EndLine();
  out.Put("Today is ");
  out.Put(today.View());
  out.PutLine(".");
  // The body is written into the same buffer, between the heading above and the closing lines
  // below, so it reaches the file in the same append.
  WriteReportBody(out, ReportVariant::kServer, range, statistics, request.period.View());
  out.EndLine();
  out.Put("Thank's for using this ");
  out.Put(request.serverName.View());
  out.Put(" server, version ");
  out.Put(kVersion);
  out.PutLine(" by OSPREY.");
  out.EndLine();
  out.PutLine(kEndOfMessage);
  CloseReplyFile(reply, "WriteReportReply");
  EndRun(0);
}

}  // namespace traffic
