#include "usage_log.h"

#include "text_append.h"
#include "text_output.h"

namespace traffic {
namespace {

constexpr std::string_view kUsageLogName = "PG.LOG";

// "Tallyman:" and parameter 1, at most 30 characters, at least 19.
using UsageLabel = FixedText<30>;
constexpr std::size_t kLabelMinimum = 19;

// A PG word as the usage log holds it: each control byte as "?", so that a
// Ctrl-Z or CR LF the user typed can neither end the log nor split a line.
LineText AsLogged(const LineText& word) {
  LineText logged;
  for (char c : word.View()) logged.Append(IsControlByte(c) ? '?' : c);
  return logged;
}

// The header's and the usage line's longest forms: the display name and each
// parameter are at most a line.
constexpr std::size_t kHeaderBytes = 2 + kLineCapacity + 2 + 11 + 6 + 4;
constexpr std::size_t kUsageLineBytes = UsageLabel::CapacityOf() + 4 * kLineCapacity + 1 + 19 + 2;

}  // namespace

void AppendUsageLine(BoardDirectory board, const PgParameters& parameters, std::string_view displayName,
                     const DateStamp& dateStamp, const DateTimeStamp& dateTimeStamp) {
  // Written only when the run creates the file.
  RecordText<kHeaderBytes> header;
  header.EndLine();
  header.Put('"');
  header.Put(displayName);
  header.Put('"');
  header.Put(" Log init: ");
  header.PutLine(dateStamp.View());
  header.EndLine();

  UsageLabel label("Tallyman:");
  label.Append(AsLogged(parameters[0]).View());
  while (label.Length() < kLabelMinimum) label.Append(' ');

  AppendLines<kUsageLineBytes> line;
  line.Put(label.View());
  line.PutRight(AsLogged(parameters[1]).View(), 4);
  line.PutRight(AsLogged(parameters[2]).View(), 6);
  line.PutRight(AsLogged(parameters[3]).View(), 6);
  line.PutRight(AsLogged(parameters[4]).View(), 12);
  line.Put(' ');
  line.PutLine(dateTimeStamp.View());

  AppendText(board, kUsageLogName, header.Bytes(), line.Bytes(), "AppendUsageLine");
}

}  // namespace traffic
