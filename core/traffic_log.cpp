#include "traffic_log.h"

#include "text_append.h"
#include "text_output.h"

namespace traffic {

void AppendTrafficRecord(BoardDirectory board, std::string_view logFileName, const TrafficRecord& record) {
  RecordText header;
  header.PutLine("Log file for BYTELOG for store total mess space on disk.");
  header.Put("Log init: ");
  header.PutLine(record.dateStamp.View());
  header.PutLine(logFileName);
  header.EndLine();

  RecordText line;
  line.Put(record.dateStamp.View());
  line.Put(record.kindLetter);
  line.Put(record.typeText.View());
  line.Put(record.area.View());
  line.PutNumber(record.size);
  line.EndLine();

  AppendText(board, logFileName, header.Bytes(), line.Bytes(), "AppendTrafficRecord");
}

}  // namespace traffic
