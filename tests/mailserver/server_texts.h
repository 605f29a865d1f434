// What the server's tests put on the board and expect back: a traffic log,
// requests, and the two replies written out by hand.
#pragma once

#include <string>
#include <string_view>

#include "board_fixture.h"

namespace traffic::testing {

// Three records of May 1996 (two bulletins to WW and ALL, one of them a 7PLUS
// code part, and a private message) and one bulletin of June.
inline std::string TrafficLog() {
  return CrLf({"Log file for BYTELOG for store total mess space on disk.", "Log init: 960502", "TRAFLOG.log", "",
               "960502NBWW    1234", "960502PBALL   750", "960502NP      100", "960614IBWW    300"});
}

inline std::string HeaderOnlyLog() {
  return CrLf({"Log file for BYTELOG for store total mess space on disk.", "Log init: 960502", "TRAFLOG.log", ""});
}

inline std::string RequestFile(std::string_view header, std::string_view subject) {
  return std::string(header) + "\r\n" + std::string(subject) + "\r\nbody of the message\r\nis never read\r\n";
}

// The report body of TrafficLog() for a period that takes the three May
// records (9605, 960502).
inline std::string MayBody(std::string_view period) {
  return CrLf({"Logg file have data logged from 960502 to 960614.", "Message per day in log is:2", "",
               "  User's command date is:" + std::string(period), "Total byte for period is:2084 in 3 message. (694)",
               "", "Area / type  Number  byte (middle)", "   Priority       1   100 (100)",
               "   Bulletin       2  1984 (992)", "   Acknowl.       0     0", "    NTS (T)       0     0", "",
               " 1       WW       1  1234 (1234)", " 2      ALL       1   750 (750)",
               "Comments: Empty area = local generated text, FBB have not save data yet.", "",
               "7PLUS information:", "   1 7PLUS :   750 (750)", std::string(72, '-')});
}

// The report body of TrafficLog() for a period that no record passes.
inline std::string EmptyPeriodBody(std::string_view period) {
  return CrLf({"Logg file have data logged from 960502 to 960614.", "Message per day in log is:2", "",
               "  User's command date is:" + std::string(period), "Total byte for period is:0 in 0 message.", "",
               "Area / type  Numberbyte (middle)", "   Priority       0  0", "   Bulletin       0  0",
               "   Acknowl.       0  0", "    NTS (T)       0  0", "",
               "Comments: Empty area = local generated text, FBB have not save data yet.", "",
               "7PLUS information:", std::string(72, '-')});
}

inline std::string ReportReply(std::string_view serverName, std::string_view sender, std::string_view today,
                               std::string_view body) {
  std::string name(serverName);
  return CrLf({"SP " + std::string(sender), "Info/statistic report from " + name + ".", "",
               "Today is " + std::string(today) + "."}) +
         std::string(body) +
         CrLf({"", "Thank's for using this " + name + " server, version 960625 by OSPREY.", "", "/EX"});
}

inline std::string HelpReply(std::string_view serverName, std::string_view sender,
                             std::string_view firstDate = "960502", std::string_view lastDate = "960614") {
  std::string name(serverName);
  return CrLf({"SP " + std::string(sender), "Info from " + name, "",
               "Used to look at received byte/mess for a period to check local FWD transfer.", "",
               "Use subject for command. Example: <date> for interesting period.",
               "For date, use 2-6 character as 96, 9605 or 960502.",
               "Invalid date give this info. Nothing in body is used.", "", "9605   for stat abt may.",
               "960502 for day 2 in may.", "",
               "Logged data to use from " + std::string(firstDate) + " to " + std::string(lastDate) + ".", "",
               "Thank's for using this " + name + ", server, version 960625 by OSPREY.", "", "/EX"});
}

}  // namespace traffic::testing
