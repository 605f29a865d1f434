#include "traffic_tally.h"

#include <algorithm>
#include <unordered_map>

#include "flat_index.h"
#include "traffic_tally_pieces.h"

#include "column_sums.h"
#include "line_reader.h"
#include "traffic_fields.h"

namespace traffic::stat {
namespace {

// The sums of the counted records in cells: one cell per kind letter, type
// letter and, for bulletins, area, as the log holds them. A counted record
// adds to one cell, or to the place of its columns in the column sums, which
// go to its cell in the end; the figures are sums of cells, made at the end.
class CellTable {
 public:
  using Sums = ColumnSums<std::uint32_t>;

  explicit CellTable(bool byMonth) : cellIndexes_(byMonth ? kMonthCount + 1 : 1), byMonth_(byMonth) {}

  // The month of the records added from now on, for a tally by months (-1:
  // none). Columns put into the column sums belong to a cell of the month
  // before: they are taken out, so that their next record makes the cell of
  // the new month.
  void SetMonth(MonthNumber month) {
    if (!byMonth_ || month == month_) return;
    for (const std::uint64_t columns : putColumns_) sums_.Forget(columns, AddToCell{this});
    putColumns_.clear();
    month_ = month;
    cellIndex_ = &cellIndexes_[static_cast<std::size_t>(month + 1)];
  }

  // Adds a record counted by the full rules to its cell. The cell is made
  // when first seen, and its columns 7 to 14 as they stand, when the line has
  // them all, are put into the column sums, so that further records with the
  // same columns are counted there.
  void AddByRules(std::string_view line, std::int32_t size) {
    const int kind = line.size() > kKindColumn ? static_cast<unsigned char>(line[kKindColumn]) : kNoLetter;
    const int type = line.size() > kTypeColumn ? static_cast<unsigned char>(line[kTypeColumn]) : kNoLetter;
    const int area = type == 'B' ? AreaIndexOf(AreaOf(line)) : -1;
    const std::uint64_t key = static_cast<std::uint64_t>(kind) | (static_cast<std::uint64_t>(type) << 9) |
                              (static_cast<std::uint64_t>(area + 1) << 18) |
                              (static_cast<std::uint64_t>(month_ + 1) << kMonthShift);
    const FlatIndex::Found found = cellIndex_->Find(key, static_cast<std::uint32_t>(cells_.size()));
    if (found.added) cells_.push_back(Cell{kind, type, area, month_, {}});
    const std::uint32_t cell = found.number;
    ++cells_[cell].figures.count;
    cells_[cell].figures.bytes += size;
    if (kWordsAtOnce && line.size() >= kAreaColumn + kAreaColumns) {
      const std::uint64_t columns = LoadWord(line.data() + kKindColumn);
      sums_.Put(columns, cell, AddToCell{this});
      if (byMonth_) putColumns_.push_back(columns);
    }
  }

  Sums& Columns() { return sums_; }

  void Finish(TrafficTally& tally) {
    sums_.Empty(AddToCell{this});
    for (const Cell& cell : cells_) {
      Add(tally.total, cell.figures);
      Add(tally.types[cell.type], cell.figures);
      Add(tally.kinds[cell.kind], cell.figures);
      if (cell.area >= 0) Add(areas_[static_cast<std::size_t>(cell.area)].figures, cell.figures);
    }
    if (byMonth_) FinishMonths(tally);
    tally.areas = std::move(areas_);
  }

 private:
  struct Cell {
    int kind;
    int type;
    int area;           // index into areas, -1 when the record is no bulletin
    MonthNumber month;  // -1 outside a tally by months, or for no calendar day
    Figures figures;
  };

  // Where a cell's key holds its month (plus one), above the area's index.
  static constexpr int kMonthShift = 52;

  // The cells of each month into its figures, the months in order and each
  // month's areas in the order the month's records first showed them.
  void FinishMonths(TrafficTally& tally) const {
    std::vector<int> monthIndex(kMonthCount, -1);
    std::vector<std::unordered_map<int, std::size_t>> areaIndex;
    for (const Cell& cell : cells_) {
      if (cell.month < 0) continue;
      int& index = monthIndex[static_cast<std::size_t>(cell.month)];
      if (index < 0) {
        index = static_cast<int>(tally.months.size());
        tally.months.emplace_back().month = cell.month;
        areaIndex.emplace_back();
      }
      MonthFigures& month = tally.months[static_cast<std::size_t>(index)];
      Add(month.total, cell.figures);
      Add(month.types[cell.type], cell.figures);
      Add(month.kinds[cell.kind], cell.figures);
      if (cell.area < 0) continue;
      auto [place, added] = areaIndex[static_cast<std::size_t>(index)].try_emplace(cell.area, month.areas.size());
      if (added) month.areas.push_back(AreaFigures{areas_[static_cast<std::size_t>(cell.area)].name, {}});
      Add(month.areas[place->second].figures, cell.figures);
    }
    std::sort(tally.months.begin(), tally.months.end(),
              [](const MonthFigures& a, const MonthFigures& b) { return a.month < b.month; });
  }

  static void Add(Figures& sum, const Figures& part) {
    sum.count += part.count;
    sum.bytes += part.bytes;
  }

  // What a place of the column sums gathered, to its cell.
  struct AddToCell {
    CellTable* table;
    void operator()(std::uint32_t cell, std::int64_t count, std::int64_t bytes) const {
      Add(table->cells_[cell].figures, Figures{count, bytes});
    }
  };

  int AreaIndexOf(std::string_view area) {
    const FlatIndex::Found found = areaIndex_.Find(PackText(area), static_cast<std::uint32_t>(areas_.size()));
    if (found.added) areas_.push_back(AreaFigures{std::string(area), {}});
    return static_cast<int>(found.number);
  }

  std::vector<Cell> cells_;
  // The cells by kind | type << 9 | (area + 1) << 18 | (month + 1) <<
  // kMonthShift, which is never FlatIndex::kNoKey (a kind takes 9 bits and
  // is at most kNoLetter), one table for each month plus one (-1 first): a
  // tally by months looks up the cells of one month at a time, in a table
  // that stays small enough for the cache however long the log.
  std::vector<FlatIndex> cellIndexes_;
  FlatIndex* cellIndex_ = cellIndexes_.data();  // the month's
  std::vector<AreaFigures> areas_;
  FlatIndex areaIndex_;  // by the packed name, whose length byte is never 0xFF
  Sums sums_;
  bool byMonth_;
  MonthNumber month_ = -1;
  std::vector<std::uint64_t> putColumns_;  // put into the sums in this month
};

// What the lines of the date text being read have added so far, and what
// the quick way needs to know of it. It is kept apart from the rest of the
// count and handed over by value, so that it can stay in registers while the
// reader runs through a block.
struct DayState {
  // The first six characters of the date text in the top six bytes of a
  // number, as a line's first eight bytes shifted by two bytes show them; 1,
  // which no line shows, when the date text has other than six characters.
  std::uint64_t quickDate = 1;
  bool selected = false;    // whether the data lines of that date text count
  int earlier = -1;         // else the earlier month they are summed for, if any
  Figures counted;          // the counted data lines of the date text
  std::int64_t others = 0;  // and the others
};

// Counts the lines after the log header by the full rules: the log's span by
// the range reading's rules, and the chosen records into the cells and their
// days. A day is the run of data lines of one date text: what they add is
// summed as they come, and goes to the day when the date text changes. Each
// data line adds to the day's counted lines or to its others, which together
// are the log's data lines.
class LogCounter {
 public:
  LogCounter(const Selection& selection, CellTable& cells, std::vector<Figures>& days)
      : kind_(selection.kind),
        period_(selection.period),
        from_(selection.from),
        to_(selection.to),
        byMonth_(selection.byMonth),
        earlierMonths_{selection.earlier[0], selection.earlier[1]},
        cells_(&cells),
        days_(days.data()) {}

  // A line of the log header: only a period counts it, by what stands in its
  // columns, in the day its first six characters name.
  void CountHeaderLine(std::string_view line) {
    if (kind_ != Selection::Kind::kPeriod || !period_.Passes(line)) return;
    const std::int32_t size = SizeOf(line);
    cells_->AddByRules(line, size);
    if (const auto day = DayOfStamp(line.substr(0, kDateColumns))) {
      ++days_[*day].count;
      days_[*day].bytes += size;
    }
  }

  // Any line after the header. False in `more` after a data line whose date
  // text's records do not count: the lines of the same date text can be
  // passed over.
  struct Counted {
    DayState day;
    bool more;
  };
  Counted CountLine(std::string_view line, DayState day) {
    const std::uint64_t key = DateKeyOf(line);
    bool dataLine = key == dateKey_;
    if (!dataLine) {
      const WholeNumber number = ConvertField(line.substr(0, kDateColumns));
      if (number.Converted()) {
        dataLine = true;
        NewDateText(day, key, line.substr(0, kDateColumns), number.value);
      }
    }
    const bool counted = kind_ == Selection::Kind::kPeriod ? period_.Passes(line) : dataLine && day.selected;
    if (counted) {
      const std::int32_t size = SizeOf(line);
      cells_->AddByRules(line, size);
      // A line of the period that is no data line names no day.
      if (dataLine) {
        ++day.counted.count;
        day.counted.bytes += size;
      }
    } else if (dataLine) {
      ++day.others;
      if (day.earlier >= 0) {
        ++earlier_[day.earlier].count;
        earlier_[day.earlier].bytes += SizeOf(line);
      }
    }
    return {day, !dataLine || day.selected || day.earlier >= 0};
  }

  // The date text of the last data line, when it has six characters and its
  // records do not count: the lines that begin with it are data lines of the
  // same day, which only add to the log's data lines.
  [[nodiscard]] std::string_view SkippableDate(const DayState& day) const {
    return !day.selected && day.earlier < 0 && dateText_.Length() == kDateColumns ? dateText_.View()
                                                                                  : std::string_view();
  }

  LogSpan Finish(DayState& day, Figures (&earlier)[2]) {
    FlushDay(day);
    earlier[0] = earlier_[0];
    earlier[1] = earlier_[1];
    return log_;
  }

  // The date texts of the first and of the last data line.
  [[nodiscard]] const ShortText& FirstDateText() const { return firstDateText_; }
  [[nodiscard]] const ShortText& LastDateText() const { return dateText_; }

 private:
  // What the data lines of the date text added goes to its day.
  void FlushDay(DayState& day) {
    log_.records += day.counted.count + day.others;
    if (dayNumber_ >= 0) {
      days_[dayNumber_].count += day.counted.count;
      days_[dayNumber_].bytes += day.counted.bytes;
    }
    day.counted = {};
    day.others = 0;
  }

  void NewDateText(DayState& day, std::uint64_t key, std::string_view text, std::int32_t number) {
    FlushDay(day);
    if (log_.firstDate == 0) log_.firstDate = number;
    log_.lastDate = number;
    if (log_.days++ == 0) firstDateText_.Assign(text);
    dateKey_ = key;
    dateText_.Assign(text);
    // A line's first eight bytes shifted by two bytes end in a byte 0.
    day.quickDate = text.size() == kDateColumns ? key << 16 : 1;
    const auto dayNumber = DayOfStamp(text);
    dayNumber_ = dayNumber ? *dayNumber : -1;
    if (byMonth_) cells_->SetMonth(dayNumber ? MonthOf(*dayNumber) : -1);
    switch (kind_) {
      case Selection::Kind::kWholeLog:
        day.selected = true;
        break;
      case Selection::Kind::kDays:
        day.selected = dayNumber && *dayNumber >= from_ && *dayNumber <= to_;
        break;
      case Selection::Kind::kPeriod:
        // The period has at most six characters: the date text decides.
        day.selected = text.size() == kDateColumns && period_.Passes(text);
        break;
    }
    day.earlier = -1;
    if (!day.selected && dayNumber && (earlierMonths_[0] >= 0 || earlierMonths_[1] >= 0)) {
      const MonthNumber month = MonthOf(*dayNumber);
      for (int i = 0; i < 2; ++i) {
        if (month == earlierMonths_[i]) day.earlier = i;
      }
    }
  }

  Selection::Kind kind_;
  PeriodTest period_;
  DayNumber from_;
  DayNumber to_;
  bool byMonth_;
  MonthNumber earlierMonths_[2];
  Figures earlier_[2];
  CellTable* cells_;
  Figures* days_;
  LogSpan log_;
  std::uint64_t dateKey_ = kNoPackedText;  // the date text of the last data line, packed
  ShortText dateText_;
  ShortText firstDateText_;
  DayNumber dayNumber_ = -1;
};

// The counting for LineReader::ForEachLine: the common records the quick
// way, everything else by the counter's full rules.
class LogTally {
 public:
  LogTally(LogCounter& counter, CellTable::Sums& sums) : counter_(&counter), sums_(sums.Places()) {}

  // A data line of the same date text as the one before, six characters
  // long, with all its columns and a plain size, whose columns 7 to 14 are in
  // the column sums.
  bool Count(std::string_view line) {
    if constexpr (!kWordsAtOnce) return false;
    // Each test fails seldom: the common way is laid out straight.
    // Lines of 15 to 22 characters: all columns and a size of at most eight
    // digits.
    if (line.size() - (kSizeColumn + 1) > sizeof(std::uint64_t) - 1) [[unlikely]]
      return false;
    if (LoadWord(line.data()) << 16 != day_.quickDate) [[unlikely]]
      return false;
    if (!day_.selected) [[unlikely]] {
      // A line of an earlier month is summed by the full rules.
      if (day_.earlier >= 0) return false;
      ++day_.others;
      return true;
    }
    std::int32_t size = 0;
    if (!QuickSize(line, size)) [[unlikely]]
      return false;
    CellTable::Sums::Place* const place = CellTable::Sums::Find(sums_, LoadWord(line.data() + kKindColumn));
    if (place == nullptr) [[unlikely]]
      return false;
    ++place->count;
    place->bytes += size;
    ++day_.counted.count;
    day_.counted.bytes += size;
    return true;
  }

  bool CountRare(std::string_view line) {
    const LogCounter::Counted counted = counter_->CountLine(line, day_);
    day_ = counted.day;
    return counted.more;
  }

  [[nodiscard]] std::string_view SkippableDate() const { return counter_->SkippableDate(day_); }
  void AddSkipped(std::int64_t lines) { day_.others += lines; }
  LogSpan Finish(Figures (&earlier)[2]) { return counter_->Finish(day_, earlier); }

 private:
  DayState day_;
  LogCounter* counter_;
  CellTable::Sums::Place* sums_;
};

}  // namespace

PartTally TallyPart(const OpenFile& log, const Selection& selection, const LineReading& reading, bool withHeader) {
  PartTally part;
  TrafficTally& tally = part.tally;
  tally.days.assign(kDayCount, Figures{});
  CellTable cells(selection.byMonth);
  LogCounter counter(selection, cells, tally.days);
  LineReader reader(log, "TallyTrafficLog", reading);

  // The log header ends at the first empty line; a log without one is all
  // header.
  std::string_view line;
  if (withHeader) {
    while (reader.NextLine(line) && !line.empty()) counter.CountHeaderLine(line);
  }

  LogTally tallying(counter, cells.Columns());
  for (;;) {
    tallying = reader.ForEachLine(tallying);
    if (reader.AtEnd()) break;
    // A day whose records do not count: its further lines only add to the
    // log's data lines, and the reader passes over them at once.
    const std::string_view date = tallying.SkippableDate();
    if (!date.empty()) tallying.AddSkipped(reader.SkipLines<true>(date));
  }
  tally.log = tallying.Finish(tally.earlier);
  cells.Finish(tally);
  part.firstDateText = counter.FirstDateText();
  part.lastDateText = counter.LastDateText();
  part.endedByCtrlZ = reader.MetCtrlZ();
  return part;
}

void FindDaySpan(TrafficTally& tally) {
  tally.firstDay = tally.lastDay = -1;
  for (DayNumber day = 0; day < kDayCount; ++day) {
    if (tally.days[static_cast<std::size_t>(day)].count == 0) continue;
    if (tally.firstDay < 0) tally.firstDay = day;
    tally.lastDay = day;
  }
}

TrafficTally TallyTrafficLog(const OpenFile& log, const Selection& selection) {
  TrafficTally tally = TallyPart(log, selection, LineReading{}, true).tally;
  FindDaySpan(tally);
  return tally;
}

}  // namespace traffic::stat
