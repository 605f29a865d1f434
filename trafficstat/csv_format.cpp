// The CSV format: one table, a header row, CR LF after every row.
#include <string>

#include "escapes.h"
#include "formats.h"

namespace traffic::stat {
namespace {

void EndRow(TextOutput& out) { out.Put("\r\n"); }

// Begins with a comma, so it continues a row whose first field is already out; ending the row is
// left to the caller.
void PutFigures(TextOutput& out, const Figures& figures, bool withAverage) {
  out.Put(',');
  out.PutNumber(figures.count);
  out.Put(',');
  out.PutNumber(figures.bytes);
  if (!withAverage) return;
  out.Put(',');
  // A count of zero has no average: the field stays empty, but its comma is already out, so the
  // row keeps as many fields as the header.
  if (figures.count > 0) out.PutNumber(AverageOf(figures));
}

void PutLetters(TextOutput& out, std::string_view column, const std::vector<LetterRow>& rows) {
  out.Put(column);
  out.Put(",meaning,count,bytes,average");
  EndRow(out);
  for (const LetterRow& row : rows) {
    // The letter is escaped like any other text: a comma as the letter comes out in quotes and
    // does not split the row.
    PutCsvField(out, std::string_view(&row.letter, 1));
    out.Put(',');
    PutCsvField(out, row.meaning);
    PutFigures(out, row.figures, true);
    EndRow(out);
  }
}

}  // namespace

void WriteCsv(TextOutput& out, const TrafficView& view, CsvTable table) {
  switch (table) {
    case CsvTable::kDays:
      out.Put("date,count,bytes");
      EndRow(out);
      for (const DayRow& row : view.days) {
        out.Put(StampOf(row.day));
        PutFigures(out, row.figures, false);
        EndRow(out);
      }
      break;
    case CsvTable::kAreas:
      out.Put("area,count,bytes,average");
      EndRow(out);
      for (const AreaFigures& area : view.areas) {
        PutCsvField(out, area.name);
        PutFigures(out, area.figures, true);
        EndRow(out);
      }
      break;
    case CsvTable::kTypes:
      PutLetters(out, "type", view.types);
      break;
    case CsvTable::kKinds:
      PutLetters(out, "kind", view.kinds);
      break;
    case CsvTable::kTotal:
      out.Put("from,to,count,bytes,average");
      EndRow(out);
      // An end of the range that is not set leaves its field empty while the commas stay: with
      // neither set, a count of 3 and 600 bytes give ",,3,600,200".
      if (view.from) out.Put(StampOf(*view.from));
      out.Put(',');
      if (view.to) out.Put(StampOf(*view.to));
      PutFigures(out, view.total, true);
      EndRow(out);
      break;
  }
}

}  // namespace traffic::stat
