// The text format: a few lines about the log and the range, then aligned
// tables of types, kinds, areas and days, the days with a bar of their bytes.
#include <algorithm>
#include <string>
#include <vector>

#include "amounts.h"
#include "escapes.h"
#include "formats.h"

namespace traffic::stat {
namespace {

// A table of cells: the first column left-aligned, the others right-aligned,
// each as wide as its widest cell, two blanks between columns.
class Table {
 public:
  explicit Table(std::vector<std::string> header) { rows_.push_back(std::move(header)); }
  void Add(std::vector<std::string> row) { rows_.push_back(std::move(row)); }

  [[nodiscard]] std::vector<std::size_t> Widths() const {
    std::vector<std::size_t> widths(rows_.front().size(), 0);
    for (const auto& row : rows_) {
      for (std::size_t i = 0; i < row.size(); ++i) widths[i] = std::max(widths[i], TerminalWidth(row[i]));
    }
    return widths;
  }
  [[nodiscard]] static std::size_t Width(const std::vector<std::size_t>& widths) {
    std::size_t width = 0;
    for (std::size_t w : widths) width += w + 2;
    return width - 2;
  }
  [[nodiscard]] const std::vector<std::vector<std::string>>& Rows() const { return rows_; }

  // Writes row `r` in columns of `widths` (from Widths(), made once for
  // the table: a table of every day has thousands of rows); `after` is
  // called at its end, before the line end.
  template <typename After>
  void PutRow(TextOutput& out, const std::vector<std::size_t>& widths, std::size_t r, After after) const {
    const auto& row = rows_[r];
    for (std::size_t i = 0; i < row.size(); ++i) {
      const std::size_t width = TerminalWidth(row[i]);
      if (i > 0) out.Put("  ");
      if (i > 0) out.Put(std::string(widths[i] - width, ' '));
      PutTerminalText(out, row[i]);
      if (i == 0 && row.size() > 1) out.Put(std::string(widths[i] - width, ' '));
    }
    after(r);
    out.Put('\n');
  }
  void Put(TextOutput& out) const {
    const std::vector<std::size_t> widths = Widths();
    for (std::size_t r = 0; r < rows_.size(); ++r) PutRow(out, widths, r, [](std::size_t) {});
  }

 private:
  std::vector<std::vector<std::string>> rows_;
};

std::string Number(std::int64_t value) { return std::to_string(value); }

std::vector<std::string> FiguresRow(std::string label, const Figures& figures) {
  return {std::move(label), Number(figures.count), Number(figures.bytes), Number(AverageOf(figures))};
}

void PutLetterTable(TextOutput& out, std::string_view title, const std::vector<LetterRow>& rows) {
  Table table({std::string(title), "Messages", "Bytes", "Average"});
  for (const LetterRow& row : rows) {
    std::string label(1, row.letter);
    if (!row.meaning.empty()) {
      label += ' ';
      label += row.meaning;
    }
    table.Add(FiguresRow(label, row.figures));
  }
  table.Put(out);
}

// A bar of `eighths` eighths of a character: block characters, the last
// one partly filled, or "#" for each whole character.
void PutBar(TextOutput& out, std::int64_t eighths, bool blocks) {
  if (!blocks) {
    out.Put(std::string(static_cast<std::size_t>((eighths + 4) / 8), '#'));
    return;
  }
  constexpr std::string_view kFull = "\u2588";
  // U+2589 (seven eighths) down to U+258F (one eighth).
  constexpr std::string_view kPart[] = {"", "\u258F", "\u258E", "\u258D", "\u258C", "\u258B", "\u258A", "\u2589"};
  for (std::int64_t i = 0; i < eighths / 8; ++i) out.Put(kFull);
  out.Put(kPart[eighths % 8]);
}

void PutDays(TextOutput& out, const TrafficView& view, const Terminal& terminal) {
  Table table({"Day", "Messages", "Bytes"});
  std::int64_t most = 0;
  for (const DayRow& row : view.days) {
    table.Add({StampOf(row.day), Number(row.figures.count), Number(row.figures.bytes)});
    most = std::max(most, row.figures.bytes);
  }
  // The bars fill what the terminal leaves beside the table, at least ten
  // characters.
  constexpr std::size_t kLeast = 10;
  const std::vector<std::size_t> widths = table.Widths();
  const std::size_t beside = Table::Width(widths) + 2;
  const std::size_t room = terminal.width > beside + kLeast ? terminal.width - beside : kLeast;
  for (std::size_t r = 0; r < table.Rows().size(); ++r) {
    table.PutRow(out, widths, r, [&](std::size_t row) {
      if (row == 0 || most == 0) return;
      const std::int64_t bytes = view.days[row - 1].figures.bytes;
      if (bytes == 0) return;
      out.Put("  ");
      const double share = static_cast<double>(bytes) / static_cast<double>(most);
      PutBar(out, std::max<std::int64_t>(1, static_cast<std::int64_t>(share * static_cast<double>(room) * 8 + 0.5)),
             terminal.blocks);
    });
  }
}

// Against each earlier month the log holds, and the estimate of the month
// in progress, marked as one.
void PutComparison(TextOutput& out, const MonthComparison& comparison) {
  const auto against = [&](const std::optional<EarlierMonth>& earlier) {
    if (!earlier) return;
    out.Put("  against " + MonthStamp(earlier->month) + ": " +
            ChangeText(comparison.figures.count, earlier->figures.count, "message", "messages") + ", " +
            ChangeText(comparison.figures.bytes, earlier->figures.bytes, "byte", "bytes") + "\n");
  };
  against(comparison.monthBefore);
  against(comparison.yearBefore);
  if (const auto& estimate = comparison.estimate) {
    out.Put("  estimate for the whole month: " + CountOf(estimate->figures.count, "message", "messages") + ", " +
            CountOf(estimate->figures.bytes, "byte", "bytes") + " (from " + Number(estimate->daysGone) + " of " +
            Number(estimate->days) + " days)\n");
  }
}

}  // namespace

void WriteText(TextOutput& out, const TrafficView& view, const Terminal& terminal) {
  out.Put("Traffic log: ");
  PutTerminalText(out, view.logPath);
  out.Put('\n');
  const auto first = SpanDate(view.log, view.log.firstDate);
  const auto last = SpanDate(view.log, view.log.lastDate);
  out.Put("  data from " + first.value_or("-") + " to " + last.value_or("-") + ", " +
          CountOf(view.log.records, "record", "records") + " on " + CountOf(view.log.days, "day", "days") + "\n");
  out.Put("Counted: ");
  PutTerminalText(out, view.selection);  // the period as given
  out.Put('\n');
  out.Put("  " + CountOf(view.total.count, "message", "messages") + ", " + CountOf(view.total.bytes, "byte", "bytes") +
          ", average " + Number(AverageOf(view.total)) + "\n");
  if (view.comparison) PutComparison(out, *view.comparison);
  out.Put('\n');

  PutLetterTable(out, "Type", view.types);
  out.Put('\n');
  PutLetterTable(out, "Kind", view.kinds);
  out.Put('\n');

  Table areas({"Area", "Messages", "Bytes", "Average"});
  for (const AreaFigures& area : view.areas)
    areas.Add(FiguresRow(area.name.empty() ? "(empty)" : area.name, area.figures));
  areas.Put(out);
  if (view.areas.size() < view.areaCount) {
    const std::size_t more = view.areaCount - view.areas.size();
    out.Put("  and " + Number(static_cast<std::int64_t>(more)) + (more == 1 ? " more area\n" : " more areas\n"));
  }
  if (view.days.empty()) return;
  out.Put('\n');
  PutDays(out, view, terminal);
}

}  // namespace traffic::stat
