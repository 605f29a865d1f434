/*
 * Builds a log text and, separately, the report body expected for one of its periods. For the log,
 * batches of equal records are spread into single sizes, given dates in their order and written
 * out line by line behind the header. The report body is fixed text, not computed from the
 * batches, so a changed batch needs its report figures changed by hand.
 */
#include "traffic_log_fixture.h"

#include <vector>

#include "board_fixture.h"

namespace traffic::testing {

std::string TrafficLogHeader() {
  return CrLf({"Log file for BYTELOG for store total mess space on disk.", "Log init: 960502", "BYTELOG.log", ""});
}

std::string TrafficRecordLine(std::string_view date, char kind, char type, std::string_view area, std::int64_t size) {
  std::string line(date);
  line += kind;
  line += type;
  line += area;
  // The size starts at offset 14 after date, two letters and padded area. The test keeps the
  // unsigned subtraction from wrapping on a longer area, which is written uncut.
  line.append(area.size() < 6 ? 6 - area.size() : 0, ' ');
  line += std::to_string(size);
  line += "\r\n";
  return line;
}

namespace {

// `count` records of one kind, type and area whose sizes add up to `bytes`.
struct Batch {
  char kind;
  char type;
  std::string_view area;
  int count;
  std::int64_t bytes;
};

struct Record {
  char kind;
  char type;
  std::string_view area;
  std::int64_t size;
};

std::vector<Record> Spread(std::initializer_list<Batch> batches) {
  std::vector<Record> records;
  for (const Batch& batch : batches) {
    std::int64_t each = batch.bytes / batch.count;
    for (int i = 0; i < batch.count; ++i) {
      // The last record takes the division's remainder, so the sum is exact: 736567 bytes in 150
      // records give 149 of 4910 and one of 4977. A count of 0 would divide by zero.
      std::int64_t size = i + 1 < batch.count ? each : batch.bytes - each * (batch.count - 1);
      records.push_back({batch.kind, batch.type, batch.area, size});
    }
  }
  return records;
}

// Records dated from day `firstDay` on, spread evenly over `days` days in
// their order.
std::string Dated(std::string_view month, int firstDay, int days, const std::vector<Record>& records) {
  std::string lines;
  const auto n = static_cast<std::int64_t>(records.size());
  for (std::int64_t i = 0; i < n; ++i) {
    // Multiplying before dividing keeps the fraction: with 907 records over 28 days from the 2nd,
    // record 906 gets 2 + 25368 / 907 = 29.
    std::int64_t day = firstDay + i * days / n;
    std::string date(month);
    if (day < 10) date += '0';
    date += std::to_string(day);
    const Record& r = records[static_cast<std::size_t>(i)];
    lines += TrafficRecordLine(date, r.kind, r.type, r.area, r.size);
  }
  return lines;
}

}  // namespace

std::string BusyTrafficLog() {
  // 907 May records on the 2nd to the 29th, 327 June records on the 1st to
  // the 14th.
  std::vector<Record> may = Spread({{'N', 'B', "SWE", 907, 907 * 100}});
  // Only type B records reach the report's area table, so WW and SYSOP are missing there. Batch
  // order sets the order of the areas.
  std::vector<Record> june = Spread({
      {'P', 'B', "ALL", 20, 90000},
      {'I', 'B', "ALL", 3, 3000},
      {'C', 'B', "ALL", 1, 2000},
      {'N', 'B', "ALL", 96, 305000},
      {'N', 'B', "AMSAT", 40, 98000},
      {'N', 'B', "", 150, 736567},
      {'N', 'P', "WW", 12, 23456},
      {'N', 'A', "SYSOP", 5, 1500},
  });
  return TrafficLogHeader() + Dated("9605", 2, 28, may) + Dated("9606", 1, 14, june);
}

// Messages per day cover the whole log, 1234 / 42 = 29; averages drop their fraction.
std::string BusyReportBody() {
  return CrLf({
      "Logg file have data logged from 960502 to 960614.",
      "Message per day in log is: 29",
      "",
      "  User's command date is:9606",
      "Total byte for period is:1259523 in 327 message. (3851)",
      "",
      "Area / type  Number      byte (middle)",
      "   Priority      12     23456 (1954)",
      "   Bulletin     310   1234567 (3982)",
      "   Acknowl.       5      1500 (300)",
      "    NTS (T)       0         0",
      "",
      " 1      ALL     120  400000 (3333)",
      " 2    AMSAT      40   98000 (2450)",
      " 3              150  736567 (4910)",
      "Comments: Empty area = local generated text, FBB have not save data yet.",
      "",
      "7PLUS information:",
      "  20 7PLUS :   90000 (4500)",
      "   3 Info  :    3000 (1000)",
      "   1 7PCorr:    2000 (2000)",
      "------------------------------------------------------------------------",
  });
}

}  // namespace traffic::testing
