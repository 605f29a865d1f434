#include "line_reader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "board_fixture.h"

namespace traffic {
namespace {

using testing::TempBoard;

// Every line the reader gives until it reports the end, then one more read.
std::vector<std::string> ReadAllLines(const TempBoard& board, std::string_view bytes, std::string* afterEnd = nullptr) {
  board.Write("text", bytes);
  OpenAttempt opened = TryOpenForReading({board.Path()}, "text");
  EXPECT_TRUE(opened.file.IsOpen());
  LineReader reader(opened.file, "Test");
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
  for (const auto& c : cases) {
    std::string afterEnd = "unset";
    EXPECT_EQ(ReadAllLines(board, c.bytes, &afterEnd), c.lines) << c.name;
    EXPECT_EQ(afterEnd, "") << c.name << ": reading at the end gives an empty line";
  }
}

TEST(LineReader, KeepsTheRulesAcrossBlockBoundaries) {
  // Lines of every length around the reader's block size, so that CR, LF and
  // long lines fall on and beside each boundary.
  TempBoard board;
  std::string bytes;
  std::vector<std::string> expected;
  for (std::size_t i = 0; bytes.size() < 3 * 256 * 1024 + 5000; ++i) {
    std::size_t length = (i * 37) % 400;
    std::string line(length, static_cast<char>('a' + i % 26));
    bytes += line;
    bytes += (i % 3 == 0) ? "\r" : "\r\n";
    expected.push_back(line.substr(0, 255));
  }
  EXPECT_EQ(ReadAllLines(board, bytes), expected);

  // A CR at and around the last byte of the first read (a block and a line's
  // room), with its LF in the next read.
  for (std::size_t firstRead : {std::size_t{256 * 1024}, std::size_t{256 * 1024 + 255}}) {
    for (std::size_t shift = 0; shift < 4; ++shift) {
      std::string split(firstRead - 1 - shift, 'q');
      std::string text = split + "\r\nnext\r\n";
      std::vector<std::string> lines = ReadAllLines(board, text);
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
  std::vector<std::string> lines = ReadAllLines(board, bytes);
  ASSERT_EQ(lines.size(), 2U);
  EXPECT_EQ(lines[0], std::string(255, 'z'));
  EXPECT_EQ(lines[1], "after");
}

}  // namespace
}  // namespace traffic
