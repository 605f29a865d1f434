// The ways of showing the figures: aligned text for a terminal, one CSV
// table, one JSON object, one self-contained HTML page, and the metrics
// that Prometheus reads.
#pragma once

#include <cstddef>
#include <string_view>

#include "options.h"
#include "text_output.h"
#include "traffic_view.h"

namespace traffic::stat {

// Where text output goes: block characters for the day bars only on a UTF-8
// terminal, and the width the bars may fill.
struct Terminal {
  bool blocks = false;
  std::size_t width = 80;
};

void WriteText(TextOutput& out, const TrafficView& view, const Terminal& terminal);
// RFC 4180: a header row, CR LF line ends, fields quoted where they must be.
void WriteCsv(TextOutput& out, const TrafficView& view, CsvTable table);
void WriteJson(TextOutput& out, const TrafficView& view);
void WriteHtml(TextOutput& out, const TrafficView& view, std::string_view version);
// The whole log's totals as counters and the date of its last record as a
// gauge: OpenMetrics text or the Prometheus text format, as options.format
// says; options.top bounds the areas.
void WriteMetrics(TextOutput& out, const TrafficView& view, const Options& options);

}  // namespace traffic::stat
