#include "traffic_log.h"

#include "text_append.h"
#include "text_output.h"

namespace traffic {
namespace {

// The header's and the record's longest forms: the log's name and the type
// text are at most a line each.
constexpr std::size_t kHeaderBytes = 64 + 20 + kLineCapacity + 4;
constexpr std::size_t kRecordBytes = 6 + 1 + kLineCapacity + kAreaWidth + 11 + 2;

}  // namespace

void AppendTrafficRecord(BoardDirectory board, std::string_view logFileName, const TrafficRecord& record) {
  RecordText<kHeaderBytes> header;
  header.PutLine("Log file for BYTELOG for store total mess space on disk.");
  header.Put("Log init: ");
  header.PutLine(record.dateStamp.View());
  header.PutLine(logFileName);
  header.EndLine();

  AppendLines<kRecordBytes> line;
  line.Put(record.dateStamp.View());
  line.Put(record.kindLetter);
  line.Put(record.typeText.View());
  line.Put(record.area.View());
  line.PutNumber(record.size);
  line.EndLine();

  AppendText(board, logFileName, header.Bytes(), line.Bytes(), "AppendTrafficRecord");
}

}  // namespace traffic
