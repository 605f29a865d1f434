// The traffic log reader and the report body on any log and any period:
// both scans agree with a plain reading of the log's lines; no area name is
// longer than 6 characters or holds a space; and each variant of the report
// body is whole lines ended by CR LF, in the layout the figures give, with
// its columns where they belong.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "line_reader.h"
#include "log_reader.h"
#include "report.h"
#include "run_end.h"
#include "string_output.h"
#include "text_output.h"

namespace {

using traffic::fuzzing::Check;
using traffic::fuzzing::ReferenceConversion;
using traffic::fuzzing::ScratchBoard;

// One row of the area table. Rows stand in the order in which their names first appear in the log,
// and the comparison goes by index, so that order counts too.
struct PlainArea {
  std::string name;
  std::int64_t count = 0;
  std::int64_t bytes = 0;
};

// Both scans' figures side by side. The index in the kind and type arrays is the letter's place in
// "PECI" and "PBAT", and ReadPlainly, PlainBody and CheckColumns rely on that order.
struct PlainStatistics {
  std::int32_t firstDate = 0;
  std::int32_t lastDate = 0;
  std::int64_t dataLines = 0;
  std::int64_t days = 0;
  std::int64_t totalBytes = 0;
  std::int64_t kindCount[4] = {};  // P, E, C, I
  std::int64_t kindBytes[4] = {};
  std::int64_t typeCount[4] = {};  // P, B, A, T
  std::int64_t typeBytes[4] = {};
  std::vector<PlainArea> areas;
};

// Goes over the same lines twice. The first pass takes dates only from below the header, the
// second matches the period against the header lines as well.
PlainStatistics ReadPlainly(std::string_view log, std::string_view period) {
  std::vector<std::string_view> lines = traffic::fuzzing::ReferenceLines(log);
  PlainStatistics s;

  // Log range: every line up to and including the first empty one is header.
  std::size_t first = 0;
  while (first < lines.size() && !lines[first].empty()) ++first;
  std::string_view previous;
  // A log without an empty line leaves first at lines.size(), so this loop does not run and the
  // range figures stay 0.
  for (std::size_t i = first + 1; i < lines.size(); ++i) {
    std::string_view date = lines[i].substr(0, 6);
    traffic::fuzzing::ReferenceNumber number = ReferenceConversion(date);
    if (!number.converted) continue;
    // 0 stands for "not set yet", so a date with the value 0 leaves firstDate open for the next
    // data line.
    if (s.firstDate == 0) s.firstDate = static_cast<std::int32_t>(number.value);
    s.lastDate = static_cast<std::int32_t>(number.value);
    ++s.dataLines;
    // Counts changes of the date text, not different dates: 960502, 960502, 960503, 960502 gives 3
    // days. Lines skipped above do not touch previous, so they do not split a day.
    if (s.days == 0 || date != previous) ++s.days;
    previous = date;
  }

  // Period statistics: every line that begins with the period counts.
  const std::string kinds = "PECI";
  const std::string types = "PBAT";
  for (std::string_view line : lines) {
    // An empty period matches every line, and a line shorter than the period matches none.
    if (line.substr(0, period.size()) != period) continue;
    // The size starts at offset 14: "960502NBWW    1234" gives 1234. The converted flag is not
    // looked at, so a failed conversion adds whatever value the reference leaves in its result.
    std::int64_t size = line.size() > 14 ? ReferenceConversion(line.substr(14)).value : 0;
    s.totalBytes += size;
    // Kind and type are looked up separately, so a line can count under both, one or neither. Its
    // size is in totalBytes in each case.
    std::size_t kind = line.size() > 6 ? kinds.find(line[6]) : std::string::npos;
    if (kind != std::string::npos) {
      ++s.kindCount[kind];
      s.kindBytes[kind] += size;
    }
    std::size_t type = line.size() > 7 ? types.find(line[7]) : std::string::npos;
    if (type == std::string::npos) continue;
    ++s.typeCount[type];
    s.typeBytes[type] += size;
    // Index 1 is B, the one type that has an area.
    if (type != 1) continue;
    std::string_view field = line.size() > 8 ? line.substr(8, 6) : std::string_view();
    // The name is cut at its first space or after six characters. A field that begins with a space
    // gives an empty name, which gets a row like any other.
    std::string area(field.substr(0, field.find(' ')));
    bool found = false;
    for (PlainArea& entry : s.areas) {
      if (entry.name != area) continue;
      ++entry.count;
      entry.bytes += size;
      found = true;
      break;
    }
    // The table stops at 40 names. A B line with a further new name still counts in the totals and
    // type sums, and names already in the table go on counting.
    if (!found && s.areas.size() < 40) s.areas.push_back({area, 1, size});
  }
  return s;
}

// Check ends the process at the first difference, so the area rows are compared only once the two
// tables have the same length.
void CheckAgainstPlainReading(const traffic::LogRange& range, const traffic::PeriodStatistics& statistics,
                              const PlainStatistics& plain, std::string_view log) {
  Check(range.firstDate == plain.firstDate, "firstDate is the plain reading's", log);
  Check(range.lastDate == plain.lastDate, "lastDate is the plain reading's", log);
  Check(range.dataLineCount == plain.dataLines, "dataLineCount is the plain reading's", log);
  Check(range.dayCount == plain.days, "dayCount is the plain reading's", log);
  Check(statistics.totalBytes == plain.totalBytes, "totalBytes is the plain reading's", log);
  for (int i = 0; i < 4; ++i) {
    Check(statistics.kindCount[i] == plain.kindCount[i], "each kindCount is the plain reading's", log);
    Check(statistics.kindBytes[i] == plain.kindBytes[i], "each kindBytes is the plain reading's", log);
    Check(statistics.typeCount[i] == plain.typeCount[i], "each typeCount is the plain reading's", log);
    Check(statistics.typeBytes[i] == plain.typeBytes[i], "each typeBytes is the plain reading's", log);
  }
  Check(statistics.areaCount == plain.areas.size(), "areaCount is the plain reading's", log);
  for (std::size_t i = 0; i < statistics.areaCount && i < plain.areas.size(); ++i) {
    const traffic::AreaTally& area = statistics.areaTable[i];
    Check(area.name.Length() <= 6, "no area name is longer than 6 characters", area.name.View());
    Check(area.name.View().find(' ') == std::string_view::npos, "no area name holds a space", area.name.View());
    Check(area.count >= 1, "every area in the table has a record", area.name.View());
    Check(area.name.View() == plain.areas[i].name, "each area name is the plain reading's", area.name.View());
    Check(area.count == plain.areas[i].count, "each area count is the plain reading's", area.name.View());
    Check(area.bytes == plain.areas[i].bytes, "each area byte sum is the plain reading's", area.name.View());
  }
}

// Pads on the left and never cuts: Right("Number", 8) puts two spaces in front, while a text wider
// than its field stays whole and moves the rest of the line.
std::string Right(std::string_view text, std::size_t width) {
  std::string field(text.size() < width ? width - text.size() : 0, ' ');
  return field + std::string(text);
}
std::string Right(std::int64_t value, std::size_t width) { return Right(std::to_string(value), width); }
// Whole-number division, so 100 bytes in 3 messages gives " (33)". The count must not be 0;
// callers test it first or pass an area row, whose count starts at 1.
std::string Average(std::int64_t bytes, std::int64_t count) { return " (" + std::to_string(bytes / count) + ")"; }

// The body's lines written out from the figures as the report's layout
// gives them.
std::vector<std::string> PlainBody(const PlainStatistics& s, bool console, std::string_view period) {
  // The byte column follows the digits of the total: 1284 has four, so the field is 5 wide on the
  // console and 6 in the server variant.
  const std::size_t width = std::to_string(s.totalBytes).size() + (console ? 1 : 2);
  std::int64_t messages = 0;
  // Only lines with a known type letter are messages here, though the total above them holds the
  // bytes of every matching line.
  for (std::int64_t count : s.typeCount) messages += count;
  std::vector<std::string> lines = {
      "Logg file have data logged from " + std::to_string(s.firstDate) + " to " + std::to_string(s.lastDate) + ".",
      std::string(console ? "Message per day in log is: " : "Message per day in log is:") +
          std::to_string(s.days > 0 ? s.dataLines / s.days : 0),
      "",
      "  User's command date is:" + std::string(period),
      "Total byte for period is:" + std::to_string(s.totalBytes) + " in " + std::to_string(messages) + " message." +
          (messages > 0 ? Average(s.totalBytes, messages) : ""),
      "",
      "Area / type" + Right("Number", 8) + Right("byte", console ? width + 2 : width) + " (middle)",
  };
  const char* typeLabels[] = {"Priority", "Bulletin", "Acknowl.", "NTS (T)"};
  for (int t = 0; t < 4; ++t) {
    // These rows land at indexes 7 to 10, after the seven lines above. On the console they have
    // two more spaces before the byte field than the area rows. A type without messages gets no
    // average, which also avoids dividing by 0.
    lines.push_back(Right(typeLabels[t], 11) + Right(s.typeCount[t], 8) + (console ? "  " : "") +
                    Right(s.typeBytes[t], width) + (s.typeCount[t] > 0 ? Average(s.typeBytes[t], s.typeCount[t]) : ""));
  }
  lines.emplace_back();
  for (std::size_t i = 0; i < s.areas.size(); ++i) {
    const PlainArea& a = s.areas[i];
    // Row number and name take 2 + 9 characters, the same 11 as a type label, so the counts of
    // both tables line up.
    lines.push_back(Right(static_cast<std::int64_t>(i + 1), 2) + Right(a.name, 9) + Right(a.count, 8) +
                    Right(a.bytes, width) + Average(a.bytes, a.count));
  }
  lines.emplace_back("Comments: Empty area = local generated text, FBB have not save data yet.");
  lines.emplace_back();
  lines.emplace_back("7PLUS information:");
  const std::pair<int, const char*> plusRows[] = {{0, " 7PLUS :"}, {3, " Info  :"}, {1, " 7PErr :"}, {2, " 7PCorr:"}};
  for (const auto& [kind, label] : plusRows) {
    // A kind without messages has no row, so the number of body lines depends on the log.
    if (s.kindCount[kind] <= 0) continue;
    lines.push_back(Right(s.kindCount[kind], console ? 4 : width - 2) + label + Right(s.kindBytes[kind], width) +
                    Average(s.kindBytes[kind], s.kindCount[kind]));
  }
  lines.emplace_back(72, '-');
  return lines;
}

// Where the type rows' and the area rows' byte sums end, counted from 1,
// while no count or name overflows its field.
void CheckColumns(const std::vector<std::string>& lines, const PlainStatistics& s, bool console) {
  const std::size_t width = std::to_string(s.totalBytes).size() + (console ? 1 : 2);
  // The column counts from 1, so the digits must fill the places just before that offset. In the
  // server variant with a total of 1284, an area row is 2 + 9 + 8 + 6 = 25 long, and the sum 1234
  // stands at offsets 21 to 24.
  auto endsAt = [&](const std::string& line, std::int64_t value, std::size_t column) {
    std::string digits = std::to_string(value);
    if (digits.size() > width) return;  // a sum wider than its field moves the rest of the line
    Check(line.size() >= column && line.compare(column - digits.size(), digits.size(), digits) == 0,
          "a byte sum ends in its column", line);
  };
  // "byte" needs four places. With a total of 0 the server field is only 3 wide and the word
  // pushes the line out, so the check is left out. The 9 is the length of " (middle)".
  if ((console ? width + 2 : width) >= 4) {
    Check(lines[6].size() == (console ? width + 21 : width + 19) + 9, "the header's byte ends in its column", lines[6]);
  }
  for (int t = 0; t < 4; ++t) {
    // A count of more than 8 digits pushes the byte sum to the right, so the column no longer
    // holds.
    if (std::to_string(s.typeCount[t]).size() > 8) continue;
    endsAt(lines[7 + static_cast<std::size_t>(t)], s.typeBytes[t], console ? width + 21 : width + 19);
  }
  for (std::size_t i = 0; i < s.areas.size(); ++i) {
    if (std::to_string(s.areas[i].count).size() > 8) continue;
    // Area rows lack the console's two extra spaces, so both variants end at width + 19 here.
    endsAt(lines[12 + i], s.areas[i].bytes, width + 19);
  }
}

void CheckBody(const std::string& text, const PlainStatistics& plain, bool console, std::string_view period) {
  Check(text.size() >= 2 && text.compare(text.size() - 2, 2, "\r\n") == 0, "the body ends with CR LF", text);
  std::vector<std::string> lines;
  for (std::size_t at = 0; at < text.size();) {
    std::size_t end = text.find("\r\n", at);
    // Check does not return when no CR LF is found, so end is a real position in the lines below.
    Check(end != std::string::npos, "every line ends with CR LF", text.substr(at));
    lines.push_back(text.substr(at, end - at));
    at = end + 2;
  }
  std::vector<std::string> expected = PlainBody(plain, console, period);
  // Has to come before the loop, which uses the index of lines in expected, and before
  // CheckColumns, which reads fixed line numbers.
  Check(lines.size() == expected.size(), "the body has its number of lines", text);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    Check(lines[i].find('\r') == std::string::npos, "no CR stands inside a line", lines[i]);
    // An LF can reach a line only inside an area name that the log holds.
    bool areaRow = i >= 12 && i < 12 + plain.areas.size();
    Check(lines[i].find('\n') == std::string::npos || areaRow, "no LF stands inside a line but in an area name",
          lines[i]);
    Check(lines[i] == expected[i], "each line is laid out as the figures give it", lines[i] + " | " + expected[i]);
  }
  CheckColumns(lines, plain, console);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const ScratchBoard& scratch = ScratchBoard::Get();
  traffic::fuzzing::FuzzInput input(data, size);
  // The input is laid out as flags, padding distance, period length, period, then the log.
  // Changing this order gives saved inputs another meaning.
  const std::uint8_t flags = input.Byte();
  const std::size_t shortOfBlock = input.Byte() * 4U;
  // A period as a command line or a subject line brings it: up to six
  // characters, none of them a line end.
  std::string period(input.Take(input.Byte() % 7U));
  for (char& c : period) {
    if (c == '\r' || c == '\n') c = '?';
  }
  std::string log(input.Rest());
  // Padding needs both bits set. It changes log itself, so the file and the plain reading below
  // get the same bytes.
  if ((flags & 0x0cU) == 0x0cU) log = traffic::fuzzing::PadToBlockEdge(log, shortOfBlock);

  const bool server = (flags & 2U) != 0;
  const traffic::LogSettings settings =
      server ? traffic::LogSettings{"TRAFLOG.LOG", "cant find TRAFLOG.LOG, halt now.", 2}
             : traffic::LogSettings{"BYTELOG.LOG", "cant find BYTELOG.LOG, halt now.", 0};
  // Clears what an earlier input left, so the log under the other name cannot stay behind.
  scratch.RemoveAllBut({});
  // The log as the logger names it: the reader finds it whatever the case.
  scratch.Write(server ? "TRAFLOG.log" : "BYTELOG.log", log);

  traffic::LogRange range;
  traffic::PeriodStatistics statistics;
  try {
    // In the programs' blocks or in blocks of a few bytes, with the AVX2
    // masks where the processor has them or with the SSE2 ones.
    const traffic::LineReading reading{(flags & 0x10U) != 0 ? 61U + shortOfBlock % 64U : traffic::kReadBlockBytes, 0,
                                       -1, (flags & 0x20U) == 0};
    range = traffic::ScanLogRange(scratch.Board(), settings, reading);
    statistics = traffic::GatherPeriodStatistics(scratch.Board(), settings, period, reading);
  } catch (const traffic::RunEnd& end) {
    Check(false, "reading a log that can be opened never ends the run", end.message.View());
  }
  PlainStatistics plain = ReadPlainly(log, period);
  // The figures are compared before the bodies, so a wrong sum is reported as such and not as a
  // layout difference.
  CheckAgainstPlainReading(range, statistics, plain, log);

  // Both variants are written from the same figures, whichever of the two log names was used.
  for (bool console : {true, false}) {
    traffic::StringOutput out;
    traffic::WriteReportBody(out, console ? traffic::ReportVariant::kConsole : traffic::ReportVariant::kServer, range,
                             statistics, period);
    CheckBody(out.Text(), plain, console, period);
  }
  return 0;
}
