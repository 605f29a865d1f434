/*
 * Turns one command line into an exit code and, when all goes well, into figures. RunTrafficstat
 * makes an early end arrive as an exception, calls RunSteps, flushes standard output and tells a
 * caught RunEnd on standard error. RunSteps parses, opens the chosen log and tallies it once; the
 * tally then goes to the site writer or into a view that WriteFigures shows. What the tally must
 * collect is settled in the selection before the pass.
 */
#include "run_trafficstat.h"

#include "month_comparison.h"
#include "options.h"
#include "output_file.h"
#include "run_end.h"
#include "site.h"
#include "traffic_tally.h"
#include "traffic_tally_pieces.h"
#include "traffic_view.h"

#ifndef TRAFFICSTAT_VERSION
#error "TRAFFICSTAT_VERSION names the project's version"
#endif

namespace traffic::stat {
namespace {

constexpr std::string_view kVersion = TRAFFICSTAT_VERSION;
constexpr int kUsageExit = 2;
constexpr int kFailureExit = 1;

// Printed exactly as it stands, so its columns and line breaks are what the user sees. The
// defaults it states have to be kept in step with the code that applies them.
constexpr std::string_view kHelp = R"(Usage: trafficstat [OPTION]... [LOG]
Show the message traffic of a packet-radio bulletin board from its traffic
log: totals, message types and kinds, bulletin areas and days, as text, CSV,
JSON or an HTML page, or the whole log's totals as metrics for Prometheus.

LOG is the board's traffic log, a regular file, or - for standard input. By
default: BYTELOG.log in the statistics directory of the installed board (from
the board daemon's configuration), else BYTELOG.LOG in the current directory;
both found without regard to letter case.

Which records count (one of these; by default every record of the log):
      --period=P         every line that begins with P, as TALLYMAN.EXE and
                           SIZESRV.EXE count a period: 96, 9605, 960502
                           (the first 6 characters of P)
      --from=D [--to=D]  the days from D to D (by default to today), both
                           included; D is yymmdd, or yymm or yy for its first
                           (--from) or last (--to) day
      --last=N           the N days ending today
      --today            today
      --month            this month, up to today
  Two-digit years 80-99 are 1980-1999 and 00-79 are 2000-2079.

How to show them:
      --format=FORMAT    text (the default), csv, json or html; openmetrics
                           or prometheus: the whole log's counters in
                           OpenMetrics text or in the Prometheus text format
                           (the one node_exporter's textfile collector reads)
      --table=TABLE      the table that csv writes: days (the default),
                           areas, types, kinds or total
      --top=N            only the N areas with the most bytes
      --by=day           traffic per day, the finest the log allows: it holds
                           the date of each message, not its time, so
                           --by=hour is not possible
      --output=FILE      write to a new file beside FILE and rename it over
                           FILE when it is whole (mode 0644)
      --jobs=N           tally a long log in N threads at once (by default
                           one per core this process may use); --jobs=1
                           reads it in one
      --site=DIR         write the whole log as a site into the folder DIR
                           (made when missing): index.html with every
                           year and month, and a page per month; a page
                           whose figures did not change is left as it is
      --conf=FILE        the board daemon's configuration file (by default
                           the one the daemon reads: $FBBCONF, else the
                           FBBCONF that /etc/default/fbb-traffic sets for
                           the companion service, else
                           /etc/ax25/fbb/fbb.conf)
      --help             display this help and exit
      --version          output version information and exit

Text shows the days as bars, of block characters on a UTF-8 terminal and of
"#" otherwise, as wide as the terminal (or $COLUMNS) allows.

Exit status: 0 if OK, 1 if the log (or the configuration named by --conf)
cannot be read or the output cannot be written, 2 for a wrong command line.
)";

void WriteVersion(TextOutput& out) {
  out.Put("trafficstat (traffic statistics) ");
  out.Put(kVersion);
  out.Put("\n");
}

// The log to read: the one named, or the board's.
DefaultLog ChooseLog(const StatContext& context, const Options& options) {
  // A named LOG settles the choice before the board lookup is called, so --conf plays no part in
  // it.
  if (!options.log.empty()) return DefaultLog{options.log, {}};
  const BoardLogDirectory board = context.boardLog(options.conf);
  // Only a configuration the user named is fatal here. Otherwise the lookup's result, problem
  // included, goes on to FindDefaultLog, which may still find a log elsewhere.
  if (!options.conf.empty() && !board.statistics) {
    EndRun(kFailureExit, board.problem);
  }
  return FindDefaultLog(board);
}

void WriteFigures(const StatContext& context, const Options& options, const TrafficView& view) {
  // No default case, so that a compiler with switch warnings on points here when Format gains a
  // value.
  switch (options.format) {
    case Format::kText:
      return WriteText(context.out, view, context.terminal);
    case Format::kCsv:
      return WriteCsv(context.out, view, options.table);
    case Format::kJson:
      return WriteJson(context.out, view);
    case Format::kHtml:
      return WriteHtml(context.out, view, kVersion);
    // One writer serves both metrics formats; the options it gets hold which of the two was asked
    // for.
    case Format::kOpenMetrics:
    case Format::kPrometheus:
      return WriteMetrics(context.out, view, options);
  }
}

void RunSteps(const StatContext& context) {
  // Read once and passed on, so that parsing, the month comparison and the site agree on the day
  // even when the run crosses midnight.
  const CalendarDate today = context.clock.ReadDate();
  Options options = ParseOptions(context.arguments, today);
  // Answered before any log is looked for, so that both work on a machine without one; help wins
  // when both are set.
  if (options.help) return context.out.Put(kHelp);
  if (options.version) return WriteVersion(context.out);
  const DefaultLog chosen = ChooseLog(context, options);
  const std::string& path = chosen.path;
  OpenFile log = OpenTrafficLog(path, !options.log.empty(), chosen.boardProblem);
  const std::size_t jobs = options.jobs > 0 ? options.jobs : AvailableCores();
  // The site: the whole log by months. A month's records: the months it is
  // compared with, summed in the same pass.
  options.selection.byMonth = !options.site.empty();
  const std::optional<MonthNumber> month = ChosenMonth(options.selection, today);
  // Has to come before the tally: the log is read in one pass, and CompareWithEarlierMonths later
  // finds the earlier months only in what that pass summed.
  if (month) AskEarlierMonths(*month, options.selection);
  TrafficTally tally = TallyTrafficLog(log, options.selection, jobs);
  CloseFile(log, "TallyTrafficLog");
  // A site run ends in this branch: WriteFigures and --output are not reached, and no figures go
  // to standard output.
  if (!options.site.empty()) {
    (void)WriteSite(SiteInput{options.site, path, today, kVersion, options.top, jobs}, tally);
    return;
  }
  std::optional<MonthComparison> comparison;
  // Worked out while the tally is still whole, since MakeTrafficView below takes it by move.
  if (month) comparison = CompareWithEarlierMonths(*month, tally, today);
  TrafficView view = MakeTrafficView(std::move(tally), options, path);
  view.comparison = comparison;
  if (options.output.empty()) return WriteFigures(context, options, view);
  // --output: the same figures into a file put in place whole; text as for
  // a file, no terminal.
  OutputFile file(options.output);
  // The output is a reference and cannot be pointed elsewhere, so a second context is built around
  // the file. The values follow the order of StatContext's members.
  const StatContext toFile{context.arguments, context.clock, file, context.errors, Terminal{}, context.boardLog};
  WriteFigures(toFile, options, view);
  // Reached only when WriteFigures returned. If it throws a RunEnd instead, unwinding destroys
  // `file`, which removes the unfinished copy and leaves the old FILE alone.
  file.PutInPlace();
}

}  // namespace

int RunTrafficstat(const StatContext& context) {
  int exitCode = 0;
  // A run that ends early comes back here as a thrown RunEnd, to be told in
  // this program's own way.
  const RunLeave leaveBefore = SetRunLeave(ThrowRunEnd);
  try {
    RunSteps(context);
    // A report that cannot be written is a failure, not a silent success.
    context.out.Flush();
  } catch (const RunEnd& end) {
    // The one way a run ends early: its message on standard error, in the
    // form of GNU tools.
    exitCode = end.ioFailure ? kFailureExit : end.exitCode;
    context.errors.Put("trafficstat: ");
    context.errors.Put(end.message.View());
    context.errors.Put("\n");
    // Tests the code after the I/O rule above: an end that carries 2 but is marked as an I/O
    // failure has become 1 and gets no hint.
    if (exitCode == kUsageExit) context.errors.Put("Try 'trafficstat --help' for more information.\n");
  }
  // Should standard error be gone too, the exit code still tells.
  (void)context.errors.TryFlush();
  // Put back after the last flush, so that a caller in the same process, such as a test, finds its
  // own handler again.
  SetRunLeave(leaveBefore);
  return exitCode;
}

}  // namespace traffic::stat
