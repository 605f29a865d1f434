#include "line_reader.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <utility>
#include <vector>

#include "board_fixture.h"

namespace traffic {
namespace {

using testing::TempBoard;

// The ways a reader takes a file in: in blocks of the programs' size, and in
// blocks of 4 KiB and of 97 bytes, whose edges many lines cross; with the
// AVX2 masks where the processor has them, with the SSE2 ones, and with the
// byte search of the DOS programs.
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

// Every line the reader gives until it reports the end, then one more read.
std::vector<std::string> ReadAllLines(const TempBoard& board, std::string_view bytes, std::string* afterEnd = nullptr,
                                      LineReading reading = {}) {
  board.Write("text", bytes);
  OpenAttempt opened = TryOpenForReading({board.Path()}, "text");
  EXPECT_TRUE(opened.file.IsOpen());
  LineReader reader(opened.file, "Test", reading);
  std::vector<std::string> lines;
  while (!reader.AtEnd()) lines.emplace_back(reader.ReadLine());
  std::string_view extra = reader.ReadLine();
  if (afterEnd != nullptr) *afterEnd = std::string(extra);
  return lines;
}

struct ReaderCase {
  std::string name;
  std::string bytes;
  std::vector<std::string> lines;
};

TEST(LineReader, SplitsLinesAsTheBoardDoes) {
  const std::string long300(300, 'x');
  const std::string first255(255, 'x');
  const ReaderCase cases[] = {
      {"empty file", "", {}},
      {"CR LF ends", "ab\r\ncd\r\n", {"ab", "cd"}},
      {"CR alone ends", "ab\rcd\r", {"ab", "cd"}},
      {"last line without end", "ab\r\ncd", {"ab", "cd"}},
      {"lone LF is a character", "a\nb\r\nc", {"a\nb", "c"}},
      {"LF before CR is a character", "\n\r\n", {"\n"}},
      {"only one LF belongs to the CR", "a\r\n\nb\r\n", {"a", "\nb"}},
      {"empty lines", "\r\n\r\nx\r\n", {"", "", "x"}},
      {"Ctrl-Z ends the file",
       "ab\r\ncd\x1a"
       "ef\r\n",
       {"ab", "cd"}},
      {"Ctrl-Z at the start",
       "\x1a"
       "ab\r\n",
       {}},
      {"Ctrl-Z right after CR LF", "ab\r\n\x1a", {"ab"}},
      {"NUL bytes are characters", std::string("a\0b\r\n", 5), {std::string("a\0b", 3)}},
      {"long line cut to 255", long300 + "\r\nnext\r\n", {first255, "next"}},
      {"line of exactly 255", first255 + "\r\n", {first255}},
      {"long line at the end", long300, {first255}},
      {"long line ended by Ctrl-Z",
       long300 + "\x1a"
                 "more",
       {first255}},
  };
  TempBoard board;
  for (const LineReading reading : kReadings) {
    for (const auto& c : cases) {
      std::string afterEnd = "unset";
      EXPECT_EQ(ReadAllLines(board, c.bytes, &afterEnd, reading), c.lines)
          << c.name << ", blocks of " << reading.blockBytes;
      EXPECT_EQ(afterEnd, "") << c.name << ": reading at the end gives an empty line";
    }
  }
}

TEST(LineReader, KeepsTheRulesAcrossBlockBoundaries) {
  // Lines of every length around the reader's block size, so that CR, LF and
  // long lines fall on and beside each boundary.
  TempBoard board;
  std::string bytes;
  std::vector<std::string> expected;
  for (std::size_t i = 0; bytes.size() < 3 * kReadBlockBytes + 5000; ++i) {
    std::size_t length = (i * 37) % 400;
    std::string line(length, static_cast<char>('a' + i % 26));
    bytes += line;
    bytes += (i % 3 == 0) ? "\r" : "\r\n";
    expected.push_back(line.substr(0, 255));
  }
  for (const LineReading reading : kReadings) {
    EXPECT_EQ(ReadAllLines(board, bytes, nullptr, reading), expected) << "blocks of " << reading.blockBytes;
  }

  // A CR at and around the last byte of the first read (a block and a line's
  // room), with its LF in the next read.
  for (std::size_t firstRead : {kReadBlockBytes, kReadBlockBytes + 255}) {
    for (std::size_t shift = 0; shift < 4; ++shift) {
      std::string split(firstRead - 1 - shift, 'q');
      std::string text = split + "\r\nnext\r\n";
      std::vector<std::string> lines = ReadAllLines(board, text, nullptr, LineReading{});
      ASSERT_EQ(lines.size(), 2U) << firstRead << " " << shift;
      EXPECT_EQ(lines[0], std::string(255, 'q'));
      EXPECT_EQ(lines[1], "next");
    }
  }
}

TEST(LineReader, SkipsALineOfManyMegabytes) {
  TempBoard board;
  std::string bytes(20 * 1024 * 1024, 'z');
  bytes += "\r\nafter\r\n";
  for (const LineReading reading : kReadings) {
    std::vector<std::string> lines = ReadAllLines(board, bytes, nullptr, reading);
    ASSERT_EQ(lines.size(), 2U);
    EXPECT_EQ(lines[0], std::string(255, 'z'));
    EXPECT_EQ(lines[1], "after");
  }
}

TEST(LineReader, ReadsAPipeInBlocks) {
  // A pipe is read by the same rules.
  int ends[2];
  ASSERT_EQ(::pipe(ends), 0);
  const std::string bytes = "ab\r\ncd\ref\x1agh\r\n";
  ASSERT_EQ(::write(ends[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  ::close(ends[1]);
  OpenFile pipe(ends[0]);
  LineReader reader(pipe, "Test");
  std::vector<std::string> lines;
  std::string_view line;
  while (reader.NextLine(line)) lines.emplace_back(line);
  EXPECT_EQ(lines, (std::vector<std::string>{"ab", "cd", "ef"}));
}

// A file cut short under the reader: it reads on from where it is, and the
// file ends at its new end or after the block the reader already holds,
// whichever lies further on. No error, and no signal.
TEST(LineReader, AFileCutShortUnderTheReaderEndsSooner) {
  TempBoard board;
  std::string bytes;
  for (int i = 0; bytes.size() < 300 * 1024; ++i) bytes += "291013NBWW    " + std::to_string(i) + "\r\n";
  constexpr std::size_t kBlock = 4096;
  for (const std::size_t cutTo : {std::size_t{0}, std::size_t{100}, std::size_t{5000}, std::size_t{200 * 1024 + 7}}) {
    for (int way = 0; way < 3; ++way) {
      board.Write("text", bytes);
      OpenAttempt opened = TryOpenForReading({board.Path()}, "text");
      ASSERT_TRUE(opened.file.IsOpen());
      LineReader reader(opened.file, "Test", LineReading{kBlock});
      std::vector<std::string> lines;
      std::string_view line;
      for (int i = 0; i < 10; ++i) {
        ASSERT_TRUE(reader.NextLine(line));
        lines.emplace_back(line);
      }
      ASSERT_EQ(::truncate(board.PathOf("text").c_str(), static_cast<off_t>(cutTo)), 0);
      if (way == 0) {
        while (reader.NextLine(line)) lines.emplace_back(line);
      } else if (way == 1) {
        while (!reader.AtEnd()) lines.emplace_back(reader.ReadLine());
      } else {
        struct Collect {
          std::vector<std::string>* lines;
          bool Count(std::string_view l) { return lines->emplace_back(l), true; }
          bool CountRare(std::string_view l) { return lines->emplace_back(l), true; }
        };
        do reader.ForEachLine(Collect{&lines});
        while (!reader.AtEnd());
      }
      const std::size_t readable = cutTo > kBlock ? cutTo : kBlock;
      EXPECT_EQ(lines, ReadAllLines(board, std::string_view(bytes).substr(0, readable)))
          << "cut to " << cutTo << ", way " << way;
    }
  }
}

// A file read in parts, each from a line start that the reader named to the
// next: the parts' lines are the lines of the whole file, whatever the bytes
// where the parts meet, and a part ends its last line there.
TEST(LineReader, ReadsAFileInPartsThatMeetAtLineStarts) {
  TempBoard board;
  const std::string first255(255, 'x');
  const std::string bytes = "ab\r\ncd\ref\r\n\n" + std::string(300, 'L') + "\r\n" + first255 + "\r\r\ngh\n\rij";
  const std::vector<std::string> whole = ReadAllLines(board, bytes);
  board.Write("text", bytes);
  OpenAttempt opened = TryOpenForReading({board.Path()}, "text");
  ASSERT_TRUE(opened.file.IsOpen());
  // Every line start, as the reader names them.
  std::vector<std::int64_t> starts;
  {
    LineReader reader(opened.file, "Test", LineReading{64});
    while (!reader.AtEnd()) {
      starts.push_back(reader.NextLineOffset());
      (void)reader.ReadLine();
    }
    starts.push_back(reader.NextLineOffset());
    EXPECT_EQ(starts.back(), static_cast<std::int64_t>(bytes.size()));
  }
  ASSERT_EQ(starts.size(), whole.size() + 1);
  for (std::size_t cut = 0; cut + 1 < starts.size(); ++cut) {
    std::vector<std::string> lines;
    for (const auto& [from, to] : {std::pair{std::int64_t{0}, starts[cut]}, std::pair{starts[cut], starts.back()}}) {
      for (const std::size_t block : {std::size_t{7}, kReadBlockBytes}) {
        LineReader reader(opened.file, "Test", LineReading{block, from, to - from});
        std::vector<std::string> part;
        std::string_view line;
        while (reader.NextLine(line)) part.emplace_back(line);
        EXPECT_EQ(reader.NextLineOffset(), to);
        if (block == kReadBlockBytes) lines.insert(lines.end(), part.begin(), part.end());
      }
    }
    EXPECT_EQ(lines, whole) << "parts meet at " << starts[cut];
  }
}

}  // namespace
}  // namespace traffic
