// The HTML format: one page that needs nothing else. Its style and its
// charts (inline SVG) stand in the page; it holds no script, and its
// Content-Security-Policy forbids loading anything, so it can be published
// as it is and opened anywhere, a phone too.
#include <algorithm>
#include <charconv>
#include <iterator>
#include <string>
#include <system_error>

#include "amounts.h"
#include "day_axis.h"
#include "escapes.h"
#include "formats.h"
#include "html_parts.h"

namespace traffic::stat {
namespace {

constexpr std::string_view kHead = R"(<!DOCTYPE html>
<html lang="en">
<head>
<meta charset="utf-8">
<meta http-equiv="Content-Security-Policy" content="default-src 'none'; style-src 'unsafe-inline'; base-uri 'none'; form-action 'none'">
<meta name="viewport" content="width=device-width, initial-scale=1">
)";

// The charts are drawn 360 units wide and shown at most 30rem wide: on a
// phone of 360 px their 13-unit text is still 12 px, and on a desktop it is
// not much more than the page's own. On a phone, a row of a table of
// figures puts its label on a line of its own above the three figures, so
// that ten-digit byte sums still fit. From about 1000 px on, a desktop's
// width, a chart and its table (or the two charts of days) stand side by
// side; narrower, one column. Print takes A4 in the light scheme
// (dark text on paper, which gets no background).
constexpr std::string_view kStyle = R"(<style>
body{font-family:system-ui,-apple-system,"Segoe UI",sans-serif;margin:0 auto;max-width:60rem;padding:1rem;color:#1d2733;background:#fff;line-height:1.4}
h1{font-size:1.4rem;margin:.2rem 0 .6rem}
h2{font-size:1.1rem;margin:1.6rem 0 .4rem}
code{overflow-wrap:anywhere}
table{border-collapse:collapse;font-variant-numeric:tabular-nums;margin:.4rem 0}
th,td{padding:.15rem .6rem;text-align:right;border-bottom:1px solid #dde3ea}
th:first-child,td:first-child{text-align:left}
.scroll{overflow-x:auto}
svg{display:block;width:100%;height:auto;max-width:30rem}
svg text{font-size:13px;fill:#1d2733}
.none{fill:#5b6773}
.pair>*{min-width:0}
nav{display:flex;flex-wrap:wrap;gap:.2rem 1.4rem}
a{color:#1f5fb4}
@media screen and (min-width:62.5rem){body{max-width:80rem}.pair{display:grid;grid-template-columns:repeat(2,minmax(0,1fr));gap:0 2.5rem;align-items:start}}
.estimate{font-style:italic}
@media (max-width:32rem){body{padding:.5rem;font-size:.95rem}th,td{padding:.15rem .3rem}.figures{width:100%}.figures tr{display:grid;grid-template-columns:repeat(3,1fr);border-bottom:1px solid #dde3ea}.figures th,.figures td{border:0}.figures :is(th,td):first-child{grid-column:1/-1;padding-top:.3rem}}
.bar{fill:#3a7bd5}
.msg{fill:#2e9e6a}
.axis{stroke:#9aa7b4;stroke-width:1}
@media screen and (prefers-color-scheme:dark){body{background:#111820;color:#e3e8ee}a{color:#8ab4f8}svg text{fill:#e3e8ee}.none{fill:#aab4be}th,td,.figures tr{border-color:#33404d}}
@page{size:A4;margin:15mm}
@media print{body{max-width:none;padding:0;font-size:10pt}svg{max-width:100mm}svg,tr,h2{break-inside:avoid}h2{break-after:avoid}}
</style>
</head>
<body>
)";

constexpr double kChartWidth = 360;
// The characters of 13-unit text that fit along a chart, with room to
// spare for wide glyphs.
constexpr std::size_t kLabelRoom = 44;
constexpr double kCharacterWidth = 7.5;
// Text keeps this far from the chart's edges: a glyph may reach a little
// beyond its origin.
constexpr double kInset = 2;

std::string Number(std::int64_t value) { return std::to_string(value); }

// A coordinate of a chart: two decimal places at most. std::to_chars
// rounds as printf's "%.2f" does, without the locale and the big-number
// arithmetic that make printf the costliest part of drawing a chart.
std::string Coordinate(double value) {
  char text[352];  // the longest a double takes in fixed notation with two decimals
  const auto [end, error] = std::to_chars(std::begin(text), std::end(text), value, std::chars_format::fixed, 2);
  std::string_view coordinate(text, error == std::errc() ? static_cast<std::size_t>(end - text) : 0);
  while (!coordinate.empty() && coordinate.back() == '0') coordinate.remove_suffix(1);
  if (!coordinate.empty() && coordinate.back() == '.') coordinate.remove_suffix(1);
  if (coordinate == "-0") coordinate = "0";
  return std::string(coordinate);
}

// "1996-05-02": the hundred years of the calendar all have four digits.
std::string IsoDate(DayNumber day) {
  const CalendarDate date = DateOf(day);
  const int digits[] = {date.year / 1000 % 10, date.year / 100 % 10, date.year / 10 % 10, date.year % 10,
                        date.month / 10,       date.month % 10,      date.day / 10,       date.day % 10};
  std::string text = "0000-00-00";
  constexpr std::size_t kPlaces[] = {0, 1, 2, 3, 5, 6, 8, 9};
  for (std::size_t i = 0; i < std::size(kPlaces); ++i) text[kPlaces[i]] = static_cast<char>('0' + digits[i]);
  return text;
}

// What hovering a bar shows: the exact figures.
std::string FiguresTitle(const Figures& figures) {
  return CountOf(figures.count, "message", "messages") + ", " + CountOf(figures.bytes, "byte", "bytes");
}

void PutTitle(TextOutput& out, std::string_view label, const Figures& figures) {
  out.Put("<title>");
  PutHtmlText(out, label);
  out.Put(": " + FiguresTitle(figures) + "</title>");
}

// The dates under a chart of days, each under the middle of its bar and
// kept inside the chart; a label that would run into the one before is
// left out.
void PutDayAxis(TextOutput& out, const TrafficView& view, double left, double step, double baseline) {
  double freeFrom = kInset;
  for (const AxisDate& date : AxisDates(view.days.front().day, view.days.back().day, kLabelRoom)) {
    const double middle = left + step * (static_cast<double>(date.day - view.days.front().day) + 0.5);
    const double width = kCharacterWidth * static_cast<double>(date.label.size());
    const double start = std::clamp(middle - width / 2, kInset, kChartWidth - kInset - width);
    if (start < freeFrom) continue;
    freeFrom = start + width + kCharacterWidth;
    out.Put("<line class=\"axis\" x1=\"" + Coordinate(middle) + "\" y1=\"122\" x2=\"" + Coordinate(middle) +
            "\" y2=\"126\"/><text x=\"" + Coordinate(start + width / 2) + "\" y=\"" + Coordinate(baseline) +
            "\" text-anchor=\"middle\">" + date.label + "</text>\n");
  }
}

// Bars over the days, left to right, one for each day with traffic, its
// date and figures as its title; the busiest day's figure above, dates at
// steps below. A few days get bars of a readable width in the middle.
void PutDayChart(TextOutput& out, const TrafficView& view, std::string_view label, bool messages) {
  constexpr double kTop = 22;
  constexpr double kHeight = 100;
  constexpr double kBottom = kTop + kHeight;
  constexpr double kWidestBar = 28;
  std::int64_t most = 0;
  for (const DayRow& row : view.days) most = std::max(most, messages ? row.figures.count : row.figures.bytes);
  out.Put("<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 360 146\" role=\"img\" aria-label=\"");
  out.Put(label);
  out.Put("\">\n");
  const double count = static_cast<double>(view.days.size());
  const double step = std::min(kChartWidth / count, kWidestBar / 0.8);
  const double left = (kChartWidth - step * count) / 2;
  const double barWidth = step >= 2 ? step * 0.8 : step;
  for (std::size_t i = 0; i < view.days.size(); ++i) {
    const Figures& figures = view.days[i].figures;
    const std::int64_t value = messages ? figures.count : figures.bytes;
    if (value <= 0 || most <= 0) continue;
    const double height = std::max(kHeight * static_cast<double>(value) / static_cast<double>(most), 0.5);
    // Put piece by piece: a literal in front of a temporary string makes
    // GCC 12 at -O3 warn of an overlapping copy (-Wrestrict).
    out.Put(messages ? "<rect class=\"msg\" x=\"" : "<rect class=\"bar\" x=\"");
    out.Put(Coordinate(left + step * static_cast<double>(i) + (step - barWidth) / 2));
    out.Put("\" y=\"");
    out.Put(Coordinate(kBottom - height));
    out.Put("\" width=\"");
    out.Put(Coordinate(barWidth));
    out.Put("\" height=\"");
    out.Put(Coordinate(height));
    out.Put("\">");
    PutTitle(out, IsoDate(view.days[i].day), figures);
    out.Put("</rect>\n");
  }
  out.Put("<line class=\"axis\" x1=\"0\" y1=\"122\" x2=\"360\" y2=\"122\"/>\n");
  if (most <= 0) {
    out.Put(view.days.size() == 1
                ? "<text class=\"none\" x=\"180\" y=\"76\" text-anchor=\"middle\">No traffic on this day</text>\n"
                : "<text class=\"none\" x=\"180\" y=\"76\" text-anchor=\"middle\">No traffic on these days</text>\n");
  } else {
    out.Put("<text x=\"2\" y=\"14\">Busiest day: " +
            (messages ? CountOf(most, "message", "messages") : ReadableBytes(most)) + "</text>\n");
  }
  PutDayAxis(out, view, left, step, 140);
  out.Put("</svg>\n");
}

struct Bar {
  std::string label;
  Figures figures;
};

// Horizontal bars of bytes, one row each, the largest filling the room
// between the labels and the figures; each bar's title holds its exact
// figures.
void PutBarChart(TextOutput& out, std::string_view label, const std::vector<Bar>& bars) {
  constexpr int kRow = 20;
  constexpr double kBarsLeft = 150;
  constexpr double kBarWidth = 128;
  std::int64_t most = 0;
  for (const Bar& bar : bars) most = std::max(most, bar.figures.bytes);
  const int height = kRow * static_cast<int>(bars.size()) + 4;
  out.Put("<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 360 " + Number(height) +
          "\" role=\"img\" aria-label=\"");
  out.Put(label);
  out.Put("\">\n");
  for (std::size_t i = 0; i < bars.size(); ++i) {
    const int y = kRow * static_cast<int>(i);
    const std::int64_t bytes = bars[i].figures.bytes;
    out.Put("<text x=\"2\" y=\"" + Number(y + 15) + "\">");
    PutHtmlText(out, bars[i].label);
    out.Put("</text>");
    if (bytes > 0 && most > 0) {
      const double width = std::max(kBarWidth * static_cast<double>(bytes) / static_cast<double>(most), 0.5);
      out.Put("<rect class=\"bar\" x=\"" + Coordinate(kBarsLeft) + "\" y=\"" + Number(y + 4) + "\" width=\"" +
              Coordinate(width) + "\" height=\"14\">");
      PutTitle(out, bars[i].label, bars[i].figures);
      out.Put("</rect>");
    }
    out.Put("<text x=\"358\" y=\"" + Number(y + 15) + "\" text-anchor=\"end\">" + ReadableBytes(bytes) + "</text>\n");
  }
  out.Put("</svg>\n");
}

void PutFiguresCells(TextOutput& out, const Figures& figures) {
  out.Put("<td>" + Number(figures.count) + "</td><td>" + Number(figures.bytes) + "</td><td>" +
          Number(AverageOf(figures)) + "</td></tr>\n");
}

std::string LetterLabel(const LetterRow& row) {
  std::string label(1, row.letter);
  if (!row.meaning.empty()) {
    label += ' ';
    label += row.meaning;
  }
  return label;
}

void PutLetterSection(TextOutput& out, std::string_view title, const std::vector<LetterRow>& rows) {
  out.Put("<h2>");
  out.Put(title);
  out.Put("</h2>\n");
  std::vector<Bar> bars;
  for (const LetterRow& row : rows) bars.push_back(Bar{LetterLabel(row), row.figures});
  out.Put("<div class=\"pair\">\n");
  PutBarChart(out, std::string(title) + ", bytes", bars);
  out.Put("<div class=\"scroll\"><table class=\"figures\">\n<tr><th>");
  out.Put(title.substr(0, title.size() - 1));
  out.Put("</th><th>Messages</th><th>Bytes</th><th>Average</th></tr>\n");
  for (const LetterRow& row : rows) {
    out.Put("<tr><td>");
    PutHtmlText(out, LetterLabel(row));
    out.Put("</td>");
    PutFiguresCells(out, row.figures);
  }
  out.Put("</table></div>\n</div>\n");
}

// The areas drawn as bars: as many as a page shows well.
constexpr std::size_t kAreaBars = 30;

void PutAreas(TextOutput& out, const TrafficView& view) {
  out.Put("<h2>Areas</h2>\n");
  if (view.areas.empty()) {
    out.Put("<p>No bulletins.</p>\n");
    return;
  }
  std::vector<Bar> bars;
  for (const AreaFigures& area : view.areas) {
    if (bars.size() == kAreaBars) break;
    bars.push_back(Bar{area.name.empty() ? "(empty)" : area.name, area.figures});
  }
  out.Put("<div class=\"pair\">\n");
  PutBarChart(out, "Areas, bytes", bars);
  out.Put(
      "<div class=\"scroll\"><table "
      "class=\"figures\">\n<tr><th>Area</th><th>Messages</th><th>Bytes</th><th>Average</th></tr>\n");
  for (const AreaFigures& area : view.areas) {
    out.Put("<tr><td>");
    PutHtmlText(out, area.name.empty() ? "(empty)" : area.name);
    out.Put("</td>");
    PutFiguresCells(out, area.figures);
  }
  out.Put("</table></div>\n</div>\n");
  if (view.areas.size() < view.areaCount) {
    const std::size_t more = view.areaCount - view.areas.size();
    out.Put("<p>And " + Number(static_cast<std::int64_t>(more)) +
            (more == 1 ? " more area.</p>\n" : " more areas.</p>\n"));
  }
}

void PutDays(TextOutput& out, const TrafficView& view) {
  out.Put("<div class=\"pair\">\n<div>\n<h2>Bytes per day</h2>\n");
  PutDayChart(out, view, "Bytes per day", false);
  out.Put("</div>\n<div>\n<h2>Messages per day</h2>\n");
  PutDayChart(out, view, "Messages per day", true);
  out.Put("</div>\n</div>\n");
}

void PutDayTable(TextOutput& out, const TrafficView& view) {
  out.Put("<h2>Days</h2>\n<details><summary>" + CountOf(static_cast<std::int64_t>(view.days.size()), "day", "days") +
          "</summary>\n<div class=\"scroll\"><table>\n<tr><th>Day</th><th>Messages</th><th>Bytes</th></tr>\n");
  for (const DayRow& row : view.days) {
    out.Put("<tr><td>" + StampOf(row.day) + "</td><td>" + Number(row.figures.count) + "</td><td>" +
            Number(row.figures.bytes) + "</td></tr>\n");
  }
  out.Put("</table></div>\n</details>\n");
}

}  // namespace

namespace html {

void PutPageStart(TextOutput& out, std::string_view title, std::string_view version) {
  out.Put(kHead);
  out.Put("<meta name=\"generator\" content=\"trafficstat ");
  out.Put(version);
  out.Put("\">\n<title>");
  PutHtmlText(out, title);
  out.Put("</title>\n");
  out.Put(kStyle);
}

void PutCounted(TextOutput& out, const TrafficView& view) {
  out.Put("<p>Counted: ");
  PutHtmlText(out, view.selection);
  out.Put(": <strong>" + CountOf(view.total.count, "message", "messages") + ", " + ReadableBytes(view.total.bytes) +
          "</strong>");
  if (view.total.bytes >= 1000) out.Put(" (" + Number(view.total.bytes) + " bytes)");
  out.Put(", average " + ReadableBytes(AverageOf(view.total)) + ".</p>\n");
  if (view.comparison) PutComparison(out, *view.comparison);
}

// Against each earlier month the log holds: the change in messages and in
// bytes, with its sign and percentage; the estimate marked as one.
void PutComparison(TextOutput& out, const MonthComparison& comparison) {
  const auto against = [&](const std::optional<EarlierMonth>& earlier) {
    if (!earlier) return;
    out.Put("<p>Against " + MonthName(earlier->month) + ": " +
            ChangeText(comparison.figures.count, earlier->figures.count, "message", "messages") + ", " +
            ChangeText(comparison.figures.bytes, earlier->figures.bytes, "byte", "bytes") + ".</p>\n");
  };
  against(comparison.monthBefore);
  against(comparison.yearBefore);
  if (const auto& estimate = comparison.estimate) {
    out.Put("<p class=\"estimate\">Estimate for the whole month: " +
            CountOf(estimate->figures.count, "message", "messages") + ", " + ReadableBytes(estimate->figures.bytes) +
            " (from the " + Number(estimate->daysGone) + " of " + Number(estimate->days) + " days gone).</p>\n");
  }
}

void PutFigureSections(TextOutput& out, const TrafficView& view) {
  if (view.days.empty()) {
    out.Put("<p>No day to chart: no counted record names a calendar day.</p>\n");
  } else {
    PutDays(out, view);
  }
  PutAreas(out, view);
  PutLetterSection(out, "Types", view.types);
  PutLetterSection(out, "Kinds", view.kinds);
  if (!view.days.empty()) PutDayTable(out, view);
}

std::string Coordinate(double value) { return stat::Coordinate(value); }
void PutTitle(TextOutput& out, std::string_view label, const Figures& figures) { stat::PutTitle(out, label, figures); }

}  // namespace html

void WriteHtml(TextOutput& out, const TrafficView& view, std::string_view version) {
  html::PutPageStart(out, "Traffic statistics: " + view.selection, version);
  out.Put("<h1>Traffic statistics</h1>\n<p>Traffic log <code>");
  PutHtmlText(out, view.logPath);
  out.Put("</code>: data from " + SpanDate(view.log, view.log.firstDate).value_or("-") + " to " +
          SpanDate(view.log, view.log.lastDate).value_or("-") + ", " + CountOf(view.log.records, "record", "records") +
          " on " + CountOf(view.log.days, "day", "days") + ".</p>\n");
  html::PutCounted(out, view);
  html::PutFigureSections(out, view);
  out.Put("</body>\n</html>\n");
}

}  // namespace traffic::stat
