#include "log_reader.h"

#include <bit>
#include <cstring>
#include <utility>

#include "column_sums.h"
#include "line_reader.h"
#include "run_end.h"
#include "traffic_fields.h"

namespace traffic {
namespace {

// Both readings go through the whole log, whatever its lines hold.
LineReading WholeLog(LineReading reading) {
  reading.wholeFile = true;
  return reading;
}

// The log range, counted line by line after the log header.
struct RangeCounter {
  ShortText previousDate;                     // the date text of the last data line
  std::uint64_t previousKey = kNoPackedText;  // the same, packed
  std::int32_t firstDate = 0;
  std::int32_t lastDate = 0;
  std::int64_t dataLineCount = 0;
  std::int64_t dayCount = 0;

  void Count(std::string_view line) {
    const std::uint64_t date = DateKeyOf(line);
    if (date == previousKey) {
      ++dataLineCount;
      return;
    }
    WholeNumber number = ConvertField(Slice(line, 0, kDateColumns));
    if (!number.Converted()) return;
    if (firstDate == 0) firstDate = number.value;
    lastDate = number.value;
    ++dataLineCount;
    ++dayCount;
    previousKey = date;
    previousDate.Assign(Slice(line, 0, kDateColumns));
  }
};

// Slot of each byte among the letters, `none` for every other byte; each
// slot times `scale`.
struct SlotTable {
  std::uint16_t slot[256];
  constexpr SlotTable(const char (&letters)[4], std::size_t none, std::size_t scale) : slot() {
    for (auto& s : slot) s = static_cast<std::uint16_t>(none * scale);
    for (std::size_t i = 0; i < 4; ++i)
      slot[static_cast<unsigned char>(letters[i])] = static_cast<std::uint16_t>(i * scale);
  }
  [[nodiscard]] std::size_t Of(char c) const { return slot[static_cast<unsigned char>(c)]; }
};

// The sums of one period, in cells of a table by kind and by type and area:
// a cell per kind letter with a count of its own and one for all other kinds,
// times a cell per type letter P, A, T, one for all other types and, for type
// B, one per entry of the area table and one for areas beyond its room. A
// counted line adds to one cell, whatever it holds, or to the place of its
// columns in the column sums, which go to its cell in the end; the sums of
// the statistics are sums of cells, made at the end.
class PeriodCells {
 public:
  // Type cells: P, (B unused), A, T, other types, then the area entries and
  // one for the areas beyond the table's room.
  static constexpr std::size_t kFirstAreaCell = kTypeSlots + 1;
  static constexpr std::size_t kTypeCells = kFirstAreaCell + kAreaTableSize + 1;
  static constexpr std::size_t kCells = (kKindSlots + 1) * kTypeCells;
  static constexpr SlotTable kKindCellOf{kKindLetters, kKindSlots, kTypeCells};
  static constexpr SlotTable kTypeCellOf{kTypeLetters, kTypeSlots, 1};

  // The sizes of a place are summed as digit values, place by place; a
  // place is handed to its cell before its digit sums could run over, when
  // its count, which starts that many records below 0, reaches 0.
  // The cells' numbers fit 16 bits, which keeps the table of the places'
  // cells small.
  using Cell = std::uint16_t;
  static_assert(kCells <= 0x10000);
  using Sums = ColumnSums<Cell, DigitSums, -DigitSums::kRoom>;

  void Add(std::size_t cell, std::int32_t size) {
    ++count_[cell];
    bytes_[cell] += size;
  }

  // Records with the same columns 7 to 14 as they stand (kind, type and
  // area) count in the same cell: the column sums count them by those bytes.
  Sums& Columns() { return sums_; }

  // What a place of the column sums gathered, to its cell.
  struct AddToCell {
    PeriodCells* cells;
    void operator()(Cell cell, std::int64_t count, const DigitSums& bytes) const {
      cells->count_[cell] += count;
      cells->bytes_[cell] += bytes.Value();
    }
  };
  AddToCell ToCell() { return AddToCell{this}; }

  // The cell of a line that passed the period test, by the full rules; kept
  // for its columns 7 to 14 as they stand, when the line has them all.
  std::size_t CellOf(std::string_view line) {
    const std::size_t kindCells =
        line.size() > kKindColumn ? kKindCellOf.Of(line[kKindColumn]) : std::size_t{kKindSlots} * kTypeCells;
    std::size_t typeCell = line.size() > kTypeColumn ? kTypeCellOf.Of(line[kTypeColumn]) : std::size_t{kTypeSlots};
    if (typeCell == kTypeSlotBulletin) typeCell = kFirstAreaCell + EntryOf(AreaOf(line));
    const std::size_t cell = kindCells + typeCell;
    if (kWordsAtOnce && line.size() >= kAreaColumn + kAreaColumns) {
      sums_.Put(LoadWord(line.data() + kKindColumn), static_cast<Cell>(cell), ToCell());
    }
    return cell;
  }

  void Finish(PeriodStatistics& statistics) {
    sums_.Empty(ToCell());
    statistics.areaCount = areaCount_;
    for (std::size_t i = 0; i < areaCount_; ++i) statistics.areaTable[i].name = areaNames_[i];
    for (std::size_t cell = 0; cell < kCells; ++cell) {
      const std::size_t kind = cell / kTypeCells;
      const std::size_t typeCell = cell % kTypeCells;
      const std::int64_t count = count_[cell];
      const std::int64_t bytes = bytes_[cell];
      statistics.totalBytes += bytes;
      if (kind < kKindSlots) {
        statistics.kindCount[kind] += count;
        statistics.kindBytes[kind] += bytes;
      }
      const std::size_t type = typeCell >= kFirstAreaCell ? std::size_t{kTypeSlotBulletin} : typeCell;
      if (type < kTypeSlots) {
        statistics.typeCount[type] += count;
        statistics.typeBytes[type] += bytes;
      }
      const std::size_t entry = typeCell - kFirstAreaCell;
      if (typeCell >= kFirstAreaCell && entry < areaCount_) {
        statistics.areaTable[entry].count += count;
        statistics.areaTable[entry].bytes += bytes;
      }
    }
  }

 private:
  // The entry of the area in the area table, searched from the first entry:
  // the first equal name is the match. No match: a new entry after the last
  // one in use, or, when the table is full, the one past its end, which is
  // no entry; such records still count in every other sum.
  std::size_t EntryOf(std::string_view area) {
    const std::uint64_t key = PackText(area);
    std::size_t entry = 0;
    while (entry < areaCount_ && areaKeys_[entry] != key) ++entry;
    if (entry == areaCount_ && entry < kAreaTableSize) {
      areaKeys_[entry] = key;
      areaNames_[entry].Assign(area);
      ++areaCount_;
    }
    return entry;
  }

  std::int64_t count_[kCells] = {};
  std::int64_t bytes_[kCells] = {};
  std::size_t areaCount_ = 0;
  std::uint64_t areaKeys_[kAreaTableSize] = {};  // packed
  ShortText areaNames_[kAreaTableSize];
  Sums sums_;
};

// Counts the lines of one period into the cells, for LineReader::ForEachLine.
// It ends the reader's run at a line that fails the period test, when the
// reader can pass over such lines at once.
class PeriodTally {
 public:
  PeriodTally(std::string_view period, PeriodCells& cells)
      : periodTest_(period), cells_(&cells), sums_(&cells.Columns()), places_(cells.Columns().Places()) {
    // A period that cannot be packed leaves every line to CountRare: no
    // line's first eight bytes, masked with 0, are 1.
    if (periodTest_.Packed()) {
      quickMask_ = periodTest_.Mask();
      quickKey_ = periodTest_.Key();
    }
    skipping_ = !period.empty() && period.size() <= kDateColumns && period.find('\r') == period.npos;
  }

  // The reader can pass over the lines that fail the period test.
  [[nodiscard]] bool Skipping() const { return skipping_; }

  // Count takes lines of 15 to 22 characters: all columns and a size of at
  // most eight digits.
  static constexpr std::size_t kShortestCounted = kSizeColumn + 1;
  static constexpr std::size_t kLongestCounted = kSizeColumn + sizeof(std::uint64_t);

  // A record of the period with all its columns and a plain size, whose
  // kind, type and area were seen lately.
  TRAFFIC_HOT_INLINE bool Count(std::string_view line) {
    // Each test fails seldom: the common way is laid out straight.
    if (line.size() - kShortestCounted > kLongestCounted - kShortestCounted) [[unlikely]]
      return false;
    if ((LoadWord(line.data()) & quickMask_) != quickKey_) [[unlikely]]
      return false;
    std::uint64_t digits = 0;
    if (!QuickSizeDigits(line, digits)) [[unlikely]]
      return false;
    // Columns 7 to 14: kind, type and area.
    PeriodCells::Sums::Place* const place = PeriodCells::Sums::Find(places_, LoadWord(line.data() + kKindColumn));
    if (place == nullptr) [[unlikely]]
      return false;
    place->bytes.Add(digits);
    if (++place->count == 0) [[unlikely]]
      sums_->Hand(*place, cells_->ToCell());
    return true;
  }

  bool CountRare(std::string_view line) {
    if (!periodTest_.Passes(line)) return !skipping_;
    cells_->Add(cells_->CellOf(line), SizeOf(line));
    return true;
  }

 private:
  PeriodTest periodTest_;
  std::uint64_t quickMask_ = 0;  // the period test of Count
  std::uint64_t quickKey_ = 1;
  bool skipping_ = false;
  PeriodCells* cells_;
  PeriodCells::Sums* sums_;
  PeriodCells::Sums::Place* places_;
};

LogRange ScanOpenLog(OpenFile log, const LineReading& reading) {
  LogRange range;
  LineReader reader(log, "ScanLogRange", WholeLog(reading));

  // The log header ends at the first empty line; a log without one is all
  // header. Reading at the end gives an empty line, so this stops.
  while (!reader.ReadLine().empty()) {
  }

  RangeCounter counter;
  std::string_view line;
  for (;;) {
    // The lines that begin with the date text of the data line before, six
    // characters: data lines of the same day, with the same date number.
    // Most lines are such, and the reader passes over them at once.
    if (counter.previousDate.Length() == kDateColumns) {
      counter.dataLineCount += reader.SkipLines<true>(counter.previousDate.View());
    }
    if (!reader.NextLine(line)) break;
    counter.Count(line);
  }
  range.firstDate = counter.firstDate;
  range.lastDate = counter.lastDate;
  range.dataLineCount = counter.dataLineCount;
  range.dayCount = counter.dayCount;
  CloseFile(log, "ScanLogRange");
  return range;
}

PeriodStatistics GatherFromOpenLog(OpenFile log, std::string_view period, const LineReading& reading) {
  PeriodStatistics statistics;
  LineReader reader(log, "GatherPeriodStatistics", WholeLog(reading));

  // Every line meets the period test, the header's too. Lines that fail it
  // count nowhere, and the reader passes over them at once.
  PeriodCells cells;
  const PeriodTally tally(period, cells);
  for (;;) {
    if (tally.Skipping()) reader.SkipLines<false>(period);
    reader.ForEachLine(tally);
    if (reader.AtEnd()) break;
  }
  CloseFile(log, "GatherPeriodStatistics");
  cells.Finish(statistics);
  return statistics;
}

}  // namespace

OpenFile OpenTrafficLog(BoardDirectory board, const LogSettings& settings) {
  OpenAttempt attempt = TryOpenForReading(board, settings.fileName);
  if (!attempt.file.IsOpen()) EndRun(settings.missingExitCode, settings.missingMessage);
  return std::move(attempt.file);
}

LogRange ScanLogRange(OpenFile log) { return ScanOpenLog(std::move(log), LineReading{}); }

PeriodStatistics GatherPeriodStatistics(OpenFile log, std::string_view period) {
  return GatherFromOpenLog(std::move(log), period, LineReading{});
}

LogRange ScanLogRange(BoardDirectory board, const LogSettings& settings) {
  return ScanLogRange(board, settings, LineReading{});
}

PeriodStatistics GatherPeriodStatistics(BoardDirectory board, const LogSettings& settings, std::string_view period) {
  return GatherPeriodStatistics(board, settings, period, LineReading{});
}

LogRange ScanLogRange(BoardDirectory board, const LogSettings& settings, const LineReading& reading) {
  return ScanOpenLog(OpenTrafficLog(board, settings), reading);
}

PeriodStatistics GatherPeriodStatistics(BoardDirectory board, const LogSettings& settings, std::string_view period,
                                        const LineReading& reading) {
  return GatherFromOpenLog(OpenTrafficLog(board, settings), period, reading);
}

std::int64_t messagesPerDay(const LogRange& range) {
  return range.dayCount > 0 ? range.dataLineCount / range.dayCount : 0;
}

}  // namespace traffic
