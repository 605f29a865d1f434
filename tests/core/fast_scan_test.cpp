// The quick ways of the line reader and the log reader against plain
// readers written straight from the rules, on random files: every way of
// reading gives the same lines, and both scans of the traffic log the same
// figures, whatever the bytes.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "board_fixture.h"
#include "line_reader.h"
#include "log_reader.h"
#include "traffic_fields.h"
#include "whole_number.h"

namespace traffic {
namespace {

using testing::TempBoard;

constexpr char kCtrlZ = 26;

// The lines of a text file by the rules: a CR ends a line and an LF right
// after it belongs to it, the file ends at its first Ctrl-Z, and a line keeps
// its first 255 characters.
std::vector<std::string> PlainLines(std::string_view bytes) {
  bytes = bytes.substr(0, bytes.find(kCtrlZ));
  std::vector<std::string> lines;
  std::size_t i = 0;
  while (i < bytes.size()) {
    const std::size_t cr = bytes.find('\r', i);
    const std::string_view line = bytes.substr(i, cr == std::string_view::npos ? std::string_view::npos : cr - i);
    lines.emplace_back(line.substr(0, kLineCapacity));
    if (cr == std::string_view::npos) break;
    i = cr + 1;
    if (i < bytes.size() && bytes[i] == '\n') ++i;
  }
  return lines;
}

// Random text made of lines of every kind: short and long, lines that cross
// the reader's blocks, CR LF and lone CR ends, lone LFs, now and then a
// Ctrl-Z.
std::string RandomText(std::mt19937& random, std::size_t approximateSize) {
  std::string text;
  auto pick = [&](std::uint32_t n) { return static_cast<std::uint32_t>(random() % n); };
  while (text.size() < approximateSize) {
    std::size_t length = 0;
    const std::uint32_t kind = pick(100);
    if (kind < 70) {
      length = pick(30);
    } else if (kind < 90) {
      length = 240 + pick(30);
    } else if (kind < 98) {
      length = pick(3000);
    } else {
      length = pick(300000);
    }
    for (std::size_t i = 0; i < length; ++i) {
      const std::uint32_t c = pick(200);
      text += c == 0 ? '\n' : static_cast<char>('a' + c % 26);
    }
    const std::uint32_t end = pick(20);
    text += end < 14 ? "\r\n" : end < 18 ? "\r" : end < 19 ? "\r\n\n" : "\n\r";
    if (pick(400) == 0) text += kCtrlZ;
  }
  return text;
}

// Collects what ForEachLine hands over; Count declines some lines, so that
// both of its ways are taken, and CountRare may end the run now and then.
struct Collector {
  std::vector<std::string>* lines;
  std::uint32_t stopEvery = 0;  // 0: never
  std::uint32_t turn = 0;
  bool Count(std::string_view line) {
    if (++turn % 7 == 3) return false;
    lines->emplace_back(line);
    return true;
  }
  bool CountRare(std::string_view line) {
    lines->emplace_back(line);
    return stopEvery == 0 || turn % stopEvery != 0;
  }
};

// Blocks of the programs' size, of 4 KiB and of 97 bytes; with the AVX2
// masks where the processor has them, with the SSE2 ones, and with the byte
// search of the DOS programs.
const LineReading kReadings[] = {
    {},
    {4096},
    {97},
    {kReadBlockBytes, 0, -1, false},
    {97, 0, -1, false},
#if defined(TRAFFIC_LINE_ENDS_BYTE_SEARCH)
    // The DOS programs' way: a byte search for each line's CR.
    {kReadBlockBytes, 0, -1, true, false, true},
    {97, 0, -1, true, false, true},
#endif
};

std::vector<std::string> ReadEveryWay(const TempBoard& board, std::string_view bytes, int way, LineReading reading) {
  board.Write("text", bytes);
  OpenAttempt opened = TryOpenForReading({board.Path()}, "text");
  EXPECT_TRUE(opened.file.IsOpen());
  LineReader reader(opened.file, "Test", reading);
  std::vector<std::string> lines;
  std::string_view line;
  switch (way) {
    case 0:
      while (!reader.AtEnd()) lines.emplace_back(reader.ReadLine());
      break;
    case 1:
      while (reader.NextLine(line)) lines.emplace_back(line);
      EXPECT_TRUE(line.empty());
      break;
    case 2:
      reader.ForEachLine(Collector{&lines});
      break;
    default:
      // A few lines one at a time, then the rest in runs that end early.
      for (int i = 0; i < 3 && reader.NextLine(line); ++i) lines.emplace_back(line);
      do {
        reader.ForEachLine(Collector{&lines, 5});
      } while (!reader.AtEnd());
      break;
  }
  EXPECT_TRUE(reader.AtEnd());
  EXPECT_EQ(reader.ReadLine(), "") << "reading at the end gives an empty line";
  return lines;
}

TEST(QuickLineEnds, TheMaskOfCrBytesIsTheSameEveryWay) {
  std::mt19937 random(7);
  char bytes[64];
  for (int round = 0; round < 2000; ++round) {
    const auto density = static_cast<std::uint32_t>(random() % 64 + 1);
    for (char& b : bytes) {
      const auto r = static_cast<std::uint32_t>(random());
      b = r % density == 0 ? '\r' : static_cast<char>(r >> 8);
    }
    std::uint64_t expected = 0;
    for (int i = 0; i < 64; ++i) expected |= std::uint64_t{bytes[i] == '\r'} << i;
    ASSERT_EQ(CrMaskPlain(bytes), expected) << round;
#if defined(TRAFFIC_LINE_ENDS_SSE2)
    ASSERT_EQ(CrMaskSse2(bytes), expected) << round;
#endif
#if defined(TRAFFIC_LINE_ENDS_AVX2)
    if (HaveAvx2()) {
      ASSERT_EQ(CrMaskAvx2(bytes), expected) << round;
    }
#endif
    ASSERT_EQ(CrMask(bytes), expected) << round;
  }
}

TEST(QuickLineEnds, EveryWayOfReadingGivesTheLinesOfTheRules) {
  std::mt19937 random(11);
  TempBoard board;
  for (int round = 0; round < 60; ++round) {
    // Mostly small files; some of several blocks.
    const std::size_t size = round % 10 == 9 ? 700000 : static_cast<std::size_t>(random() % 5000);
    const std::string bytes = RandomText(random, size);
    const std::vector<std::string> expected = PlainLines(bytes);
    for (const LineReading reading : kReadings) {
      for (int way = 0; way < 4; ++way) {
        ASSERT_EQ(ReadEveryWay(board, bytes, way, reading), expected)
            << "round " << round << ", way " << way << ", blocks of " << reading.blockBytes;
      }
    }
  }
}

TEST(QuickLineEnds, LineEndsRightAtTheBlockEdge) {
  // The first block holds a block's worth, the next ones behind a
  // carried-over line start as much more: a CR LF pair split between two
  // blocks, a CR alone there and a CR LF LF, at and around those places, for
  // each way of reading.
  TempBoard board;
  struct Edge {
    std::size_t at;
    LineReading reading;
  };
  const Edge edges[] = {{kReadBlockBytes, {}}, {2 * kReadBlockBytes, {}}, {4096, {4096}}, {2 * 4096, {4096}}};
  for (const auto& [edge, reading] : edges) {
    for (std::size_t cr = edge - 3; cr <= edge + 2; ++cr) {
      for (const char* after : {"\r\nnext\r\n", "\rnext\r", "\r\n\nnext"}) {
        std::string bytes;
        while (bytes.size() + 40 < cr) bytes += "0123456789abcdef\r\n";
        bytes += std::string(cr - bytes.size(), 'q');
        bytes += after;
        bytes += "last";
        const std::vector<std::string> expected = PlainLines(bytes);
        for (int way = 0; way < 4; ++way) {
          ASSERT_EQ(ReadEveryWay(board, bytes, way, reading), expected) << "CR at " << cr << ", way " << way;
        }
      }
    }
  }
}

// Lines that begin with one of a few leads, or with a part of one, of any
// length, with odd line ends.
std::string LeadText(std::mt19937& random, std::size_t approximateSize) {
  const char* const leads[] = {"291013", "291013", "291014", "2910", "29", "", "\n291013", "X291013"};
  auto pick = [&](std::uint32_t n) { return static_cast<std::uint32_t>(random() % n); };
  std::string text;
  while (text.size() < approximateSize) {
    text += leads[pick(4) == 0 ? pick(8) : 0];
    text += std::string(pick(10) == 0 ? pick(600) : pick(20), 'x');
    const std::uint32_t end = pick(20);
    text += end < 16 ? "\r\n" : end < 19 ? "\r" : "\r\n\n";
  }
  return text;
}

TEST(QuickLineEnds, SkipsJustTheLinesThatBeginWithTheLeadOrDoNot) {
  std::mt19937 random(13);
  TempBoard board;
  for (int round = 0; round < 24; ++round) {
    const std::string bytes = LeadText(random, round % 6 == 5 ? 600000 : static_cast<std::size_t>(random() % 4000));
    board.Write("text", bytes);
    const std::vector<std::string> expected = PlainLines(bytes);
    const std::string_view lead = round % 3 == 0 ? "291013" : round % 3 == 1 ? "2910" : "29101";
    const bool matching = round % 2 == 0;
    OpenAttempt opened = TryOpenForReading({board.Path()}, "text");
    LineReader reader(opened.file, "Test", kReadings[static_cast<std::size_t>(round / 2) % std::size(kReadings)]);
    std::size_t next = 0;  // the index of the next line to read
    std::string_view line;
    for (;;) {
      const std::int64_t skipped = matching ? reader.SkipLines<true>(lead) : reader.SkipLines<false>(lead);
      for (std::int64_t i = 0; i < skipped; ++i, ++next) {
        ASSERT_LT(next, expected.size()) << "round " << round;
        ASSERT_EQ(expected[next].starts_with(lead), matching) << "round " << round << ", line " << next;
      }
      if (!reader.NextLine(line)) break;
      ASSERT_LT(next, expected.size()) << "round " << round;
      ASSERT_EQ(line, expected[next]) << "round " << round << ", line " << next;
      ++next;
    }
    EXPECT_EQ(next, expected.size()) << "round " << round;
  }
}

TEST(QuickLineEnds, SkipsARunOfLikeLinesAtOnce) {
  // Whether the reader passes over such a run without handing out its lines
  // is what makes the log range scan fast; only the end of a block stops it.
  TempBoard board;
  std::string bytes;
  for (int i = 0; i < 10000; ++i) bytes += "291013NBWW    " + std::to_string(100 + i) + "\r\n";
  bytes += "291014NBWW    1\r\n";
  board.Write("text", bytes);
  for (const LineReading reading : {LineReading{}, LineReading{64 * 1024}}) {
    OpenAttempt opened = TryOpenForReading({board.Path()}, "text");
    LineReader reader(opened.file, "Test", reading);
    std::string_view line;
    ASSERT_TRUE(reader.NextLine(line));
    std::int64_t passed = 0;
    int calls = 0;
    for (;;) {
      passed += reader.SkipLines<true>("291013");
      ++calls;
      ASSERT_TRUE(reader.NextLine(line));
      if (!line.starts_with("291013")) break;
      ++passed;
    }
    EXPECT_EQ(passed, 9999);
    EXPECT_LE(calls, static_cast<int>(bytes.size() / reading.blockBytes) + 1)
        << "a call stops at each block's end only";
    EXPECT_EQ(line, "291014NBWW    1");
    EXPECT_EQ(reader.SkipLines<true>("291013"), 0);
    EXPECT_FALSE(reader.NextLine(line));
  }
}

// The log range and the period statistics by the rules, line by line.
std::string PlainRange(const std::vector<std::string>& lines) {
  std::size_t i = 0;
  while (i < lines.size() && !lines[i].empty()) ++i;
  LogRange range;
  std::string previous;
  for (++i; i < lines.size(); ++i) {
    const std::string date = lines[i].substr(0, 6);
    const WholeNumber number = ConvertWholeNumber(date);
    if (!number.Converted()) continue;
    if (range.firstDate == 0) range.firstDate = number.value;
    range.lastDate = number.value;
    ++range.dataLineCount;
    if (date != previous) ++range.dayCount;
    previous = date;
  }
  std::ostringstream text;
  text << range.firstDate << ".." << range.lastDate << " lines " << range.dataLineCount << " days " << range.dayCount;
  return text.str();
}

std::string Describe(const LogRange& range) {
  std::ostringstream text;
  text << range.firstDate << ".." << range.lastDate << " lines " << range.dataLineCount << " days " << range.dayCount;
  return text.str();
}

std::string Describe(const PeriodStatistics& s) {
  std::ostringstream text;
  text << "total " << s.totalBytes << " kinds";
  for (int k = 0; k < kKindSlots; ++k) text << ' ' << s.kindCount[k] << '/' << s.kindBytes[k];
  text << " types";
  for (int t = 0; t < kTypeSlots; ++t) text << ' ' << s.typeCount[t] << '/' << s.typeBytes[t];
  text << " areas";
  for (std::size_t i = 0; i < s.areaCount; ++i) {
    text << " [" << s.areaTable[i].name.View() << "]" << s.areaTable[i].count << '/' << s.areaTable[i].bytes;
  }
  return text.str();
}

PeriodStatistics PlainStatistics(const std::vector<std::string>& lines, const std::string& period) {
  PeriodStatistics s;
  const std::string kinds = "PECI";
  const std::string types = "PBAT";
  for (const std::string& line : lines) {
    if (line.substr(0, period.size()) != period) continue;
    const std::int64_t size = line.size() > 14 ? ConvertWholeNumber(std::string_view(line).substr(14)).value : 0;
    s.totalBytes += size;
    const std::size_t kind = line.size() > 6 ? kinds.find(line[6]) : std::string::npos;
    if (kind != std::string::npos) {
      ++s.kindCount[kind];
      s.kindBytes[kind] += size;
    }
    const std::size_t type = line.size() > 7 ? types.find(line[7]) : std::string::npos;
    if (type == std::string::npos) continue;
    ++s.typeCount[type];
    s.typeBytes[type] += size;
    if (types[type] != 'B') continue;
    std::string area = line.size() > 8 ? line.substr(8, 6) : std::string();
    area = area.substr(0, area.find(' '));
    std::size_t entry = 0;
    while (entry < s.areaCount && s.areaTable[entry].name.View() != area) ++entry;
    if (entry == s.areaCount) {
      if (entry == kAreaTableSize) continue;
      s.areaTable[s.areaCount++].name.Assign(area);
    }
    ++s.areaTable[entry].count;
    s.areaTable[entry].bytes += size;
  }
  return s;
}

// A random traffic log: a header (not always closed), records whose every
// column takes plain and odd values, lines that are no records, odd line
// ends, and sometimes more distinct areas than the area table holds.
std::string RandomLog(std::mt19937& random, std::size_t records) {
  auto pick = [&](std::uint32_t n) { return static_cast<std::uint32_t>(random() % n); };
  const char* const dates[] = {"960501", "960502", "960502", "960614", "970101", "000000", "9605ab", "96",
                               " 96050", "+96050", "$1F",    "-1",     "2001",   "200101", "200102"};
  const char* const areas[] = {"WW    ", "ALL   ",  "ALL XY", "      ", "SALE  ", "sale  ",
                               "AB.CD ", "\tTAB  ", " WW   ", "INTERN", "7PLUS ", "A"};
  const char* const sizes[] = {"1234", "0",  "007", "99999999", "123456789", "2147483647", "2147483648", " 12",
                               "+12",  "-5", "$FF", "12a",      "",          "40000",      "1\n2",       "5"};
  const bool manyAreas = pick(3) == 0;
  std::string log;
  if (pick(5) != 0) log += "Log file for BYTELOG for store total mess space on disk.\r\nLog init: 960501\r\n";
  if (pick(6) != 0) log += "BYTELOG.log\r\n\r\n";
  for (std::size_t i = 0; i < records; ++i) {
    const std::uint32_t shape = pick(100);
    if (shape < 3) {
      log += "-- no record here --";
    } else if (shape < 5) {
      log += std::string(pick(400), '9');
    } else if (shape < 6) {
      // A line that is empty, or cut short within its columns.
      log += std::string(dates[pick(15)]).substr(0, pick(7));
    } else {
      log += dates[pick(4) == 0 ? pick(15) : pick(5)];
      log += "NPECIpX"[pick(4) == 0 ? pick(7) : 0];
      log += "PBATbX"[pick(5) == 0 ? pick(6) : pick(3)];
      if (manyAreas && pick(2) == 0) {
        // Enough distinct area columns that they share places in any cache.
        for (int c = 0; c < 3; ++c) log += static_cast<char>('A' + pick(26));
        log += pick(2) == 0 ? "   " : " XY";
      } else {
        log += areas[pick(12)];
      }
      if (pick(6) == 0) {
        log += sizes[pick(16)];
      } else {
        log += std::to_string(pick(60000));
      }
    }
    const std::uint32_t end = pick(50);
    log += end < 45 ? "\r\n" : end < 48 ? "\r" : end < 49 ? "\n" : "\r\n\r\n";
  }
  if (pick(8) == 0) log += std::string(1, kCtrlZ) + "960502NBWW    99\r\n";
  return log;
}

TEST(QuickLogScans, BothScansGiveTheFiguresOfThePlainRules) {
  const LogSettings settings{"TRAFFIC.LOG", "cant find TRAFFIC.LOG, halt now.", 7};
  const std::string periods[] = {"96", "9605", "960502", "2",  "20",     "200101",  "0",
                                 "",   "-",    "+9",     " 9", "9605ab", "960502N", "960502NBW"};
  std::mt19937 random(5);
  TempBoard board;
  for (int round = 0; round < 40; ++round) {
    const std::string log = RandomLog(random, round % 8 == 7 ? 40000 : static_cast<std::size_t>(random() % 300));
    board.Write("TRAFFIC.LOG", log);
    const std::vector<std::string> lines = PlainLines(log);
    const LineReading reading = kReadings[static_cast<std::size_t>(round) % std::size(kReadings)];
    ASSERT_EQ(Describe(ScanLogRange({board.Path()}, settings, reading)), PlainRange(lines)) << "round " << round;
    for (const std::string& period : periods) {
      ASSERT_EQ(Describe(GatherPeriodStatistics({board.Path()}, settings, period, reading)),
                Describe(PlainStatistics(lines, period)))
          << "round " << round << ", period [" << period << "]";
    }
  }
}

TEST(QuickLogScans, QuickSizeIsTheSizeOfTheRules) {
  std::mt19937 random(15);
  const std::string characters = "0123456789012345678901234567890123456789 +-$a/:\x7F\xFF";
  for (int i = 0; i < 20000; ++i) {
    std::string line = "960501NBWW    ";
    const std::size_t digits = 1 + random() % 8;
    for (std::size_t d = 0; d < digits; ++d) line += characters[random() % characters.size()];
    std::int32_t size = -1;
    const WholeNumber plain = ConvertWholeNumber(std::string_view(line).substr(14));
    if (QuickSize(line, size)) {
      EXPECT_EQ(size, plain.value) << line;
      EXPECT_EQ(line.find_first_not_of("0123456789", 14), std::string::npos) << line;
    } else {
      EXPECT_NE(line.find_first_not_of("0123456789", 14), std::string::npos) << line;
    }
  }
}

}  // namespace
}  // namespace traffic
