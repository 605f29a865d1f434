// The command line of trafficstat, read the way GNU tools read theirs:
// long options with their value after a blank or an "=", "--" before a LOG
// that begins with "-", and a usage error that ends the run with exit code 2.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "date_stamps.h"
#include "traffic_tally.h"

namespace traffic::stat {

// A period is at most six characters, as the reporters take it.
inline constexpr std::size_t kPeriodCapacity = 6;

enum class Format { kText, kCsv, kJson, kHtml, kOpenMetrics, kPrometheus };
enum class CsvTable { kDays, kAreas, kTypes, kKinds, kTotal };

struct Options {
  bool help = false;
  bool version = false;
  Selection selection;
  Format format = Format::kText;
  CsvTable table = CsvTable::kDays;
  std::optional<std::size_t> top;  // areas shown; all when none
  std::string log;                 // empty: the board's traffic log
  std::string conf;                // the board daemon's configuration file, when given
  std::size_t jobs = 0;            // threads that tally a long log; 0: one per core the process may use
  std::string site;                // --site: the folder the site of the whole log is written to
  // The file the figures go to, replaced whole (output_file.h); empty:
  // standard output.
  std::string output;
};

// The metrics formats count the whole log: a counter only grows.
constexpr bool IsMetricsFormat(Format format) {
  return format == Format::kOpenMetrics || format == Format::kPrometheus;
}

// Reads the arguments (without the program's own name). `today` places
// --last, --today, --month and a --from without --to. A usage error ends the
// run with exit code 2 and its message.
Options ParseOptions(std::span<const std::string_view> arguments, const CalendarDate& today);

}  // namespace traffic::stat
