/*
 * Writes the text report of a log period, in a console and a server layout that share one code
 * path. The head gives the log's date range and the period asked for; the figures follow as
 * totals, type rows, area rows and 7PLUS rows. Column widths are derived from the digits of the
 * total byte count, so the tables widen with the data, and a layout table supplies the differences
 * between the variants.
 */
#include "report.h"

namespace traffic {
namespace {

// Everything in which the console and the server variants differ.
struct VariantLayout {
  std::size_t extraByteWidth;     // W is the width of totalBytes plus this
  std::string_view perDayText;    // line 2
  std::size_t byteHeaderExtra;    // the header's "byte" field is W plus this
  std::string_view countToBytes;  // between count and byte sum in a type row
  bool plusCountIsTotalWidth;     // 7PLUS count field: W - 2, else 4
};

constexpr VariantLayout kConsoleLayout{1, "Message per day in log is: ", 2, "  ", false};
constexpr VariantLayout kServerLayout{2, "Message per day in log is:", 0, "", true};

struct LabelledSlot {
  std::string_view label;
  int slot;
};

constexpr LabelledSlot kTypeRows[] = {
    {"Priority", kTypeSlotPriority},
    {"Bulletin", kTypeSlotBulletin},
    {"Acknowl.", kTypeSlotAcknowledge},
    {"NTS (T)", kTypeSlotNts},
};

// These labels are put out unpadded straight after the count, so their own spaces and colons line
// the rows up.
constexpr LabelledSlot kPlusRows[] = {
    {" 7PLUS :", kKindSlotCodePart},
    {" Info  :", kKindSlotInfoFile},
    {" 7PErr :", kKindSlotErrorReport},
    {" 7PCorr:", kKindSlotCorrection},
};

// The division drops the fraction: 1000 bytes in 3 messages give " (333)". The count must not be
// zero.
void PutAverage(TextOutput& out, std::int64_t bytes, std::int64_t count) {
  out.Put(" (");
  out.PutNumber(bytes / count);
  out.Put(')');
}

// Anything other than kConsole gets the server layout.
const VariantLayout& LayoutOf(ReportVariant variant) {
  return variant == ReportVariant::kConsole ? kConsoleLayout : kServerLayout;
}

}  // namespace

void WriteReportBody(TextOutput& out, ReportVariant variant, const LogRange& range, const PeriodStatistics& statistics,
                     std::string_view period) {
  WriteReportHead(out, variant, range, period);
  WriteReportFigures(out, variant, statistics);
}

void WriteReportHead(TextOutput& out, ReportVariant variant, const LogRange& range, std::string_view period) {
  const VariantLayout& layout = LayoutOf(variant);
  out.Put("Logg file have data logged from ");
  out.PutNumber(range.firstDate);
  out.Put(" to ");
  out.PutNumber(range.lastDate);
  out.PutLine(".");
  out.Put(layout.perDayText);
  out.PutNumber(messagesPerDay(range));
  out.EndLine();
  out.EndLine();

  out.Put("  User's command date is:");
  out.PutLine(period);
}

void WriteReportFigures(TextOutput& out, ReportVariant variant, const PeriodStatistics& statistics) {
  const VariantLayout& layout = LayoutOf(variant);
  const std::size_t totalWidth = DecimalWidth(statistics.totalBytes);
  const std::size_t byteWidth = totalWidth + layout.extraByteWidth;
  // For a total of 12345 the byte column is 6 wide on the console and 7 on the server, where the
  // 7PLUS count then takes 5. The subtraction relies on the server's extraByteWidth being 2.
  const std::size_t plusCountWidth = layout.plusCountIsTotalWidth ? byteWidth - 2 : 4;

  std::int64_t messages = 0;
  for (std::int64_t count : statistics.typeCount) messages += count;
  out.Put("Total byte for period is:");
  out.PutNumber(statistics.totalBytes);
  out.Put(" in ");
  out.PutNumber(messages);
  out.Put(" message.");
  if (messages > 0) PutAverage(out, statistics.totalBytes, messages);
  out.EndLine();
  out.EndLine();

  out.Put("Area / type");
  out.PutRight("Number", 8);
  // The console's 2 extra columns match the two spaces its type rows put between count and bytes,
  // so "byte" ends above the sums.
  out.PutRight("byte", byteWidth + layout.byteHeaderExtra);
  out.PutLine(" (middle)");
  for (const LabelledSlot& row : kTypeRows) {
    std::int64_t count = statistics.typeCount[row.slot];
    std::int64_t bytes = statistics.typeBytes[row.slot];
    out.PutRight(row.label, 11);
    out.PutRightNumber(count, 8);
    out.Put(layout.countToBytes);
    out.PutRightNumber(bytes, byteWidth);
    // A type without messages keeps its row but gets no average, which would divide by zero.
    if (count > 0) PutAverage(out, bytes, count);
    out.EndLine();
  }
  out.EndLine();

  const std::size_t areaCount = statistics.areaCount;
  for (std::size_t i = 0; i < areaCount; ++i) {
    const AreaTally& area = statistics.areaTable[i];
    // Number and name take 2 + 9 columns, the same 11 as a type label.
    out.PutRightNumber(static_cast<std::int64_t>(i + 1), 2);
    out.PutRight(area.name.View(), 9);
    out.PutRightNumber(area.count, 8);
    out.PutRightNumber(area.bytes, byteWidth);
    PutAverage(out, area.bytes, area.count);
    out.EndLine();
  }
  out.PutLine("Comments: Empty area = local generated text, FBB have not save data yet.");
  out.EndLine();

  out.PutLine("7PLUS information:");
  for (const LabelledSlot& row : kPlusRows) {
    std::int64_t count = statistics.kindCount[row.slot];
    // Unlike the type rows, a 7PLUS kind that did not occur is left out altogether.
    if (count <= 0) continue;
    out.PutRightNumber(count, plusCountWidth);
    out.Put(row.label);
    out.PutRightNumber(statistics.kindBytes[row.slot], byteWidth);
    PutAverage(out, statistics.kindBytes[row.slot], count);
    out.EndLine();
  }
  out.PutLine("------------------------------------------------------------------------");
}

}  // namespace traffic
