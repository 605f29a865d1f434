// Reading the traffic log back: the log range (what span of dates it covers)
// and the statistics of one period (a date prefix such as 96, 9605, 960502).
// Each operation reads the whole log once, from the front, holding one line
// at a time; memory stays fixed whatever the length of the log.
#pragma once

#include <cstdint>
#include <string_view>

#include "board_files.h"
#include "fixed_text.h"

namespace traffic {

struct LineReading;

// What differs between the two reporting programs: the log they read, and
// how a run ends when it cannot be opened.
struct LogSettings {
  std::string_view fileName;        // looked for in the board's directory
  std::string_view missingMessage;  // one line on standard output
  int missingExitCode;
};

struct LogRange {
  std::int32_t firstDate = 0;  // first data line whose date number is not 0
  std::int32_t lastDate = 0;
  std::int64_t dataLineCount = 0;
  std::int64_t dayCount = 0;  // changes of the date text between data lines
};

// Kind letters with counts of their own, in this order.
enum KindSlot { kKindSlotCodePart, kKindSlotErrorReport, kKindSlotCorrection, kKindSlotInfoFile, kKindSlots };
// Type letters with counts of their own, in this order.
enum TypeSlot { kTypeSlotPriority, kTypeSlotBulletin, kTypeSlotAcknowledge, kTypeSlotNts, kTypeSlots };

inline constexpr char kKindLetters[kKindSlots] = {'P', 'E', 'C', 'I'};
inline constexpr char kTypeLetters[kTypeSlots] = {'P', 'B', 'A', 'T'};

inline constexpr std::size_t kAreaTableSize = 40;

struct AreaTally {
  ShortText name;  // as the records give it, cut before its first space
  std::int64_t count = 0;
  std::int64_t bytes = 0;
};

struct PeriodStatistics {
  std::int64_t totalBytes = 0;
  std::int64_t kindCount[kKindSlots] = {};
  std::int64_t kindBytes[kKindSlots] = {};
  std::int64_t typeCount[kTypeSlots] = {};
  std::int64_t typeBytes[kTypeSlots] = {};
  AreaTally areaTable[kAreaTableSize];  // entries 0 .. areaCount-1 in use, in order of first appearance
  std::size_t areaCount = 0;
};

// Opens the log for one reading. A log that cannot be opened ends the run
// with the settings' message and exit code.
OpenFile OpenTrafficLog(BoardDirectory board, const LogSettings& settings);

// Opens the log, reads it to its end and closes it. A log that cannot be
// opened ends the run with the settings' message and exit code.
LogRange ScanLogRange(BoardDirectory board, const LogSettings& settings);

// The period is used as it stands: every line that begins with it counts.
PeriodStatistics GatherPeriodStatistics(BoardDirectory board, const LogSettings& settings, std::string_view period);

// The same, with the log taken in as `reading` says (line_reader.h): for
// tests that put its lines across the edges of blocks.
LogRange ScanLogRange(BoardDirectory board, const LogSettings& settings, const LineReading& reading);
PeriodStatistics GatherPeriodStatistics(BoardDirectory board, const LogSettings& settings, std::string_view period,
                                        const LineReading& reading);

// The same readings of a log that OpenTrafficLog opened, which they close:
// for a run that opens the log before it writes what it knows ahead of the
// readings.
LogRange ScanLogRange(OpenFile log);
PeriodStatistics GatherPeriodStatistics(OpenFile log, std::string_view period);

// dataLineCount divided by dayCount, remainder dropped; 0 for a log without
// data lines.
std::int64_t messagesPerDay(const LogRange& range);

}  // namespace traffic
