#include "usage_log.h"

#include "text_append.h"
#include "text_output.h"

namespace traffic {
namespace {

constexpr std::string_view kUsageLogName = "PG.LOG";

// "Tallyman:" and parameter 1, at most 30 characters, at least 19.
using UsageLabel = FixedText<30>;
constexpr std::size_t kLabelMinimum = 19;

}  // namespace

void AppendUsageLine(BoardDirectory board, const PgParameters& parameters, std::string_view displayName,
                     const DateStamp& dateStamp, const DateTimeStamp& dateTimeStamp) {
  // Written only when the run creates the file.
  RecordText header;
  header.EndLine();
  header.Put('"');
  header.Put(displayName);
  header.Put('"');
  header.Put(" Log init: ");
  header.PutLine(dateStamp.View());
  header.EndLine();

  UsageLabel label("Tallyman:");
  label.Append(parameters[0].View());
  while (label.Length() < kLabelMinimum) label.Append(' ');

  RecordText line;
  line.Put(label.View());
  line.PutRight(parameters[1].View(), 4);
  line.PutRight(parameters[2].View(), 6);
  line.PutRight(parameters[3].View(), 6);
  line.PutRight(parameters[4].View(), 12);
  line.Put(' ');
  line.PutLine(dateTimeStamp.View());

  AppendText(board, kUsageLogName, header.Bytes(), line.Bytes(), "AppendUsageLine");
}

}  // namespace traffic
