// What every format shows, made once from the tally: the range of days, the
// type and kind letters in their fixed order, the areas sorted by bytes and
// every day of the range.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "month_comparison.h"
#include "options.h"
#include "traffic_tally.h"

namespace traffic::stat {

struct LetterRow {
  char letter;
  std::string_view meaning;  // empty for a letter the board gives no meaning
  Figures figures;
};

struct DayRow {
  DayNumber day;
  Figures figures;
};

struct TrafficView {
  std::string logPath;
  LogSpan log;
  // In words: "the whole log, from 960502 to 960614", "period 9605, from
  // 960501 to 960531", "the days from 960501 to 960531".
  std::string selection;
  std::optional<DayNumber> from;  // the days shown; none when no day can be shown
  std::optional<DayNumber> to;
  Figures total;
  std::vector<LetterRow> types;    // P, B, A, T, then every other letter the records hold
  std::vector<LetterRow> kinds;    // N, P, I, E, C, then every other letter
  std::vector<AreaFigures> areas;  // by bytes, most first; --top of them
  std::size_t areaCount = 0;       // all areas, before --top
  Figures otherAreas;              // the areas --top leaves out, summed
  std::vector<DayRow> days;        // every day from `from` to `to`
  // When the records are one month's: its change against the months before
  // and, in progress, its estimate.
  std::optional<MonthComparison> comparison;
};

TrafficView MakeTrafficView(TrafficTally tally, const Options& options, std::string logPath);

// The view of one month of a tally by months (`figures` null for a month
// without records): every day of the month, its areas (the `top` of them),
// types and kinds; nothing of the rest of the log.
TrafficView MakeMonthView(const TrafficTally& tally, MonthNumber month, const MonthFigures* figures,
                          std::optional<std::size_t> top);

// The average of a row: bytes divided by count, remainder dropped; 0 for none.
inline std::int64_t AverageOf(const Figures& figures) { return figures.count > 0 ? figures.bytes / figures.count : 0; }

// A date number of the log's span: as a stamp yymmdd, six digits with
// leading zeros, when it is one from 0 to 999999, else as the reporters write
// the number (a data line dated "-00001" or "$FFFFF" has one); none when the
// log has no data lines.
std::optional<std::string> SpanDate(const LogSpan& log, std::int32_t dateNumber);

}  // namespace traffic::stat
