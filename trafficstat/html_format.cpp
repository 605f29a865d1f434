// The HTML format: one page that needs nothing else. Its style and its
// charts (inline SVG) stand in the page; it holds no script, and its
// Content-Security-Policy forbids loading anything, so it can be published
// as it is and opened anywhere, a phone too.
#include <algorithm>
#include <cstdio>
#include <string>

#include "escapes.h"
#include "formats.h"

namespace traffic::stat {
namespace {

constexpr std::string_view kHead = R"(<!DOCTYPE html>
<html lang="en">
<head>
<meta charset="utf-8">
<meta http-equiv="Content-Security-Policy" content="default-src 'none'; style-src 'unsafe-inline'; base-uri 'none'; form-action 'none'">
<meta name="viewport" content="width=device-width, initial-scale=1">
)";

constexpr std::string_view kStyle = R"(<style>
body{font-family:system-ui,-apple-system,"Segoe UI",sans-serif;margin:0 auto;max-width:60rem;padding:1rem;color:#1d2733;background:#fff;line-height:1.4}
h1{font-size:1.4rem;margin:.2rem 0 .6rem}
h2{font-size:1.1rem;margin:1.6rem 0 .4rem}
code{overflow-wrap:anywhere}
table{border-collapse:collapse;font-variant-numeric:tabular-nums;margin:.4rem 0}
th,td{padding:.15rem .6rem;text-align:right;border-bottom:1px solid #dde3ea}
th:first-child,td:first-child{text-align:left}
.scroll{overflow-x:auto}
svg{display:block;width:100%;height:auto;max-width:42rem}
svg text{font-size:13px;fill:#1d2733}
@media (max-width:32rem){body{padding:.5rem;font-size:.95rem}th,td{padding:.15rem .3rem}}
.bar{fill:#3a7bd5}
.msg{fill:#2e9e6a}
.axis{stroke:#9aa7b4;stroke-width:1}
@media (prefers-color-scheme:dark){body{background:#111820;color:#e3e8ee}svg text{fill:#e3e8ee}th,td{border-color:#33404d}}
</style>
</head>
<body>
)";

std::string Number(std::int64_t value) { return std::to_string(value); }

// A coordinate of a chart: one decimal place is enough.
std::string Coordinate(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f", value);
  std::string coordinate(text);
  if (coordinate.size() > 2 && coordinate.compare(coordinate.size() - 2, 2, ".0") == 0)
    coordinate.resize(coordinate.size() - 2);
  return coordinate;
}

// Bars over the days, left to right, as one path; the largest value and the
// first and last day stand beside it.
void PutDayChart(TextOutput& out, const TrafficView& view, std::string_view label, bool messages) {
  constexpr double kWidth = 480;
  constexpr double kHeight = 120;
  constexpr double kTop = 18;
  constexpr double kBottom = kTop + kHeight;
  std::int64_t most = 0;
  for (const DayRow& row : view.days) most = std::max(most, messages ? row.figures.count : row.figures.bytes);
  out.Put("<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 480 156\" role=\"img\" aria-label=\"");
  out.Put(label);
  out.Put("\">\n<path class=\"");
  out.Put(messages ? "msg" : "bar");
  out.Put("\" d=\"");
  const double step = kWidth / static_cast<double>(std::max<std::size_t>(view.days.size(), 1));
  for (std::size_t i = 0; i < view.days.size(); ++i) {
    const std::int64_t value = messages ? view.days[i].figures.count : view.days[i].figures.bytes;
    if (value == 0 || most == 0) continue;
    const double height = kHeight * static_cast<double>(value) / static_cast<double>(most);
    out.Put("M" + Coordinate(step * static_cast<double>(i)) + " " + Coordinate(kBottom - height) + "h" +
            Coordinate(std::max(step * 0.85, 0.4)) + "V" + Coordinate(kBottom) + "H" +
            Coordinate(step * static_cast<double>(i)) + "z");
  }
  out.Put("\"/>\n<line class=\"axis\" x1=\"0\" y1=\"138\" x2=\"480\" y2=\"138\"/>\n");
  out.Put("<text x=\"0\" y=\"12\">" + Number(most) + (messages ? " messages" : " bytes") + "</text>\n");
  if (!view.days.empty()) {
    out.Put("<text x=\"0\" y=\"154\">" + StampOf(view.days.front().day) + "</text>\n");
    out.Put("<text x=\"480\" y=\"154\" text-anchor=\"end\">" + StampOf(view.days.back().day) + "</text>\n");
  }
  out.Put("</svg>\n");
}

struct Bar {
  std::string label;
  std::int64_t value;
};

// Horizontal bars, one row each, the largest filling the width.
void PutBarChart(TextOutput& out, std::string_view label, const std::vector<Bar>& bars) {
  constexpr int kRow = 20;
  constexpr double kLabelWidth = 140;
  constexpr double kBarWidth = 270;
  std::int64_t most = 0;
  for (const Bar& bar : bars) most = std::max(most, bar.value);
  const int height = kRow * static_cast<int>(bars.size()) + 4;
  out.Put("<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 480 " + Number(height) +
          "\" role=\"img\" aria-label=\"");
  out.Put(label);
  out.Put("\">\n");
  for (std::size_t i = 0; i < bars.size(); ++i) {
    const int y = kRow * static_cast<int>(i);
    const double width = most > 0 ? kBarWidth * static_cast<double>(bars[i].value) / static_cast<double>(most) : 0.0;
    out.Put("<text x=\"0\" y=\"" + Number(y + 15) + "\">");
    PutHtmlText(out, bars[i].label);
    out.Put("</text><rect class=\"bar\" x=\"140\" y=\"" + Number(y + 3) + "\" width=\"" + Coordinate(width) +
            "\" height=\"15\"/><text x=\"" + Coordinate(kLabelWidth + width + 6) + "\" y=\"" + Number(y + 15) + "\">" +
            Number(bars[i].value) + "</text>\n");
  }
  out.Put("</svg>\n");
}

void PutFiguresCells(TextOutput& out, const Figures& figures) {
  out.Put("<td>" + Number(figures.count) + "</td><td>" + Number(figures.bytes) + "</td><td>" +
          Number(AverageOf(figures)) + "</td></tr>\n");
}

std::string LetterLabel(const LetterRow& row) {
  std::string label(1, row.letter);
  if (!row.meaning.empty()) label += " " + std::string(row.meaning);
  return label;
}

void PutLetterSection(TextOutput& out, std::string_view title, const std::vector<LetterRow>& rows) {
  out.Put("<h2>");
  out.Put(title);
  out.Put("</h2>\n");
  std::vector<Bar> bars;
  for (const LetterRow& row : rows) bars.push_back(Bar{LetterLabel(row), row.figures.bytes});
  PutBarChart(out, std::string(title) + ", bytes", bars);
  out.Put("<div class=\"scroll\"><table>\n<tr><th>");
  out.Put(title.substr(0, title.size() - 1));
  out.Put("</th><th>Messages</th><th>Bytes</th><th>Average</th></tr>\n");
  for (const LetterRow& row : rows) {
    out.Put("<tr><td>");
    PutHtmlText(out, LetterLabel(row));
    out.Put("</td>");
    PutFiguresCells(out, row.figures);
  }
  out.Put("</table></div>\n");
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
    bars.push_back(Bar{area.name.empty() ? "(empty)" : area.name, area.figures.bytes});
  }
  PutBarChart(out, "Areas, bytes", bars);
  out.Put("<div class=\"scroll\"><table>\n<tr><th>Area</th><th>Messages</th><th>Bytes</th><th>Average</th></tr>\n");
  for (const AreaFigures& area : view.areas) {
    out.Put("<tr><td>");
    PutHtmlText(out, area.name.empty() ? "(empty)" : area.name);
    out.Put("</td>");
    PutFiguresCells(out, area.figures);
  }
  out.Put("</table></div>\n");
  if (view.areas.size() < view.areaCount) {
    const std::size_t more = view.areaCount - view.areas.size();
    out.Put("<p>And " + Number(static_cast<std::int64_t>(more)) +
            (more == 1 ? " more area.</p>\n" : " more areas.</p>\n"));
  }
}

void PutDays(TextOutput& out, const TrafficView& view) {
  out.Put("<h2>Bytes per day</h2>\n");
  PutDayChart(out, view, "Bytes per day", false);
  out.Put("<h2>Messages per day</h2>\n");
  PutDayChart(out, view, "Messages per day", true);
}

void PutDayTable(TextOutput& out, const TrafficView& view) {
  out.Put("<h2>Days</h2>\n<details><summary>" + Number(static_cast<std::int64_t>(view.days.size())) +
          " days</summary>\n<div class=\"scroll\"><table>\n<tr><th>Day</th><th>Messages</th><th>Bytes</th></tr>\n");
  for (const DayRow& row : view.days) {
    out.Put("<tr><td>" + StampOf(row.day) + "</td><td>" + Number(row.figures.count) + "</td><td>" +
            Number(row.figures.bytes) + "</td></tr>\n");
  }
  out.Put("</table></div>\n</details>\n");
}

}  // namespace

void WriteHtml(TextOutput& out, const TrafficView& view, std::string_view version) {
  out.Put(kHead);
  out.Put("<meta name=\"generator\" content=\"trafficstat ");
  out.Put(version);
  out.Put("\">\n<title>Traffic statistics: ");
  PutHtmlText(out, view.selection);
  out.Put("</title>\n");
  out.Put(kStyle);
  out.Put("<h1>Traffic statistics</h1>\n<p>Traffic log <code>");
  PutHtmlText(out, view.logPath);
  out.Put("</code>: data from " + SpanDate(view.log, view.log.firstDate).value_or("-") + " to " +
          SpanDate(view.log, view.log.lastDate).value_or("-") + ", " + Number(view.log.records) + " records on " +
          Number(view.log.days) + " days.</p>\n<p>Counted: ");
  PutHtmlText(out, view.selection);
  out.Put(": <strong>" + Number(view.total.count) + " messages, " + Number(view.total.bytes) +
          " bytes</strong>, average " + Number(AverageOf(view.total)) + " bytes.</p>\n");
  if (!view.days.empty()) PutDays(out, view);
  PutAreas(out, view);
  PutLetterSection(out, "Types", view.types);
  PutLetterSection(out, "Kinds", view.kinds);
  if (!view.days.empty()) PutDayTable(out, view);
  out.Put("</body>\n</html>\n");
}

}  // namespace traffic::stat
