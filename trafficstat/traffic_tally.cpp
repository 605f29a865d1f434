#include "traffic_tally.h"

#include <array>
#include <unordered_map>

#include "line_reader.h"
#include "traffic_fields.h"

namespace traffic::stat {
namespace {

// The sums of the counted records in cells: one cell per kind letter, type
// letter and, for bulletins, area, as the log holds them. A counted record
// adds to one cell; the figures are sums of cells, made at the end.
class CellTable {
 public:
  struct Cell {
    int kind;
    int type;
    int area;  // index into areas, -1 when the record is no bulletin
  };

  // Each cell keeps its sums in kLanes parts, and a record adds to the part
  // its line's place in the block names: records one after the other mostly
  // add to different parts, so that no addition waits for the one before.
  static constexpr std::size_t kLanes = 4;
  static std::size_t LaneOf(std::string_view line) {
    return (reinterpret_cast<std::uintptr_t>(line.data()) >> 3) & (kLanes - 1);
  }

  CellTable() {
    // Columns are any eight bytes, kNoPackedText's too: a place is known only
    // once a cell has been put there.
    recent_.fill(Recent{kNoPackedText, kNoCell});
  }

  // Adds a record to its cell and to the sums of the day so far.
  void Add(std::uint32_t cell, std::size_t lane, std::int32_t size) {
    Figures& figures = figures_[cell * kLanes + lane];
    ++figures.count;
    figures.bytes += size;
    Figures& day = day_[lane];
    ++day.count;
    day.bytes += size;
  }

  // What was added since the last call.
  Figures TakeDay() {
    Figures sum;
    for (Figures& part : day_) {
      Add(sum, part);
      part = {};
    }
    return sum;
  }

  // Records with the same columns 7 to 14 as they stand (kind, type and
  // area) count in the same cell: the cell of columns looked up lately.
  static std::size_t HashOf(std::uint64_t columns) {
    return static_cast<std::size_t>((columns * 0x9E3779B97F4A7C15ULL) >> (64 - kRecentBits));
  }
  [[nodiscard]] bool Known(std::size_t hash, std::uint64_t columns) const {
    return recent_[hash].columns == columns && recent_[hash].cell != kNoCell;
  }
  [[nodiscard]] std::uint32_t RecentCell(std::size_t hash) const { return recent_[hash].cell; }

  // The cell of a counted line by the full rules; kept for its columns 7 to
  // 14 as they stand, when the line has them all.
  std::uint32_t CellOf(std::string_view line) {
    const int kind = line.size() > kKindColumn ? static_cast<unsigned char>(line[kKindColumn]) : kNoLetter;
    const int type = line.size() > kTypeColumn ? static_cast<unsigned char>(line[kTypeColumn]) : kNoLetter;
    const int area = type == 'B' ? AreaIndexOf(AreaOf(line)) : -1;
    const std::uint64_t key = static_cast<std::uint64_t>(kind) | (static_cast<std::uint64_t>(type) << 9) |
                              (static_cast<std::uint64_t>(area + 1) << 18);
    auto [place, added] = cellIndex_.try_emplace(key, static_cast<std::uint32_t>(cells_.size()));
    if (added) {
      cells_.push_back(Cell{kind, type, area});
      figures_.resize(cells_.size() * kLanes);
    }
    const std::uint32_t cell = place->second;
    if (kWordsAtOnce && line.size() >= kAreaColumn + kAreaColumns) {
      const std::uint64_t columns = LoadWord(line.data() + kKindColumn);
      recent_[HashOf(columns)] = Recent{columns, cell};
    }
    return cell;
  }

  [[nodiscard]] Figures Sum() const {
    Figures sum;
    for (const Figures& part : figures_) Add(sum, part);
    return sum;
  }

  void Finish(TrafficTally& tally) {
    for (std::size_t i = 0; i < cells_.size(); ++i) {
      const Cell& cell = cells_[i];
      Figures figures;
      for (std::size_t lane = 0; lane < kLanes; ++lane) Add(figures, figures_[i * kLanes + lane]);
      Add(tally.total, figures);
      Add(tally.types[cell.type], figures);
      Add(tally.kinds[cell.kind], figures);
      if (cell.area >= 0) Add(areas_[static_cast<std::size_t>(cell.area)].figures, figures);
    }
    tally.areas = std::move(areas_);
  }

 private:
  static constexpr int kRecentBits = 12;
  static constexpr std::uint32_t kNoCell = ~std::uint32_t{0};

  static void Add(Figures& sum, const Figures& part) {
    sum.count += part.count;
    sum.bytes += part.bytes;
  }

  int AreaIndexOf(std::string_view area) {
    auto [place, added] = areaIndex_.try_emplace(PackText(area), static_cast<int>(areas_.size()));
    if (added) areas_.push_back(AreaFigures{std::string(area), {}});
    return place->second;
  }

  std::vector<Cell> cells_;
  std::vector<Figures> figures_;  // kLanes parts per cell
  std::array<Figures, kLanes> day_{};
  std::unordered_map<std::uint64_t, std::uint32_t> cellIndex_;  // kind | type << 9 | (area + 1) << 18
  std::vector<AreaFigures> areas_;
  std::unordered_map<std::uint64_t, int> areaIndex_;  // by the packed name
  // By hash of columns 7 to 14: the columns last looked up there and their cell.
  struct Recent {
    std::uint64_t columns;
    std::uint32_t cell;
  };
  std::array<Recent, 1 << kRecentBits> recent_;
};

// Counts the lines after the log header, for LineReader::ForEachLine: the
// log's span by the range reading's rules, and the chosen records into the
// cells and their days. The quick way adds a record to its cell and the
// day's sums, both in the parts its line's place names, and counts nothing
// else, so that no count is carried from line to line in memory: the data
// lines it counts are told apart from the cells' sums at the end.
class LogTally {
 public:
  LogTally(const Selection& selection, CellTable& cells, std::vector<Figures>& days)
      : kind_(selection.kind),
        period_(selection.period),
        from_(selection.from),
        to_(selection.to),
        cells_(&cells),
        days_(days.data()) {}

  // A line of the log header: only a period counts it, by what stands in its
  // columns, in the day its first six characters name.
  void CountHeaderLine(std::string_view line) {
    if (kind_ != Selection::Kind::kPeriod || !period_.Passes(line)) return;
    const std::int32_t size = SizeOf(line);
    cells_->Add(cells_->CellOf(line), 0, size);
    ++fullyCounted_;
    if (const auto day = DayOfStamp(line.substr(0, kDateColumns))) {
      ++days_[*day].count;
      days_[*day].bytes += size;
    }
  }

  // The header is over: what the cells hold so far belongs to no day.
  void StartBody() { cells_->TakeDay(); }

  // A data line of the same date text as the one before, with all its
  // columns and a plain size, whose kind, type and area were seen lately.
  bool Count(std::string_view line) {
    if constexpr (!kWordsAtOnce) return false;
    // Lines of 15 to 22 characters: all columns and a size of at most eight
    // digits.
    if (line.size() - (kSizeColumn + 1) > sizeof(std::uint64_t) - 1) return false;
    if (DateKeyOf(line) != dateKey_) return false;
    if (!selected_) {
      ++log_.records;
      return true;
    }
    std::int32_t size = 0;
    if (!QuickSize(line, size)) return false;
    const std::uint64_t columns = LoadWord(line.data() + kKindColumn);
    const std::size_t hash = CellTable::HashOf(columns);
    if (!cells_->Known(hash, columns)) return false;
    cells_->Add(cells_->RecentCell(hash), CellTable::LaneOf(line), size);
    return true;
  }

  // Any line, by the full rules. False after a data line whose date text's
  // records do not count: the lines of the same date text can be passed over.
  bool CountRare(std::string_view line) {
    const std::uint64_t key = DateKeyOf(line);
    bool dataLine = key == dateKey_;
    if (!dataLine) {
      const WholeNumber number = ConvertField(line.substr(0, kDateColumns));
      if (number.Converted()) {
        dataLine = true;
        NewDateText(key, line.substr(0, kDateColumns), number.value);
      }
    }
    if (dataLine) ++log_.records;
    const bool counted = kind_ == Selection::Kind::kPeriod ? period_.Passes(line) : dataLine && selected_;
    if (counted) {
      const std::int32_t size = SizeOf(line);
      cells_->Add(cells_->CellOf(line), 0, size);
      ++fullyCounted_;
      if (!dataLine) {
        // A line of the period that is no data line names no day.
        ++notInDay_.count;
        notInDay_.bytes += size;
      }
    }
    return !dataLine || selected_;
  }

  // The date text of the last data line, when it has six characters and its
  // records do not count: the lines that begin with it are data lines of the
  // same day, which only add to the log's data lines.
  [[nodiscard]] std::string_view SkippableDate() const {
    return !selected_ && dateText_.Length() == kDateColumns ? dateText_.View() : std::string_view();
  }
  void AddSkipped(std::int64_t lines) { log_.records += lines; }

  LogSpan Finish() {
    FlushDay();
    // Every counted record stands in a cell; those the full rules did not
    // count were data lines that the quick way counted.
    log_.records += cells_->Sum().count - fullyCounted_;
    return log_;
  }

 private:
  // What the cells gained since the date text began, less what names no day,
  // goes to the day of that text.
  void FlushDay() {
    const Figures day = cells_->TakeDay();
    if (dayNumber_ >= 0) {
      days_[dayNumber_].count += day.count - notInDay_.count;
      days_[dayNumber_].bytes += day.bytes - notInDay_.bytes;
    }
    notInDay_ = {};
  }

  void NewDateText(std::uint64_t key, std::string_view text, std::int32_t number) {
    FlushDay();
    if (log_.firstDate == 0) log_.firstDate = number;
    log_.lastDate = number;
    ++log_.days;
    dateKey_ = key;
    dateText_.Assign(text);
    const auto day = DayOfStamp(text);
    dayNumber_ = day ? *day : -1;
    switch (kind_) {
      case Selection::Kind::kWholeLog:
        selected_ = true;
        break;
      case Selection::Kind::kDays:
        selected_ = day && *day >= from_ && *day <= to_;
        break;
      case Selection::Kind::kPeriod:
        // The period has at most six characters: the date text decides.
        selected_ = text.size() == kDateColumns && period_.Passes(text);
        break;
    }
  }

  Selection::Kind kind_;
  PeriodTest period_;
  DayNumber from_;
  DayNumber to_;
  CellTable* cells_;
  Figures* days_;
  LogSpan log_;
  std::uint64_t dateKey_ = kNoPackedText;  // the date text of the last data line, packed
  ShortText dateText_;
  bool selected_ = false;  // whether the data lines of that date text count
  DayNumber dayNumber_ = -1;
  Figures notInDay_;               // counted since then, but on lines that name no day
  std::int64_t fullyCounted_ = 0;  // records counted by the full rules
};

}  // namespace

TrafficTally TallyTrafficLog(const OpenFile& log, const Selection& selection) {
  TrafficTally tally;
  tally.days.assign(kDayCount, Figures{});
  CellTable cells;
  LogTally counter(selection, cells, tally.days);
  LineReader reader(log, "TallyTrafficLog");

  // The log header ends at the first empty line; a log without one is all
  // header.
  std::string_view line;
  while (reader.NextLine(line) && !line.empty()) counter.CountHeaderLine(line);
  counter.StartBody();

  for (;;) {
    counter = reader.ForEachLine(counter);
    if (reader.AtEnd()) break;
    // A day whose records do not count: its further lines only add to the
    // log's data lines, and the reader passes over them at once.
    const std::string_view date = counter.SkippableDate();
    if (!date.empty()) counter.AddSkipped(reader.SkipLines<true>(date));
  }
  tally.log = counter.Finish();
  cells.Finish(tally);
  for (DayNumber day = 0; day < kDayCount; ++day) {
    if (tally.days[static_cast<std::size_t>(day)].count == 0) continue;
    if (tally.firstDay < 0) tally.firstDay = day;
    tally.lastDay = day;
  }
  return tally;
}

}  // namespace traffic::stat
