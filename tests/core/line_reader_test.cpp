#include "line_reader.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include <string>
#include <vector>

#include "board_fixture.h"
#include "run_end.h"

namespace traffic {
namespace {

using testing::TempBoard;

// The ways a reader takes a file in: in blocks, through windows of the
// programs' size, and through windows of two pages, whose edges many lines
// cross.
const LineReading kReadings[] = {{false}, {true}, {true, 2 * 4096}};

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

// How many lines bytes with CR LF line ends hold: a last line without its
// end counts too.
std::size_t PlainLineCount(std::string_view bytes) {
  std::size_t lines = 0;
  std::size_t next = 0;
  for (std::size_t cr = bytes.find('\r'); cr != std::string_view::npos; cr = bytes.find('\r', next)) {
    ++lines;
    next = cr + 1 < bytes.size() && bytes[cr + 1] == '\n' ? cr + 2 : cr + 1;
  }
  return lines + (next < bytes.size() ? 1 : 0);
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
      EXPECT_EQ(ReadAllLines(board, c.bytes, &afterEnd, reading), c.lines) << c.name << ", mapped " << reading.mapped;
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
  for (std::size_t i = 0; bytes.size() < 3 * 256 * 1024 + 5000; ++i) {
    std::size_t length = (i * 37) % 400;
    std::string line(length, static_cast<char>('a' + i % 26));
    bytes += line;
    bytes += (i % 3 == 0) ? "\r" : "\r\n";
    expected.push_back(line.substr(0, 255));
  }
  for (const LineReading reading : kReadings) {
    EXPECT_EQ(ReadAllLines(board, bytes, nullptr, reading), expected) << reading.mapped << " " << reading.windowSize;
  }

  // A CR at and around the last byte of the first read (a block and a line's
  // room), with its LF in the next read.
  for (std::size_t firstRead : {std::size_t{256 * 1024}, std::size_t{256 * 1024 + 255}}) {
    for (std::size_t shift = 0; shift < 4; ++shift) {
      std::string split(firstRead - 1 - shift, 'q');
      std::string text = split + "\r\nnext\r\n";
      std::vector<std::string> lines = ReadAllLines(board, text, nullptr, LineReading{false});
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
  // A file that cannot be mapped is read in blocks, by the same rules.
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

// A file cut short while the reader has it mapped: the pages past its new
// end are gone, and the reader ends the run with error 100 when it comes to
// the end, whichever way it reads. A file cut where the reader has not yet
// been reads as the shorter file it now is.
TEST(LineReader, AFileCutShortUnderTheWindowEndsTheRun) {
  TempBoard board;
  std::string bytes;
  for (int i = 0; bytes.size() < 3 * 1024 * 1024; ++i) bytes += "291013NBWW    " + std::to_string(i) + "\r\n";
  struct Cut {
    std::size_t afterLines;  // lines read before the file is cut
    std::size_t cutTo;       // its new length
    bool ends;               // the run ends with the run-time error report
  };
  const Cut cuts[] = {{10, 0, true}, {10, 100000, true}, {10, 2 * 1024 * 1024 + 17, false}, {60000, 4096, true}};
  for (const Cut& cut : cuts) {
    for (int way = 0; way < 3; ++way) {
      board.Write("text", bytes);
      OpenAttempt opened = TryOpenForReading({board.Path()}, "text");
      ASSERT_TRUE(opened.file.IsOpen());
      LineReader reader(opened.file, "Test", LineReading{true, 256 * 1024});
      std::string_view line;
      for (std::size_t i = 0; i < cut.afterLines; ++i) ASSERT_TRUE(reader.NextLine(line));
      ASSERT_EQ(::truncate(board.PathOf("text").c_str(), static_cast<off_t>(cut.cutTo)), 0);
      std::size_t lines = cut.afterLines;
      try {
        if (way == 0) {
          while (reader.NextLine(line)) ++lines;
        } else if (way == 1) {
          while (!reader.AtEnd()) reader.ReadLine(), ++lines;
        } else {
          struct Counter {
            std::size_t* lines;
            bool Count(std::string_view) { return ++*lines, true; }
            bool CountRare(std::string_view) { return ++*lines, true; }
          };
          do reader.ForEachLine(Counter{&lines});
          while (!reader.AtEnd());
        }
        EXPECT_FALSE(cut.ends) << "cut to " << cut.cutTo << ", way " << way << ": " << lines << " lines";
        if (!cut.ends) {
          EXPECT_EQ(lines, PlainLineCount(std::string_view(bytes).substr(0, cut.cutTo)));
        }
      } catch (const RunEnd& end) {
        EXPECT_TRUE(cut.ends) << "cut to " << cut.cutTo << ", way " << way;
        EXPECT_EQ(end.exitCode, 100);
        EXPECT_EQ(end.message.View(), "Runtime error 100 at Test.");
      }
    }
  }
}

// The bus error handler is there only while windows are mapped, and takes
// only the errors of their pages: any other still ends the process.
TEST(LineReader, LeavesOtherBusErrorsAlone) {
  struct sigaction before {};
  ASSERT_EQ(::sigaction(SIGBUS, nullptr, &before), 0);
  TempBoard board;
  board.Write("text", "ab\r\ncd\r\n");
  {
    OpenAttempt opened = TryOpenForReading({board.Path()}, "text");
    LineReader reader(opened.file, "Test");
    std::string_view line;
    ASSERT_TRUE(reader.NextLine(line));
    // The process dies as it would without the reader (the sanitizers'
    // handler, where they run, reports the error and aborts).
    EXPECT_DEATH(::raise(SIGBUS), "");
  }
  struct sigaction after {};
  ASSERT_EQ(::sigaction(SIGBUS, nullptr, &after), 0);
  EXPECT_EQ(after.sa_handler, before.sa_handler) << "the handler before is back";
}

// Where the system will map no further window, the reader goes on in
// blocks from where the last window ended, by the same rules. The child
// process may map nothing more once its first window is there.
TEST(LineReader, ReadsOnInBlocksWhereTheSystemWillNotMapFurther) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the sanitizers' runtime needs room of its own to map";
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
  GTEST_SKIP() << "the sanitizers' runtime needs room of its own to map";
#endif
#endif
  TempBoard board;
  std::string bytes;
  for (int i = 0; bytes.size() < 2 * 1024 * 1024; ++i) {
    bytes += std::string(static_cast<std::size_t>(i % 300), 'a') + std::to_string(i) + (i % 5 == 0 ? "\r" : "\r\n");
  }
  board.Write("text", bytes);
  const std::vector<std::string> expected = ReadAllLines(board, bytes, nullptr, LineReading{false});
  auto readWithoutRoom = [&] {
    OpenAttempt opened = TryOpenForReading({board.Path()}, "text");
    LineReader reader(opened.file, "Test", LineReading{true, 64 * 1024});
    std::size_t next = 0;
    std::string_view line;
    if (!reader.NextLine(line) || line != expected[next++]) std::_Exit(2);
    // No more room to map anything: what the process has, and a little.
    long pages = 0;
    if (std::FILE* statm = std::fopen("/proc/self/statm", "r")) {
      if (std::fscanf(statm, "%ld", &pages) != 1) pages = 0;
      std::fclose(statm);
    }
    const auto limit = static_cast<rlim_t>(pages * 4096 + 16 * 1024);
    const rlimit room{limit, limit};
    if (pages == 0 || ::setrlimit(RLIMIT_AS, &room) != 0) std::_Exit(3);
    while (reader.NextLine(line)) {
      if (next >= expected.size() || line != expected[next++]) std::_Exit(4);
    }
    // There was no room for a window (the one given up is free again).
    if (::mmap(nullptr, 256 * 1024, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0) != MAP_FAILED) std::_Exit(5);
    std::_Exit(next == expected.size() ? 0 : 6);
  };
  EXPECT_EXIT(readWithoutRoom(), ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace traffic
