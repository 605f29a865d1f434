#include "log_reader.h"

#include <bit>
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

// Slot of each byte among the letters, -1 for every other byte.
struct SlotTable {
  std::int8_t slot[256];
  constexpr explicit SlotTable(const char (&letters)[4]) : slot() {
    for (auto& s : slot) s = -1;
    for (int i = 0; i < 4; ++i) slot[static_cast<unsigned char>(letters[i])] = static_cast<std::int8_t>(i);
  }
  [[nodiscard]] int Of(char c) const { return slot[static_cast<unsigned char>(c)]; }
};

constexpr SlotTable kKindSlotOf(kKindLetters);
constexpr SlotTable kTypeSlotOf(kTypeLetters);

// The area of a record: columns 9 to 14, as far as the line reaches, cut
// before the first space.
std::string_view AreaOf(std::string_view line) {
  if (line.size() < kAreaColumn + kAreaColumns || std::endian::native != std::endian::little) {
    std::string_view area = line.size() > kAreaColumn ? line.substr(kAreaColumn, kAreaColumns) : std::string_view();
    return area.substr(0, area.find(' '));
  }
  // All six columns are there: find the first space among them at once.
  std::uint64_t word = 0;
  std::memcpy(&word, line.data() + kAreaColumn, kAreaColumns);
  const std::uint64_t spaces = word ^ 0x0000202020202020ULL;  // a space becomes 0
  const std::uint64_t zeroBytes = (spaces - 0x0000010101010101ULL) & ~spaces & 0x0000808080808080ULL;
  const std::size_t length = zeroBytes == 0 ? kAreaColumns : static_cast<std::size_t>(std::countr_zero(zeroBytes)) / 8;
  return line.substr(kAreaColumn, length);
}

// An area of up to six bytes and its length packed into one number, so that
// the table is searched by comparing numbers.
std::uint64_t AreaKey(std::string_view area) {
  std::uint64_t key = static_cast<std::uint64_t>(area.size()) << 56;
  for (std::size_t i = 0; i < area.size(); ++i) key |= std::uint64_t{static_cast<unsigned char>(area[i])} << (8 * i);
  return key;
}

// The area table with the packed names beside it.
struct AreaCounter {
  PeriodStatistics& statistics;
  std::uint64_t keys[kAreaTableSize] = {};

  void Count(std::string_view line, std::int64_t size) {
    std::string_view area = AreaOf(line);
    const std::uint64_t key = AreaKey(area);

    // Searched from the first entry: the first equal name is the match.
    for (std::size_t i = 0; i < statistics.areaCount; ++i) {
      if (keys[i] != key) continue;
      AreaTally& entry = statistics.areaTable[i];
      ++entry.count;
      entry.bytes += size;
      return;
    }
    // A distinct area beyond the table's room gets no entry; its records
    // still count in every other sum.
    if (statistics.areaCount == kAreaTableSize) return;
    keys[statistics.areaCount] = key;
    AreaTally& entry = statistics.areaTable[statistics.areaCount++];
    entry.name.Assign(area);
    entry.count = 1;
    entry.bytes = size;
  }
};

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

  std::string_view line;
  while (reader.NextLine(line)) {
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

PeriodStatistics GatherPeriodStatistics(BoardDirectory board, const LogSettings& settings, std::string_view period) {
  PeriodStatistics statistics;
  OpenFile log = OpenLog(board, settings);
  LineReader reader(log, "GatherPeriodStatistics");

  AreaCounter areas{statistics};

  // Every line meets the period test, the header's too.
  std::string_view line;
  while (reader.NextLine(line)) {
    if (line.size() < period.size() || std::memcmp(line.data(), period.data(), period.size()) != 0) continue;

    std::int64_t size = line.size() > kSizeColumn ? ConvertField(line.substr(kSizeColumn)).value : 0;
    statistics.totalBytes += size;

    int kind = line.size() > kKindColumn ? kKindSlotOf.Of(line[kKindColumn]) : -1;
    if (kind >= 0) {
      ++statistics.kindCount[kind];
      statistics.kindBytes[kind] += size;
    }
    if (line.size() <= kTypeColumn) continue;
    int type = kTypeSlotOf.Of(line[kTypeColumn]);
    if (type < 0) continue;
    ++statistics.typeCount[type];
    statistics.typeBytes[type] += size;
    if (type == kTypeSlotBulletin) areas.Count(line, size);
  }
  CloseFile(log, "GatherPeriodStatistics");
  return statistics;
}

std::int64_t messagesPerDay(const LogRange& range) {
  return range.dayCount > 0 ? range.dataLineCount / range.dayCount : 0;
}

}  // namespace traffic
