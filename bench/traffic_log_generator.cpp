#include "traffic_log_generator.h"

#include <cstdio>
#include <cstring>
#include <stdexcept>

namespace traffic::bench {
namespace {

// A small, fast, repeatable random source.
struct Random {
  std::uint64_t state;
  std::uint32_t Next() {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return static_cast<std::uint32_t>(state >> 11);
  }
  std::uint32_t Below(std::uint32_t n) { return Next() % n; }
};

const char* const kAreas[] = {"WW    ", "ALL   ", "EU    ", "AMSAT ", "SALE  ", "DX    ", "KEPS  ",
                              "TECH  ", "NEWS  ", "SWE   ", "ARL   ", "WX    ", "HELP  ", "      ",
                              "LINUX ", "QST   ", "7PLUS ", "IBM   ", "CONTST", "INFO  "};

constexpr int kDaysInMonth[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};

struct Day {
  int year = 2020, month = 1, day = 1;
  void Advance() {
    int last = kDaysInMonth[month - 1] + (month == 2 && year % 4 == 0 ? 1 : 0);
    if (++day <= last) return;
    day = 1;
    if (++month <= 12) return;
    month = 1;
    ++year;
  }
  void Format(char (&out)[16]) const {
    std::snprintf(out, sizeof out, "%02d%02d%02d", year % 100, month % 100, day % 100);
  }
};

}  // namespace

GeneratedLog WriteTrafficLog(const std::string& path, std::int64_t records) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) throw std::runtime_error("cannot write " + path);
  static char buffer[1 << 20];
  std::setvbuf(file, buffer, _IOFBF, sizeof buffer);

  GeneratedLog log;
  const char header[] =
      "Log file for BYTELOG for store total mess space on disk.\r\nLog init: 200101\r\nBYTELOG.log\r\n\r\n";
  std::fwrite(header, 1, sizeof header - 1, file);
  log.bytes += static_cast<std::int64_t>(sizeof header - 1);

  Random random{0x9E3779B97F4A7C15ULL};
  Day day;
  char date[16];
  day.Format(date);
  log.firstDay = date;
  char line[64];
  for (std::int64_t i = 0; i < records; ++i) {
    if (i > 0 && i % 2000 == 0) {
      day.Advance();
      day.Format(date);
    }
    std::uint32_t pick = random.Below(100);
    char type = pick < 55 ? 'B' : pick < 85 ? 'P' : pick < 97 ? 'A' : 'T';
    std::uint32_t kindPick = random.Below(100);
    char kind = kindPick < 88 ? 'N' : kindPick < 96 ? 'P' : kindPick < 98 ? 'I' : kindPick < 99 ? 'C' : 'E';
    const char* area = type == 'B' ? kAreas[random.Below(20)] : "      ";
    std::uint32_t size = type == 'A' ? 150 + random.Below(200) : 200 + random.Below(kind == 'P' ? 8000 : 6000);
    int n = std::snprintf(line, sizeof line, "%s%c%c%s%u\r\n", date, kind, type, area, size);
    std::fwrite(line, 1, static_cast<std::size_t>(n), file);
    log.bytes += n;
    if (random.Below(5000) == 0) {
      // A line that is no record, as a hand edit or a broken copy leaves.
      const char junk[] = "-- log copied from the old board --\r\n";
      std::fwrite(junk, 1, sizeof junk - 1, file);
      log.bytes += static_cast<std::int64_t>(sizeof junk - 1);
    }
  }
  log.records = records;
  log.lastDay = date;
  if (std::fclose(file) != 0) throw std::runtime_error("cannot write " + path);
  return log;
}

}  // namespace traffic::bench
