/*
 * Answers one request in a fixed order. ReadRequest ends the run itself when no report can be
 * made, so the log is then never scanned, and both scans of the log finish before WriteReportReply
 * is called.
 */
#include "run_server.h"

#include "date_stamps.h"
#include "log_reader.h"
#include "reply_messages.h"
#include "run_end.h"
#include "server_log.h"
#include "server_request.h"

namespace traffic {

int RunServer(const ProgramContext& context) {
  return RunGuarded(context.out, [&] {
    // A request without a usable period is answered inside ReadRequest.
    Request request = ReadRequest(context.board);
    DateStamp today = MakeDateStamp(context.clock);
    LogRange range = ScanLogRange(context.board, kServerLog);
    PeriodStatistics statistics = GatherPeriodStatistics(context.board, kServerLog, request.period.View());
    WriteReportReply(context.board, request, today, range, statistics);
  });
}

}  // namespace traffic
