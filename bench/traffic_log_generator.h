// Writes a realistic traffic log for benchmarks: the log header, then N
// records over many days in date order with the kind, type, area and size mix
// of a busy board, and now and then a line that is no record.
#pragma once

#include <cstdint>
#include <string>

namespace traffic::bench {

struct GeneratedLog {
  std::int64_t records = 0;
  std::int64_t bytes = 0;
  std::string firstDay;  // yymmdd
  std::string lastDay;
};

// Writes `records` records to `path`, from 1 January 2020 on, between 2,100
// and 3,500 a day (about a million a year): ten million records end within
// 2029, so the period "2" covers every record. A larger log has as many
// times busier days (10^8 records: ten times), and ends within 2029 too. The
// same count always gives the same file.
GeneratedLog WriteTrafficLog(const std::string& path, std::int64_t records);

}  // namespace traffic::bench
