#include "log_reader.h"

#include <cstring>

#include "line_reader.h"
#include "run_end.h"
#include "whole_number.h"

namespace traffic {
namespace {

constexpr std::size_t kDateColumns = 6;
constexpr std::size_t kKindColumn = 6;  // counted from 0
constexpr std::size_t kTypeColumn = 7;
constexpr std::size_t kAreaColumn = 8;
constexpr std::size_t kAreaColumns = 6;
constexpr std::size_t kSizeColumn = 14;

OpenFile OpenLog(BoardDirectory board, const LogSettings& settings) {
  OpenAttempt attempt = TryOpenForReading(board, settings.fileName);
  if (!attempt.file.IsOpen()) EndRun(settings.missingExitCode, settings.missingMessage);
  return std::move(attempt.file);
}

// The whole-number conversion, with a shortcut for the plain digits that
// nearly every record holds; anything else takes the full rules.
WholeNumber ConvertField(std::string_view text) {
  if (!text.empty() && text.size() <= 9) {
    std::int32_t value = 0;
    std::size_t i = 0;
    for (; i < text.size(); ++i) {
      unsigned digit = static_cast<unsigned char>(text[i]) - unsigned{'0'};
      if (digit > 9) break;
      value = value * 10 + static_cast<std::int32_t>(digit);
    }
    if (i == text.size()) return WholeNumber{value, 0};
  }
  return ConvertWholeNumber(text);
}

int SlotOf(char letter, const char (&letters)[4]) {
  for (int slot = 0; slot < 4; ++slot) {
    if (letters[slot] == letter) return slot;
  }
  return -1;
}

void CountArea(PeriodStatistics& statistics, std::string_view line, std::int64_t size) {
  std::string_view area = line.size() > kAreaColumn ? line.substr(kAreaColumn, kAreaColumns) : std::string_view();
  std::size_t space = area.find(' ');
  if (space != std::string_view::npos) area = area.substr(0, space);

  for (std::size_t i = 0; i < statistics.areaCount; ++i) {
    AreaTally& entry = statistics.areaTable[i];
    if (entry.name.View() != area) continue;
    ++entry.count;
    entry.bytes += size;
    return;
  }
  // A distinct area beyond the table's room gets no entry; its records still
  // count in every other sum.
  if (statistics.areaCount == kAreaTableSize) return;
  AreaTally& entry = statistics.areaTable[statistics.areaCount++];
  entry.name.Assign(area);
  entry.count = 1;
  entry.bytes = size;
}

}  // namespace

LogRange ScanLogRange(BoardDirectory board, const LogSettings& settings) {
  OpenFile log = OpenLog(board, settings);
  LogRange range;
  ShortText previousDate;
  LineReader reader(log, "ScanLogRange");

  // The log header ends at the first empty line; a log without one is all
  // header. Reading at the end gives an empty line, so this stops.
  while (!reader.ReadLine().empty()) {
  }

  while (!reader.AtEnd()) {
    std::string_view line = reader.ReadLine();
    std::string_view dateText = line.substr(0, kDateColumns);
    WholeNumber date = ConvertField(dateText);
    if (!date.Converted()) continue;
    if (range.firstDate == 0) range.firstDate = date.value;
    range.lastDate = date.value;
    ++range.dataLineCount;
    if (previousDate.View() != dateText) ++range.dayCount;
    previousDate.Assign(dateText);
  }
  CloseFile(log, "ScanLogRange");
  return range;
}

PeriodStatistics GatherPeriodStatistics(BoardDirectory board, const LogSettings& settings,
                                        std::string_view period) {
  PeriodStatistics statistics;
  OpenFile log = OpenLog(board, settings);
  LineReader reader(log, "GatherPeriodStatistics");

  // Every line meets the period test, the header's too.
  while (!reader.AtEnd()) {
    std::string_view line = reader.ReadLine();
    if (line.size() < period.size() || std::memcmp(line.data(), period.data(), period.size()) != 0) continue;

    std::int64_t size = line.size() > kSizeColumn ? ConvertField(line.substr(kSizeColumn)).value : 0;
    statistics.totalBytes += size;

    int kind = line.size() > kKindColumn ? SlotOf(line[kKindColumn], kKindLetters) : -1;
    if (kind >= 0) {
      ++statistics.kindCount[kind];
      statistics.kindBytes[kind] += size;
    }
    if (line.size() <= kTypeColumn) continue;
    int type = SlotOf(line[kTypeColumn], kTypeLetters);
    if (type < 0) continue;
    ++statistics.typeCount[type];
    statistics.typeBytes[type] += size;
    if (type == kTypeSlotBulletin) CountArea(statistics, line, size);
  }
  CloseFile(log, "GatherPeriodStatistics");
  return statistics;
}

std::int64_t messagesPerDay(const LogRange& range) {
  return range.dayCount > 0 ? range.dataLineCount / range.dayCount : 0;
}

}  // namespace traffic
