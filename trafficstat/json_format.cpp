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
  out.Put(view.days.empty() ? "]\n}\n" : "\n  ]\n}\n");
}

}  // namespace traffic::stat
