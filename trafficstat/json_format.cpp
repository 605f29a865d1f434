// The JSON format: one object, its members in a fixed order, numbers as
// integers and dates as six-character strings yymmdd. The areas and days
// stand one to a line, so that a diff of two runs reads well.
#include <string>

#include "escapes.h"
#include "formats.h"

namespace traffic::stat {
namespace {

void PutFigures(TextOutput& out, const Figures& figures) {
  out.Put("\"count\": ");
  out.PutNumber(figures.count);
  out.Put(", \"bytes\": ");
  out.PutNumber(figures.bytes);
}

void PutStamp(TextOutput& out, const std::optional<std::string>& stamp) {
  if (!stamp) return out.Put("null");
  out.Put('"');
  out.Put(*stamp);
  out.Put('"');
}

void PutLetters(TextOutput& out, std::string_view name, const std::vector<LetterRow>& rows) {
  out.Put("  \"");
  out.Put(name);
  out.Put("\": {");
  for (std::size_t i = 0; i < rows.size(); ++i) {
    out.Put(i == 0 ? "\n    " : ",\n    ");
    PutJsonString(out, std::string_view(&rows[i].letter, 1));
    out.Put(": {");
    PutFigures(out, rows[i].figures);
    out.Put("}");
  }
  out.Put("\n  },\n");
}

// A percentage of tenths as a JSON number: 33.3, -4.0, 0.0.
std::string JsonPercent(std::int64_t tenths) {
  std::string percent = PercentText(tenths);
  percent.pop_back();  // the "%"
  if (percent.front() == '+') percent.erase(0, 1);
  return percent;
}

// One earlier month: its figures and the change to the month's, each with
// its percentage (null where the earlier figure is 0); null where the log
// holds no record of that month.
void PutEarlier(TextOutput& out, std::string_view name, const Figures& now,
                const std::optional<EarlierMonth>& earlier) {
  out.Put(",\n    \"");
  out.Put(name);
  out.Put("\": ");
  if (!earlier) return out.Put("null");
  out.Put("{\"month\": \"" + MonthStamp(earlier->month) + "\", ");
  PutFigures(out, earlier->figures);
  const auto change = [&](std::string_view what, std::int64_t value, std::int64_t before) {
    out.Put("\"");
    out.Put(what);
    out.Put("\": ");
    out.PutNumber(value - before);
    out.Put(", \"");
    out.Put(what);
    out.Put("Percent\": ");
    const auto tenths = ChangeTenths(value, before);
    out.Put(tenths ? JsonPercent(*tenths) : std::string("null"));
  };
  out.Put(", \"change\": {");
  change("count", now.count, earlier->figures.count);
  out.Put(", ");
  change("bytes", now.bytes, earlier->figures.bytes);
  out.Put("}}");
}

void PutMonth(TextOutput& out, const MonthComparison& comparison) {
  out.Put(",\n  \"month\": {\"month\": \"" + MonthStamp(comparison.month) + "\", ");
  PutFigures(out, comparison.figures);
  PutEarlier(out, "monthBefore", comparison.figures, comparison.monthBefore);
  PutEarlier(out, "yearBefore", comparison.figures, comparison.yearBefore);
  out.Put(",\n    \"estimate\": ");
  if (const auto& estimate = comparison.estimate) {
    out.Put("{");
    PutFigures(out, estimate->figures);
    out.Put(", \"daysGone\": ");
    out.PutNumber(estimate->daysGone);
    out.Put(", \"days\": ");
    out.PutNumber(estimate->days);
    out.Put("}");
  } else {
    out.Put("null");
  }
  out.Put("}");
}

std::optional<std::string> DayStamp(const std::optional<DayNumber>& day) {
  if (!day) return std::nullopt;
  return StampOf(*day);
}

}  // namespace

void WriteJson(TextOutput& out, const TrafficView& view) {
  out.Put("{\n  \"log\": {\"path\": ");
  PutJsonString(out, view.logPath);
  out.Put(", \"first\": ");
  PutStamp(out, SpanDate(view.log, view.log.firstDate));
  out.Put(", \"last\": ");
  PutStamp(out, SpanDate(view.log, view.log.lastDate));
  out.Put(", \"records\": ");
  out.PutNumber(view.log.records);
  out.Put(", \"days\": ");
  out.PutNumber(view.log.days);
  out.Put("},\n  \"range\": {\"from\": ");
  PutStamp(out, DayStamp(view.from));
  out.Put(", \"to\": ");
  PutStamp(out, DayStamp(view.to));
  out.Put("},\n  \"total\": {");
  PutFigures(out, view.total);
  out.Put("},\n");
  PutLetters(out, "types", view.types);
  PutLetters(out, "kinds", view.kinds);

  out.Put("  \"areas\": [");
  for (std::size_t i = 0; i < view.areas.size(); ++i) {
    out.Put(i == 0 ? "\n    " : ",\n    ");
    out.Put("{\"name\": ");
    PutJsonString(out, view.areas[i].name);
    out.Put(", ");
    PutFigures(out, view.areas[i].figures);
    out.Put("}");
  }
  out.Put(view.areas.empty() ? "],\n" : "\n  ],\n");

  out.Put("  \"days\": [");
  for (std::size_t i = 0; i < view.days.size(); ++i) {
    out.Put(i == 0 ? "\n    " : ",\n    ");
    out.Put("{\"date\": \"");
    out.Put(StampOf(view.days[i].day));
    out.Put("\", ");
    PutFigures(out, view.days[i].figures);
    out.Put("}");
  }
  out.Put(view.days.empty() ? "]" : "\n  ]");
  // A month's comparison last: the members before stand as for any range.
  if (view.comparison) PutMonth(out, *view.comparison);
  out.Put("\n}\n");
}

}  // namespace traffic::stat
