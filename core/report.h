// The statistics report body that both reporters show: on the user's console
// (the PG program) or inside a reply message (the mail server).
#pragma once

#include <string_view>

#include "log_reader.h"
#include "text_output.h"

namespace traffic {

enum class ReportVariant { kConsole, kServer };

// Writes the body from "Logg file have data logged from ..." down to its line
// of 72 hyphens, each line ended by CR LF.
void WriteReportBody(TextOutput& out, ReportVariant variant, const LogRange& range, const PeriodStatistics& statistics,
                     std::string_view period);

// The body in its two parts: the lines the log range and the period give,
// down to "  User's command date is:", which a run can write before it
// gathers the period statistics; then the rest. Together they are the body.
void WriteReportHead(TextOutput& out, ReportVariant variant, const LogRange& range, std::string_view period);
void WriteReportFigures(TextOutput& out, ReportVariant variant, const PeriodStatistics& statistics);

}  // namespace traffic
