// The one pass over the traffic log that every figure of the tool comes
// from: the log's own span (as the reporters read it: the header ends at the
// first empty line, a data line's first six characters convert to a number,
// a day is a change of the date text) and, for the chosen records, the
// totals, the sums per type letter, kind letter, bulletin area and day.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "board_files.h"
#include "calendar.h"

namespace traffic::stat {

// Which records count.
struct Selection {
  enum class Kind {
    kWholeLog,  // every data line
    kPeriod,    // every line that begins with the period, the header's too, as the reporters count
    kDays,      // the data lines dated from `from` to `to`
  };
  Kind kind = Kind::kWholeLog;
  std::string period;  // kPeriod: one to six characters
  DayNumber from = 0;  // kDays: inclusive
  DayNumber to = 0;
  // Also the figures of each calendar month, by the date of the data lines
  // (for the site, with the whole log).
  bool byMonth = false;
  // Months whose data lines are summed apart, by their dates, when their
  // records do not count: the months a month is compared with (-1: none).
  MonthNumber earlier[2] = {-1, -1};
};

struct Figures {
  std::int64_t count = 0;
  std::int64_t bytes = 0;
};

// The log's span as the reporters' range reading finds it.
struct LogSpan {
  std::int32_t firstDate = 0;  // date number of the first data line whose date number is not 0
  std::int32_t lastDate = 0;
  std::int64_t records = 0;  // data lines
  std::int64_t days = 0;     // changes of the date text between data lines
};

struct AreaFigures {
  std::string name;  // columns 9 to 14 of a bulletin, cut before the first space
  Figures figures;
};

// A letter of column 7 or 8; kNoLetter for a line too short to hold it.
inline constexpr int kNoLetter = 256;

// The counted data lines of one calendar month, for a tally by months.
struct MonthFigures {
  MonthNumber month = 0;
  Figures total;
  Figures types[kNoLetter + 1];
  Figures kinds[kNoLetter + 1];
  std::vector<AreaFigures> areas;  // in order of first appearance in the month
};

struct TrafficTally {
  LogSpan log;
  Figures total;
  Figures types[kNoLetter + 1];    // by the byte of column 8
  Figures kinds[kNoLetter + 1];    // by the byte of column 7
  std::vector<AreaFigures> areas;  // bulletins, in order of first appearance
  std::vector<Figures> days;       // by DayNumber, kDayCount of them
  DayNumber firstDay = -1;         // the earliest and latest day with a counted record; -1 for none
  DayNumber lastDay = -1;
  // With Selection::byMonth: every month a counted data line is dated in,
  // in order of the months; records dated on no calendar day are in none.
  std::vector<MonthFigures> months;
  Figures earlier[2];  // the data lines of Selection::earlier
};

// Reads the open log once, from its first line to its end, through the
// board's line reader (CR line ends, Ctrl-Z, 255-character lines). A read
// failure ends the run with the run-time error report.
TrafficTally TallyTrafficLog(const OpenFile& log, const Selection& selection);

}  // namespace traffic::stat
