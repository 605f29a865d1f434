/*
 * Turns counted traffic figures into the HTML of the site, straight into a TextOutput. The index
 * goes through the years from latest to earliest, and each year gets a heading, an SVG bar chart
 * and a table built from the same list of months. Each year's step scans the whole list and picks
 * out its own months. MonthPageName gives the file name used in the links, so whoever stores a
 * month page must store it under that name or the links break.
 */
#include "site_pages.h"

#include <algorithm>
#include <cstdio>

#include "amounts.h"
#include "escapes.h"
#include "html_parts.h"

namespace traffic::stat {
namespace {

std::string Number(std::int64_t value) { return std::to_string(value); }

std::string FiguresText(const Figures& figures) {
  return CountOf(figures.count, "message", "messages") + ", " + CountOf(figures.bytes, "byte", "bytes");
}

// Three cells that must stay in step with the Messages, Bytes and Average headings of the year's
// table; the row's first cell comes from the caller.
std::string FiguresCells(const Figures& figures) {
  return "<td>" + Number(figures.count) + "</td><td>" + Number(figures.bytes) + "</td><td>" +
         Number(AverageOf(figures)) + "</td>";
}

constexpr const char* kShortMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// Months are counted from January 1980 as 0: 196 is 1980 + 16 = 1996, and 196 % 12 = 4 is May. A
// month must not be negative, as -1 / 12 is 0 and would pass for 1980.
int YearOf(MonthNumber month) { return 1980 + month / 12; }

// The twelve months of a year as bars of bytes, each a link to its page
// with its exact figures as its title (the month in progress as counted so
// far, its estimate in the title); the busiest month's figure above, the
// months' names below.
void PutYearChart(TextOutput& out, int year, const std::vector<IndexMonth>& months) {
  constexpr double kTop = 22;
  constexpr double kHeight = 100;
  constexpr double kBottom = kTop + kHeight;
  constexpr double kSlot = 30;
  constexpr double kBar = 22;
  // The scale is the year's own, so bars of different years cannot be compared by height.
  std::int64_t most = 0;
  for (const IndexMonth& m : months) {
    if (YearOf(m.month) == year) most = std::max(most, m.figures.bytes);
  }
  out.Put("<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 360 146\" role=\"img\" aria-label=\"" +
          std::to_string(year) + ", bytes per month\">\n");
  for (const IndexMonth& m : months) {
    // A month without bytes gets no bar and so no link in the chart; its table row still links to
    // its page. The test also keeps the division below from a zero divisor.
    if (YearOf(m.month) != year || m.figures.bytes <= 0 || most <= 0) continue;
    // With 1000 bytes in the busiest month, one of 250 is 25 units high and starts at y = 122 - 25
    // = 97. The floor of 0.5 keeps a tiny month visible.
    const double height = std::max(kHeight * static_cast<double>(m.figures.bytes) / static_cast<double>(most), 0.5);
    // The bar is centred in its slot: May (4) starts at 30 * 4 + (30 - 22) / 2 = 124.
    const double x = kSlot * (m.month % 12) + (kSlot - kBar) / 2;
    out.Put("<a href=\"" + MonthPageName(m.month) + "\"><rect class=\"bar\" x=\"");
    out.Put(html::Coordinate(x));
    out.Put("\" y=\"");
    out.Put(html::Coordinate(kBottom - height));
    out.Put("\" width=\"");
    out.Put(html::Coordinate(kBar));
    out.Put("\" height=\"");
    out.Put(html::Coordinate(height));
    out.Put("\">");
    if (m.estimate) {
      // The month in progress: the bar is what it holds so far, its title
      // says so and gives the estimate too.
      out.Put("<title>" + MonthName(m.month) + " so far: " + FiguresText(m.figures) +
              "; estimate for the whole month: " + FiguresText(m.estimate->figures) + "</title>");
    } else {
      html::PutTitle(out, MonthName(m.month), m.figures);
    }
    out.Put("</rect></a>\n");
  }
  // The 122 is kBottom and the 360 is twelve slots of kSlot, written out; they and the viewBox
  // must change with those constants.
  out.Put("<line class=\"axis\" x1=\"0\" y1=\"122\" x2=\"360\" y2=\"122\"/>\n");
  if (most > 0) out.Put("<text x=\"2\" y=\"14\">Busiest month: " + ReadableBytes(most) + "</text>\n");
  for (int month = 0; month < 12; ++month) {
    // The middle of the slot, which is also the middle of the bar: 135 for May, whose bar runs
    // from 124 to 146.
    out.Put("<text x=\"" + html::Coordinate(kSlot * month + kSlot / 2) + "\" y=\"140\" text-anchor=\"middle\">" +
            kShortMonths[month] + "</text>\n");
  }
  out.Put("</svg>\n");
}

void PutYear(TextOutput& out, int year, const std::vector<IndexMonth>& months) {
  Figures total;
  // Only what was counted is summed; an estimate stays out of the year's total.
  for (const IndexMonth& m : months) {
    if (YearOf(m.month) != year) continue;
    total.count += m.figures.count;
    total.bytes += m.figures.bytes;
  }
  out.Put("<h2>" + std::to_string(year) + "</h2>\n<p>" + CountOf(total.count, "message", "messages") + ", " +
          ReadableBytes(total.bytes) + ".</p>\n");
  for (const IndexMonth& m : months) {
    if (YearOf(m.month) != year || !m.estimate) continue;
    out.Put("<p class=\"estimate\">" + MonthName(m.month) +
            " in progress, estimate for the whole month: " + CountOf(m.estimate->figures.count, "message", "messages") +
            ", " + ReadableBytes(m.estimate->figures.bytes) + " (from the " + Number(m.estimate->daysGone) + " of " +
            Number(m.estimate->days) + " days gone).</p>\n");
  }
  out.Put("<div class=\"pair\">\n");
  PutYearChart(out, year, months);
  out.Put(
      "<div class=\"scroll\"><table class=\"figures\">\n"
      "<tr><th>Month</th><th>Messages</th><th>Bytes</th><th>Average</th></tr>\n");
  for (const IndexMonth& m : months) {
    if (YearOf(m.month) != year) continue;
    out.Put("<tr><td><a href=\"" + MonthPageName(m.month) + "\">" + MonthName(m.month) + "</a>" +
            (m.estimate ? " so far" : "") + "</td>" + FiguresCells(m.figures) + "</tr>\n");
    // The month in progress: its estimate in a row of its own, marked as one.
    if (m.estimate) {
      out.Put("<tr class=\"estimate\"><td>" + MonthName(m.month) + ", estimate</td>" +
              FiguresCells(m.estimate->figures) + "</tr>\n");
    }
  }
  out.Put("</table></div>\n</div>\n");
}

}  // namespace

std::string MonthPageName(MonthNumber month) {
  char name[32];
  // Zero padding makes the names sort by date; the month is counted from 1 here, so 196 gives
  // 1996-05.html.
  std::snprintf(name, sizeof name, "%04d-%02d.html", YearOf(month), month % 12 + 1);
  return name;
}

void WriteMonthPage(TextOutput& out, const TrafficView& month, const MonthLinks& links, std::string_view version) {
  html::PutPageStart(out, "Traffic statistics: " + month.selection, version);
  out.Put("<nav><a href=\"index.html\">Every month</a>");
  // Either neighbour may be absent, as at the ends of the log; its link is then left out.
  if (links.before) {
    out.Put("<a href=\"" + MonthPageName(*links.before) + "\" rel=\"prev\">&larr; " + MonthName(*links.before) +
            "</a>");
  }
  if (links.after) {
    out.Put("<a href=\"" + MonthPageName(*links.after) + "\" rel=\"next\">" + MonthName(*links.after) + " &rarr;</a>");
  }
  out.Put("</nav>\n<h1>Traffic statistics: ");
  PutHtmlText(out, month.selection);
  out.Put("</h1>\n");
  html::PutCounted(out, month);
  html::PutFigureSections(out, month);
  out.Put("</body>\n</html>\n");
}

void WriteSiteIndex(TextOutput& out, const SiteIndex& index, std::string_view version) {
  const TrafficView& whole = index.whole;
  html::PutPageStart(out, "Traffic statistics: every month", version);
  out.Put("<h1>Traffic statistics</h1>\n<p>Traffic log <code>");
  PutHtmlText(out, whole.logPath);
  // A dash stands for a date that SpanDate cannot give.
  out.Put("</code>: data from " + SpanDate(whole.log, whole.log.firstDate).value_or("-") + " to " +
          SpanDate(whole.log, whole.log.lastDate).value_or("-") + ", " +
          CountOf(whole.log.records, "record", "records") + " on " + CountOf(whole.log.days, "day", "days") +
          ".</p>\n");
  html::PutCounted(out, whole);
  if (index.months.empty()) {
    out.Put("<p>No month to show: no record names a calendar day.</p>\n");
  } else {
    // The latest year first.
    for (int year = YearOf(index.months.back().month); year >= YearOf(index.months.front().month); --year) {
      PutYear(out, year, index.months);
    }
  }
  out.Put("</body>\n</html>\n");
}

}  // namespace traffic::stat
