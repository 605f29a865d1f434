// The traffic log: the one file that joins the logger to the two reporters.
// A four-line log header, then one traffic record per line, oldest first:
//   columns 1-6   date stamp yymmdd
//   column  7     kind letter N, P, I, C or E
//   column  8     type letter as the board passes it
//   columns 9-14  area, filled with spaces to six characters
//   column 15 on  size of the message file in bytes
#pragma once

#include <cstdint>
#include <string_view>

#include "board_files.h"
#include "date_stamps.h"
#include "fixed_text.h"

namespace traffic {

// Kind letters: the 7PLUS classification of a message.
inline constexpr char kKindPlain = 'N';
inline constexpr char kKindCodePart = 'P';
inline constexpr char kKindInfoFile = 'I';
inline constexpr char kKindCorrection = 'C';
inline constexpr char kKindErrorReport = 'E';

inline constexpr std::size_t kAreaWidth = 6;

struct TrafficRecord {
  DateStamp dateStamp;
  char kindLetter = kKindPlain;
  LineText typeText;  // written whole; the board passes one letter
  ShortText area;     // six characters, filled with spaces
  std::int32_t size = 0;
};

// Appends the record to the traffic log, creating the log with its header
// when it does not exist yet. `logFileName` is the name the logger made; the
// header's third line shows it as it stands.
void AppendTrafficRecord(BoardDirectory board, std::string_view logFileName, const TrafficRecord& record);

}  // namespace traffic
