#include "run_logger.h"

#include <array>
#include <cstdint>

#include "date_stamps.h"
#include "dos_errors.h"
#include "line_reader.h"
#include "run_end.h"
#include "text_output.h"
#include "traffic_log.h"
#include "whole_number.h"

namespace traffic {
namespace {

constexpr int kMessageFileMissing = 102;

constexpr std::string_view kBanner = "BYTELOG, version 960625 M_FILTER for FBB. Thank's for using OSPREY utility.";
constexpr std::string_view kDirectoryMissing = "kan inte finna DIRMESS.SYS!!!";

constexpr std::string_view kMessageDirectory = "system/DirMes.SYS";
constexpr std::int64_t kDirectoryRecordSize = 194;
constexpr std::size_t kAreaFieldOffset = 21;
constexpr std::size_t kAreaFieldSize = 41;

constexpr std::size_t kParameterCount = 5;

// Bytes that end the area: a blank, ".", and any control byte: a byte 0,
// the bytes that would split a traffic record or end the log for its readers
// (CR, LF, Ctrl-Z), and the others, which would reach the reports.
bool EndsArea(char c) { return c == ' ' || c == '.' || IsControlByte(c); }

bool StartsWith(std::string_view line, std::string_view marker) { return Slice(line, 0, marker.size()) == marker; }

}  // namespace

LineText LogFileName(std::string_view ownPath) {
  std::string_view fileName = FileNameOf(ownPath);
  std::size_t dot = fileName.find('.');
  LineText name(dot == std::string_view::npos ? std::string_view() : Slice(fileName, 0, dot + 1));
  name.Append("log");
  return name;
}

ShortText LookupArea(BoardDirectory board, std::string_view recordNumberText, TextOutput& out) {
  OpenAttempt directory = TryOpenForReading(board, kMessageDirectory);
  if (!directory.file.IsOpen()) {
    out.PutLine(kDirectoryMissing);
    return ShortText("      ");
  }
  // A text that does not convert reads record 0. The number is used whole:
  // records past 32767 are as real as the first ones.
  std::int64_t recordNumber = ConvertWholeNumber(recordNumberText).value;
  char record[kDirectoryRecordSize];
  ReadRecordAt(directory.file, recordNumber * kDirectoryRecordSize, record, sizeof record, "LookupArea");
  CloseFile(directory.file, "LookupArea");

  std::string_view field(record + kAreaFieldOffset, kAreaFieldSize);
  ShortText area;
  for (std::size_t i = 0; i < kAreaWidth && !EndsArea(field[i]); ++i) area.Append(field[i]);
  while (area.Length() < kAreaWidth) area.Append(' ');
  return area;
}

std::int32_t MessageSize(BoardDirectory board, std::string_view messageFile) {
  OpenAttempt message = TryOpenForReading(board, messageFile);
  if (!message.file.IsOpen()) EndRun(kMessageFileMissing);
  std::int64_t length = FileLength(message.file, "MessageSize");
  CloseFile(message.file, "MessageSize");
  // A size must fit its field of the traffic record.
  if (length > INT32_MAX) EndWithIoError(kDiskReadError, "MessageSize");
  return static_cast<std::int32_t>(length);
}

char ClassifyMessage(BoardDirectory board, std::string_view messageFile) {
  OpenAttempt message = TryOpenForReading(board, messageFile);
  if (!message.file.IsOpen()) EndRun(kMessageFileMissing);
  char kind = kKindPlain;
  LineReader reader(message.file, "ClassifyMessage");
  while (!reader.AtEnd()) {
    std::string_view line = reader.ReadLine();
    if (StartsWith(line, " go_7+. ")) {
      kind = kKindCodePart;
      break;
    }
    if (StartsWith(line, " go_info. ")) {
      kind = kKindInfoFile;
      break;
    }
    if (!StartsWith(line, " go_text. ")) continue;
    if (line.find(".COR") != std::string_view::npos) {
      kind = kKindCorrection;
      break;
    }
    if (line.find(".ERR") != std::string_view::npos) {
      kind = kKindErrorReport;
      break;
    }
  }
  CloseFile(message.file, "ClassifyMessage");
  return kind;
}

int RunLogger(const ProgramContext& context) {
  return RunGuarded(context.out, [&] {
    if (context.parameters.size() != kParameterCount) {
      context.out.PutLine(kBanner);
      return;
    }
    // parameter[0] is the traffic log's name once it is made; 1 to 5 are the
    // command line's parameters.
    std::array<LineText, kParameterCount + 1> parameter;
    for (std::size_t i = 0; i < kParameterCount; ++i) parameter[i + 1].Assign(context.parameters[i]);

    TrafficRecord record;
    record.area = LookupArea(context.board, parameter[5].View(), context.out);
    record.dateStamp = MakeDateStamp(context.clock);
    parameter[0] = LogFileName(context.ownPath);
    record.size = MessageSize(context.board, parameter[1].View());
    record.kindLetter = ClassifyMessage(context.board, parameter[1].View());
    record.typeText = parameter[2];
    AppendTrafficRecord(context.board, parameter[0].View(), record);
  });
}

}  // namespace traffic
