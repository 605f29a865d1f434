/*
 * Turns the command line into an Options value in one pass over the arguments, then checks the
 * combinations that depend on several options. The loop only gathers the choice of records in a
 * Choosing; SelectionOf turns it into a period or a range of days once everything has been read,
 * so the options may come in any order. Errors found on the way end the run through UsageError, so
 * the code after a check can rely on what it tested.
 */
#include "options.h"

#include <charconv>

#include "run_end.h"

namespace traffic::stat {
namespace {

constexpr int kUsageExit = 2;

// Being noreturn, it lets callers use a checked optional straight after the test and lets Choice
// end without a return value.
[[noreturn]] void UsageError(std::string_view what, std::string_view detail = {}) {
  std::string message(what);
  message += detail;
  EndRun(kUsageExit, message);
}

// A whole number of at least 1, as --last and --top take it.
std::size_t CountArgument(std::string_view option, std::string_view text) {
  std::size_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The whole text must be digits: "12x" stops early, and a sign or an empty text is refused by
  // from_chars. The upper bound limits the number before SelectionOf casts it to DayNumber. The
  // value of --jobs passes through here too.
  if (error != std::errc() || end != text.data() + text.size() || value == 0 || value > kDayCount * 100) {
    UsageError("invalid number for " + std::string(option) + ": '", std::string(text) + "'");
  }
  return value;
}

// The end matters for a short date: as --from, 2403 starts at the first day of March 2024, and as
// --to it runs through the last.
DayNumber DateArgument(std::string_view option, std::string_view text, RangeEnd end) {
  const auto day = DayOfDateArgument(text, end);
  if (!day) UsageError("invalid date for " + std::string(option) + ": '", std::string(text) + "' (yymmdd, yymm or yy)");
  return *day;
}

// The match is exact and case-sensitive, so "JSON" is refused. The table's length is deduced from
// the array, so a new entry needs no other change here.
template <typename Value, std::size_t N>
Value Choice(std::string_view option, std::string_view text, const std::pair<std::string_view, Value> (&choices)[N]) {
  for (const auto& [name, value] : choices) {
    if (name == text) return value;
  }
  UsageError("invalid argument '" + std::string(text) + "' for '" + std::string(option), "'");
}

constexpr std::pair<std::string_view, Format> kFormats[] = {
    {"text", Format::kText},
    {"csv", Format::kCsv},
    {"json", Format::kJson},
    {"html", Format::kHtml},
    // The traffic for Prometheus: its OpenMetrics text, and the older text
    // format that node_exporter's textfile collector reads.
    {"openmetrics", Format::kOpenMetrics},
    {"prometheus", Format::kPrometheus}};
constexpr std::pair<std::string_view, CsvTable> kTables[] = {{"days", CsvTable::kDays},
                                                             {"areas", CsvTable::kAreas},
                                                             {"types", CsvTable::kTypes},
                                                             {"kinds", CsvTable::kKinds},
                                                             {"total", CsvTable::kTotal}};

// The options that take a value.
constexpr std::string_view kValueOptions[] = {"--period", "--from", "--to",   "--last", "--format", "--table",
                                              "--top",    "--by",   "--conf", "--jobs", "--site",   "--output"};
// A name listed here or among the value options also needs its branch in ParseOptions; without one
// it would be accepted and have no effect.
constexpr std::string_view kFlagOptions[] = {"--today", "--month", "--help", "--version"};

bool IsOneOf(std::string_view name, std::span<const std::string_view> names) {
  for (std::string_view n : names) {
    if (n == name) return true;
  }
  return false;
}

// The ways of choosing records; at most one may be given.
struct Choosing {
  std::optional<std::string> period;
  // Views into the arguments, used by SelectionOf while those are still alive.
  std::optional<std::string_view> from;
  std::optional<std::string_view> to;
  std::optional<std::size_t> last;
  bool today = false;
  bool month = false;
  int given = 0;  // --from and --to count once together
};

// Checks for competing choices first, so that the branches below can test them one after another
// without regard to precedence.
Selection SelectionOf(const Choosing& choosing, const CalendarDate& today) {
  Selection selection;
  if (choosing.given > 1) UsageError("choose the records with one of --period, --from/--to, --last, --today, --month");
  if (choosing.period) {
    selection.kind = Selection::Kind::kPeriod;
    selection.period = *choosing.period;
    return selection;
  }
  // With no choice made, the selection keeps its defaults and today's date is not needed, even if
  // it lies outside the calendar.
  if (!choosing.from && !choosing.to && !choosing.last && !choosing.today && !choosing.month) return selection;
  const auto day = DayOf(today);
  // An explicit --to makes the clock irrelevant. In every other case that gets this far *day is
  // read below, so it must hold a value.
  const bool needsToday = !choosing.to;
  if (needsToday && !day) UsageError("today's date lies outside the years 1980 to 2079");
  selection.kind = Selection::Kind::kDays;
  if (choosing.from || choosing.to) {
    if (!choosing.from) UsageError("--to needs --from");
    selection.from = DateArgument("--from", *choosing.from, RangeEnd::kFirst);
    selection.to = choosing.to ? DateArgument("--to", *choosing.to, RangeEnd::kLast) : *day;
    if (selection.to < selection.from) UsageError(choosing.to ? "--to lies before --from" : "--from lies after today");
  } else if (choosing.last) {
    selection.to = *day;
    // Today counts as one of the days: on day 100, --last 7 gives days 94 to 100, and --last 1
    // gives today alone. Day 0 is the calendar's first, so a negative start lies before it.
    selection.from = *day - static_cast<DayNumber>(*choosing.last) + 1;
    if (selection.from < 0) UsageError("--last reaches back before 1980");
  } else if (choosing.today) {
    selection.from = selection.to = *day;
  } else {
    // Steps back to the 1st: on the 12th it subtracts 11 days. ChosenMonth recognises this range,
    // from the first of a month to today, as that month.
    selection.from = *day - (today.day - 1);
    selection.to = *day;
  }
  return selection;
}

}  // namespace

Options ParseOptions(std::span<const std::string_view> arguments, const CalendarDate& today) {
  Options options;
  Choosing choosing;
  bool haveLog = false;
  bool onlyOperands = false;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    std::string_view argument = arguments[i];
    // An empty argument and a lone "-" count as operands, as does everything after "--". Only one
    // operand, the log, is taken.
    if (onlyOperands || argument.size() < 2 || argument.substr(0, 1) != "-") {
      if (haveLog) UsageError("extra operand '", std::string(argument) + "'");
      options.log = argument;
      haveLog = true;
      continue;
    }
    if (argument == "--") {
      onlyOperands = true;
      continue;
    }
    const std::size_t equals = argument.find('=');
    // Without "=", find returns npos and the name is the whole argument. Only the first "="
    // divides, so --conf=a=b has the value "a=b", and --top= has an empty value rather than none.
    const std::string_view name = argument.substr(0, equals);
    std::optional<std::string_view> value;
    if (equals != std::string_view::npos) value = argument.substr(equals + 1);
    if (IsOneOf(name, kFlagOptions)) {
      if (value) UsageError("option '" + std::string(name) + "' doesn't allow an argument");
      if (name == "--help") options.help = true;
      if (name == "--version") options.version = true;
      if (name == "--today" || name == "--month") {
        (name == "--today" ? choosing.today : choosing.month) = true;
        ++choosing.given;
      }
      continue;
    }
    if (!IsOneOf(name, kValueOptions)) UsageError("unrecognized option '", std::string(argument) + "'");
    if (!value) {
      if (i + 1 == arguments.size()) UsageError("option '" + std::string(name) + "' requires an argument");
      // The next argument is taken whatever it looks like, so "--output --help" names a file
      // "--help". Advancing i keeps the loop from reading it again.
      value = arguments[++i];
    }
    if (name == "--period") {
      // As the PG program takes its period: the first six characters.
      if (value->empty()) UsageError("the period is empty");
      choosing.period = std::string(value->substr(0, kPeriodCapacity));
      ++choosing.given;
    } else if (name == "--from" || name == "--to") {
      // Counts the range only at its first half, in either order. A repeated --from replaces the
      // earlier one, while a repeated --last counts twice and is refused by SelectionOf.
      if (!choosing.from && !choosing.to) ++choosing.given;
      (name == "--from" ? choosing.from : choosing.to) = *value;
    } else if (name == "--last") {
      choosing.last = CountArgument(name, *value);
      ++choosing.given;
    } else if (name == "--format") {
      options.format = Choice(name, *value, kFormats);
    } else if (name == "--table") {
      options.table = Choice(name, *value, kTables);
    } else if (name == "--top") {
      options.top = CountArgument(name, *value);
    } else if (name == "--by") {
      // The only grouping accepted is by day, which needs no setting; hour gets its own message to
      // say why it can't be had.
      if (*value == "hour") UsageError("--by hour: the traffic log records the date of a message, not its time");
      if (*value != "day") UsageError("invalid argument '" + std::string(*value) + "' for '--by'");
    } else if (name == "--conf") {
      options.conf = *value;
    } else if (name == "--jobs") {
      options.jobs = CountArgument(name, *value);
    } else if (name == "--site") {
      // An empty folder name must be refused here, because the checks after the loop take an empty
      // site to mean that the option was not given. The same holds for --output.
      if (value->empty()) UsageError("the folder of --site is empty");
      options.site = *value;
    } else if (name == "--output") {
      if (value->empty()) UsageError("the output file is empty");
      options.output = *value;
    }
  }
  // Returns before the choices are checked against each other, so --help works beside conflicting
  // ones. An unknown option or a malformed value has already ended the run in the loop.
  if (options.help || options.version) return options;
  if (IsMetricsFormat(options.format) && choosing.given > 0) {
    UsageError(std::string("--format ") + (options.format == Format::kOpenMetrics ? "openmetrics" : "prometheus") +
               " counts the whole log, as counters that only grow: leave out --period, --from/--to, --last, --today "
               "and --month");
  }
  options.selection = SelectionOf(choosing, today);
  // The site's pages are the whole log's, month by month.
  if (!options.site.empty() && choosing.given > 0)
    UsageError("--site shows the whole log: it takes no choice of records");
  if (!options.site.empty() && !options.output.empty())
    UsageError("--site writes its own pages into its folder: it takes no --output");
  return options;
}

}  // namespace traffic::stat
