#include "run_pg_program.h"

#include <utility>

#include "date_stamps.h"
#include "report.h"
#include "run_end.h"
#include "usage_log.h"

namespace traffic {
namespace {

void WriteTitle(TextOutput& out, const DateStamp& dateStamp) {
  out.Put("Result from BYTELOG.LOG file, ");
  out.Put(dateStamp.View());
  out.PutLine(".");
  out.PutLine("----------------------------------");
}

void WriteClosingLine(TextOutput& out, std::string_view displayName) {
  out.Put("End of ");
  out.Put(displayName);
  out.Put(", version ");
  out.Put(kPgVersion);
  out.PutLine(" by OSPREY.");
}

// Lines 1 to 6 of the help screen: how to ask for a report.
void WriteHelpIntroduction(TextOutput& out, std::string_view displayName) {
  out.EndLine();
  out.Put(displayName);
  out.Put(", version ");
  out.Put(kPgVersion);
  out.PutLine(". Thank's for using OSPREY utility.");
  out.EndLine();
  out.Put("Use: ");
  out.Put(displayName);
  out.PutLine(" <date>");
  out.Put(" ex: ");
  out.Put(displayName);
  out.PutLine(" 9605");
  out.EndLine();
}

// Lines 7 and 8 of the help screen: the dates the traffic log covers.
void WriteHelpLogDates(TextOutput& out, const LogRange& range) {
  out.Put("Logg date from ");
  out.PutNumber(range.firstDate);
  out.Put(" to ");
  out.PutNumber(range.lastDate);
  out.PutLine(".");
  out.EndLine();
}

void ReportRun(const ProgramContext& context, std::string_view displayName) {
  PgParameters parameters;
  for (std::size_t i = 0; i < kPgParameterCount; ++i) parameters[i].Assign(context.parameters[i]);
  ShortText period(parameters[4].View());
  DateAndTimeStamps stamps = MakeDateTimeStamp(context.clock);
  // The log of each reading is opened first, so that a log that cannot be
  // opened still leaves its message alone on the screen. Then each part of
  // the report is written as soon as it is known, before the reading that
  // the rest waits for: on a slow machine the user sees the title and the
  // log's dates at once. Standard output writes each line as it ends: the
  // report stands on the user's screen before the usage log is touched, so a
  // failing usage log leaves it in place, and a failing screen leaves no
  // usage line.
  OpenFile rangeLog = OpenTrafficLog(context.board, kPgLogSettings);
  OpenFile periodLog = OpenTrafficLog(context.board, kPgLogSettings);
  WriteTitle(context.out, stamps.dateStamp);
  const LogRange range = ScanLogRange(std::move(rangeLog));
  WriteReportHead(context.out, ReportVariant::kConsole, range, period.View());
  const PeriodStatistics statistics = GatherPeriodStatistics(std::move(periodLog), period.View());
  WriteReportFigures(context.out, ReportVariant::kConsole, statistics);
  AppendUsageLine(context.board, parameters, displayName, stamps.dateStamp, stamps.dateTimeStamp);
  WriteClosingLine(context.out, displayName);
}

void HelpRun(const ProgramContext& context, std::string_view displayName) {
  const PgParameters noParameters;
  DateAndTimeStamps stamps = MakeDateTimeStamp(context.clock);
  WriteHelpIntroduction(context.out, displayName);
  LogRange range = ScanLogRange(context.board, kPgLogSettings);
  WriteHelpLogDates(context.out, range);
  AppendUsageLine(context.board, noParameters, displayName, stamps.dateStamp, stamps.dateTimeStamp);
}

}  // namespace

LineText DisplayName(std::string_view ownPath) {
  std::string_view fileName = FileNameOf(ownPath);
  std::size_t dot = fileName.find('.');
  return LineText(dot == std::string_view::npos ? std::string_view() : Slice(fileName, 0, dot));
}

int RunPgProgram(const ProgramContext& context) {
  return RunGuarded(context.out, [&] {
    LineText displayName = DisplayName(context.ownPath);
    if (context.parameters.size() == kPgParameterCount) {
      ReportRun(context, displayName.View());
    } else {
      HelpRun(context, displayName.View());
    }
  });
}

}  // namespace traffic
