// The pieces of the HTML page that the site's pages share with it: the
// head with its style, the counted figures with a month's comparison, and
// the charts and tables of days, areas, types and kinds.
#pragma once

#include <string>
#include <string_view>

#include "text_output.h"
#include "traffic_view.h"

namespace traffic::stat::html {

// From the doctype to the end of the style, the page's <title> given.
void PutPageStart(TextOutput& out, std::string_view title, std::string_view version);
// "Counted: ..." and, for a month, its comparison.
void PutCounted(TextOutput& out, const TrafficView& view);
void PutComparison(TextOutput& out, const MonthComparison& comparison);
// Days, areas, types and kinds, charts and tables.
void PutFigureSections(TextOutput& out, const TrafficView& view);

// A chart's coordinate, two decimal places at most; a bar's <title> with
// its exact figures.
std::string Coordinate(double value);
void PutTitle(TextOutput& out, std::string_view label, const Figures& figures);

}  // namespace traffic::stat::html
