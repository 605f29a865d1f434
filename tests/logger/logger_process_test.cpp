// BYTELOG.EXE run as a whole process in a temporary board directory, the way
// the board starts it: five parameters, the board's directory as working
// directory, the real clock.
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <ctime>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "board_fixture.h"

namespace traffic {
namespace {

using testing::CrLf;
using testing::ProcessResult;
using testing::TempBoard;
using testing::TodayStamp;

// The built program, started in a temporary board; some tests run it through a link or under
// another argv[0] instead.
const std::string kLogger = testing::ProgramPath("BYTELOG");

const std::string kBanner = "BYTELOG, version 960625 M_FILTER for FBB. Thank's for using OSPREY utility.\r\n";
// Goes to standard output, as RunLogger demands an empty standard error. It is a warning only: the
// run carries on with a blank area.
const std::string kDirectoryWarning = "kan inte finna DIRMESS.SYS!!!\r\n";
const std::string kHello = "Hello, board\r\n";  // 14 bytes

// Boards are written with designated initializers that name only what differs
// from the usual board.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

using Files = std::vector<std::pair<std::string, std::string>>;

// What a board holds before the logger runs.
struct BoardFiles {
  // The names are paths below the board and may hold directories, as in "mail/In/Msg.Txt".
  Files messages = {{"msg", kHello}};
  // One 194-byte record of the message directory per field, the field's bytes
  // at offset 21.
  std::vector<std::string> areaFields = {"WW", "SWE.EU", "INTERNATIONAL", "", "ALLSWE", "R5"};
  // Not the same as an empty areaFields, which makes a directory file of zero bytes: without the
  // file the logger warns and goes on, with an empty one the lookup fails with error 100.
  std::string directoryName = "system/DirMes.SYS";  // empty: the board has no message directory
  std::string directoryTail;                        // bytes after the last whole record
};

// Writes the messages, then one record for each area in the order of the list, so an area's place
// in the list is its record number, counted from 0. Record 1 starts at byte 194 and its area field
// covers bytes 215 to 255.
void BuildBoard(const TempBoard& board, const BoardFiles& files) {
  for (const auto& [name, text] : files.messages) board.Write(name, text);
  if (files.directoryName.empty()) return;
  std::string directory;
  for (const std::string& field : files.areaFields) {
    std::string record(194, 'r');  // bytes around the field that the logger must not use
    // The field holds 41 bytes: a longer text is cut and a shorter one filled with zero bytes, so
    // the 'r' bytes after it would show up in the record if the logger read past the end of the
    // text.
    std::string area = field.substr(0, 41);
    area.resize(41, '\0');
    record.replace(21, 41, area);
    directory += record;
  }
  board.Write(files.directoryName, directory + files.directoryTail);
}

// The five parameters in the logger's order. The third and fourth have fixed values because they
// leave no trace in the record; a test below passes odd ones to show it.
std::vector<std::string> Args(const std::string& message = "msg", const std::string& type = "B",
                              const std::string& record = "0") {
  return {message, type, "17", "SP SYSOP", record};
}

// Runs the logger to its end in the board's directory and checks for each run that standard error
// stays empty. An empty argv0 means that the program is started under its own path.
ProcessResult RunLogger(const TempBoard& board, const std::vector<std::string>& args,
                        const std::string& program = kLogger, const std::string& argv0 = "") {
  ProcessResult result = testing::RunProcess(program, args, board.Path(), argv0);
  EXPECT_BYTES("", result.err);
  return result;
}

// The line a failed run prints, with CR LF as on the board. The tests expect the same number as
// exit code; a message that cannot be opened is the exception, with exit code 102 and no such
// line.
std::string RuntimeError(int number, const std::string& where) {
  return "Runtime error " + std::to_string(number) + " at " + where + ".\r\n";
}

// Plain byte order, upper case before lower case, which is the order the expected listings are
// written in.
std::vector<std::string> Sorted(std::vector<std::string> names) {
  std::sort(names.begin(), names.end());
  return names;
}

// Limits the size of the files that processes started meanwhile may write, as
// a full disk would; a write past it fails instead of ending the process. The
// test process writes no file while the limit holds.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(std::size_t bytes) {
    ::getrlimit(RLIMIT_FSIZE, &saved_);
    rlimit limited = saved_;
    // Only the soft limit is lowered. A process without root rights cannot raise a hard limit
    // again, so the destructor could not undo that.
    limited.rlim_cur = bytes;
    EXPECT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);
    // A write past the limit raises SIGXFSZ, which would end the logger. An ignored signal stays
    // ignored across fork and exec, as the limit itself is inherited, so the started logger sees a
    // failed write instead.
    savedHandler_ = std::signal(SIGXFSZ, SIG_IGN);
  }
  // The limit goes first and the signal handling second, so that the signal is never back in force
  // while the low limit still holds.
  ~FileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &saved_);
    std::signal(SIGXFSZ, savedHandler_);
  }
  // A copy would restore the limit and the handler a second time, perhaps in the middle of a later
  // limit.
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;

 private:
  rlimit saved_{};
  void (*savedHandler_)(int) = nullptr;
};

class LoggerProcess : public ::testing::Test {
 protected:
  void SetUp() override {
    // The logger reads the real clock: keep its runs on the day whose stamp
    // the expected bytes carry.
    std::time_t now = std::time(nullptr);
    std::tm local{};
    ::localtime_r(&now, &local);
    // Seconds until local midnight. At 23:59:30 there are 30 left, so the test sleeps 31 seconds
    // and starts just after midnight; with 60 or more left it starts at once.
    int secondsLeft = 86400 - (local.tm_hour * 3600 + local.tm_min * 60 + local.tm_sec);
    if (secondsLeft < 60) std::this_thread::sleep_for(std::chrono::seconds(secondsLeft + 1));
    // Taken after the wait, since a stamp read before it would be yesterday's.
    stamp_ = TodayStamp();
  }

  // The four lines that open a new log: a title, the day it was made, the log's own name and an
  // empty line. The name is a parameter because it follows the name the program is started under.
  [[nodiscard]] std::string Header(const std::string& logName) const {
    return CrLf({"Log file for BYTELOG for store total mess space on disk.", "Log init: " + stamp_, logName, ""});
  }
  // A traffic record: today's stamp, then the fields from the kind letter on.
  [[nodiscard]] std::string Record(const std::string& fields) const { return stamp_ + fields + "\r\n"; }

  // Today as six digits, year, month and day, such as 960624; set for each test by SetUp.
  std::string stamp_;
};

TEST_F(LoggerProcess, AnyOtherCountOfParametersGetsOnlyTheBanner) {
  // More parameters than the program's table holds are still not five.
  std::vector<std::string> many = {"msg", "B", "17", "SP SYSOP", "0"};
  // The first five stay as they are and 995 times "x" follow, so a program that looked only at the
  // start of its command line would take this for a good call.
  many.resize(1000, "x");
  const std::vector<std::string> commandLines[] = {
      {},
      {"msg", "B", "17", "SP SYSOP"},
      {"msg", "B", "17", "SP SYSOP", "0", "extra"},
      many,
  };
  for (const auto& args : commandLines) {
    SCOPED_TRACE(args.size());
    TempBoard board;
    BuildBoard(board, {});
    ProcessResult run = RunLogger(board, args);
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_BYTES(kBanner, run.out);
    // Only the message and the directory: a run with the wrong count makes no log, not even its
    // header.
    EXPECT_EQ(board.List(), (std::vector<std::string>{"msg", "system"}));
  }
}

TEST_F(LoggerProcess, TheFirstRunCreatesTheLogWithItsHeaderAndTheNextAppendsBelow) {
  TempBoard board;
  BuildBoard(board, {.messages = {{"msg", kHello}, {"second", "x"}}});
  ProcessResult first = RunLogger(board, Args());
  EXPECT_EQ(first.exitCode, 0);
  EXPECT_BYTES("", first.out);
  // The record reads: stamp, kind N, type B, the area in six columns ("WW" and four blanks), then
  // the size 14 of the message in bytes.
  EXPECT_BYTES(Header("BYTELOG.log") + Record("NBWW    14"), board.Read("BYTELOG.log"));

  // Record 1 holds "SWE.EU" and the message is one byte long, which gives "NP", "SWE" with three
  // blanks, and "1". The header must not be written again.
  ProcessResult second = RunLogger(board, Args("second", "P", "1"));
  EXPECT_EQ(second.exitCode, 0);
  EXPECT_BYTES("", second.out);
  EXPECT_BYTES(Header("BYTELOG.log") + Record("NBWW    14") + Record("NPSWE   1"), board.Read("BYTELOG.log"));
  // Nothing beside the log is left behind, no half-made file either.
  EXPECT_EQ(board.List(), (std::vector<std::string>{"BYTELOG.log", "msg", "second", "system"}));
}

TEST_F(LoggerProcess, TheRecordCarriesTheMessageTheParametersAndTheDirectoryArea) {
  const std::string codePart = "From the board\r\n go_7+. 001 of 003 PICTURE.JPG 0008192 5A2C\r\nbody\r\n";
  const std::string infoFile = " go_info. PICTURE.INF\r\n go_7+. 001 of 001\r\n";
  const std::string correction = "text\r\n go_text. PICTURE.COR\r\n";
  const std::string errorReport = " go_text. readme.txt\r\n go_text. PICTURE.ERR\r\n";
  const std::string million(1000000, 'm');
  const auto size = [](const std::string& text) { return std::to_string(text.size()); };
  struct Case {
    const char* what;
    BoardFiles files;
    std::vector<std::string> args;
    std::string fields;  // the record from the kind letter on
    std::string out;
  };
  // The area ends at its dot or after six characters, so INTERNATIONAL becomes INTERN with the
  // size right behind it, and an empty area leaves six blanks. A record number takes a plus sign
  // or blanks in front, while "12a" and an empty text count as record 0, which is WW. The type
  // goes in as given: two characters or none shift the rest of the line. The message and the
  // message directory are found in whatever letter case they are stored.
  const Case cases[] = {
      {"a plain message", {}, Args(), "NBWW    14", ""},
      {"an empty message", {.messages = {{"msg", ""}}}, Args(), "NBWW    0", ""},
      {"a message of a million bytes", {.messages = {{"msg", million}}}, Args(), "NBWW    1000000", ""},
      {"a 7PLUS code part", {.messages = {{"msg", codePart}}}, Args(), "PBWW    " + size(codePart), ""},
      {"a 7PLUS information file", {.messages = {{"msg", infoFile}}}, Args(), "IBWW    " + size(infoFile), ""},
      {"a 7PLUS correction file", {.messages = {{"msg", correction}}}, Args(), "CBWW    " + size(correction), ""},
      {"a 7PLUS error report", {.messages = {{"msg", errorReport}}}, Args(), "EBWW    " + size(errorReport), ""},
      {"an area with a dot", {}, Args("msg", "B", "1"), "NBSWE   14", ""},
      {"an area longer than six", {}, Args("msg", "B", "2"), "NBINTERN14", ""},
      {"an empty area", {}, Args("msg", "B", "3"), "NB      14", ""},
      {"a record number with a plus", {}, Args("msg", "B", "+4"), "NBALLSWE14", ""},
      {"a record number after blanks", {}, Args("msg", "B", "  5"), "NBR5    14", ""},
      {"a record number that is no number", {}, Args("msg", "B", "12a"), "NBWW    14", ""},
      {"an empty record number", {}, Args("msg", "B", ""), "NBWW    14", ""},
      {"a type of two characters", {}, Args("msg", "BX"), "NBXWW    14", ""},
      {"an empty type", {}, Args("msg", ""), "NWW    14", ""},
      {"parameters 3 and 4 that look like numbers and names",
       {},
       {"msg", "B", "32768", "C:\\FBB\\BYTELOG.log", "0"},
       "NBWW    14",
       ""},
      {"empty parameters 3 and 4", {}, {"msg", "B", "", "", "0"}, "NBWW    14", ""},
      {"a message named with a path and in another letter case",
       {.messages = {{"mail/In/Msg.Txt", kHello}}},
       Args("MAIL/in/MSG.TXT"),
       "NBWW    14",
       ""},
      {"a message directory named in lower case",
       {.directoryName = "system/dirmes.sys"},
       Args("msg", "B", "1"),
       "NBSWE   14",
       ""},
      {"a message directory named in upper case",
       {.directoryName = "SYSTEM/DIRMES.SYS"},
       Args("msg", "B", "1"),
       "NBSWE   14",
       ""},
      {"no message directory", {.directoryName = ""}, Args("msg", "B", "1"), "NB      14", kDirectoryWarning},
      {"no DirMes.SYS in system",
       {.directoryName = "system/DirMes.OLD"},
       Args("msg", "B", "1"),
       "NB      14",
       kDirectoryWarning},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempBoard board;
    // A new board for each case, so that each log starts with its header and holds one record.
    BuildBoard(board, c.files);
    ProcessResult run = RunLogger(board, c.args);
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_BYTES(c.out, run.out);
    EXPECT_BYTES(Header("BYTELOG.log") + Record(c.fields), board.Read("BYTELOG.log"));
  }
}

TEST_F(LoggerProcess, AnExistingLogIsOnlyAddedTo) {
  const std::string earlier = "960624NBWW    120\r\n";
  const std::string oldHeader =
      CrLf({"Log file for BYTELOG for store total mess space on disk.", "Log init: 960101", "BYTELOG.log", ""});
  struct Case {
    const char* what;
    Files before;  // the logs on the board
    Files after;
  };
  const std::string newRecord = Record("NBWW    14");
  // A Ctrl-Z ends the log's text, but it is looked for only in the last 128 bytes; the first one
  // found there and what follows it are cut off before the record is added. With "x", Ctrl-Z and
  // 127 bytes the file has 129 bytes and the search starts at the Ctrl-Z, so only "x" is kept.
  // With 128 bytes after it the search starts one byte too late and the whole text stays. An empty
  // log that exists gets the record but no header.
  const Case cases[] = {
      {"a log with its header",
       {{"BYTELOG.log", oldHeader + earlier}},
       {{"BYTELOG.log", oldHeader + earlier + newRecord}}},
      {"a log without a header", {{"BYTELOG.log", earlier}}, {{"BYTELOG.log", earlier + newRecord}}},
      {"an empty log", {{"BYTELOG.log", ""}}, {{"BYTELOG.log", newRecord}}},
      {"a Ctrl-Z at the end", {{"BYTELOG.log", earlier + "\x1a"}}, {{"BYTELOG.log", earlier + newRecord}}},
      {"the first of two Ctrl-Z in the last 128 bytes",
       {{"BYTELOG.log", earlier + "\x1a"
                                  "junk\x1a"
                                  "more"}},
       {{"BYTELOG.log", earlier + newRecord}}},
      {"a Ctrl-Z as the first of the last 128 bytes",
       {{"BYTELOG.log", "x\x1a" + std::string(127, 'y')}},
       {{"BYTELOG.log", "x\r\n" + newRecord}}},
      {"a Ctrl-Z just before the last 128 bytes",
       {{"BYTELOG.log", "x\x1a" + std::string(128, 'y')}},
       {{"BYTELOG.log", "x\x1a" + std::string(128, 'y') + "\r\n" + newRecord}}},
      {"a log named in other letter case", {{"bytelog.LOG", earlier}}, {{"bytelog.LOG", earlier + newRecord}}},
      {"two logs that differ in case only: the first in byte order",
       {{"bytelog.log", earlier}, {"BYTELOG.LOG", "upper\r\n"}},
       {{"bytelog.log", earlier}, {"BYTELOG.LOG", "upper\r\n" + newRecord}}},
      {"the exact name before a name in other case",
       {{"BYTELOG.LOG", "upper\r\n"}, {"BYTELOG.log", earlier}},
       {{"BYTELOG.LOG", "upper\r\n"}, {"BYTELOG.log", earlier + newRecord}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempBoard board;
    BuildBoard(board, {});
    std::vector<std::string> names = {"msg", "system"};
    for (const auto& [name, bytes] : c.before) {
      board.Write(name, bytes);
      names.push_back(name);
    }
    ProcessResult run = RunLogger(board, Args());
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_BYTES("", run.out);
    // Both logs of a pair are compared, because the one not chosen must keep its bytes. The exact
    // name wins; failing that, the first in byte order, which makes BYTELOG.LOG come before
    // bytelog.log as "B" sorts before "b".
    for (const auto& [name, bytes] : c.after) EXPECT_BYTES(bytes, board.Read(name)) << name;
    // No second log may appear beside one found under another letter case.
    EXPECT_EQ(board.List(), Sorted(names));
  }
}

// A log whose last line has no line end (an editor saved it so, a power cut
// tore it): the record still starts a line of its own, where the reporters
// find it, instead of being glued to that line.
TEST_F(LoggerProcess, ARecordIsNeverGluedToAnUnendedLastLine) {
  const std::string earlier = "970314NBALL   326";
  const std::string newRecord = Record("NBWW    14");
  struct Case {
    const char* what;
    std::string before;
    std::string after;
  };
  // A CR as last byte counts as a line end, while an LF counts only after a CR: a text that ends
  // in LF alone gets CR LF added, which leaves an empty line but no glued record. The look at the
  // last byte comes after the cut at a Ctrl-Z, so the last two cases behave like the same texts
  // without one.
  const Case cases[] = {
      {"a last record without CR LF", earlier, earlier + "\r\n" + newRecord},
      {"a last record with CR LF", earlier + "\r\n", earlier + "\r\n" + newRecord},
      {"a last record ended by a CR alone", earlier + "\r", earlier + "\r" + newRecord},
      {"a last record ended by an LF alone", earlier + "\n", earlier + "\n\r\n" + newRecord},
      {"an unended record before a Ctrl-Z", earlier + "\x1a", earlier + "\r\n" + newRecord},
      {"an ended record before a Ctrl-Z",
       earlier + "\r\n\x1a"
                 "junk",
       earlier + "\r\n" + newRecord},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempBoard board;
    BuildBoard(board, {});
    board.Write("BYTELOG.log", c.before);
    ProcessResult run = RunLogger(board, Args());
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_BYTES("", run.out);
    EXPECT_BYTES(c.after, board.Read("BYTELOG.log"));
  }
}

TEST_F(LoggerProcess, TheLogIsNamedAfterTheProgramAndLiesInTheCurrentDirectory) {
  struct Case {
    const char* what;
    std::string link;   // a link to the logger, made in the board, that is run
    std::string argv0;  // as the program is started; its own path when empty
    std::string logName;
  };
  // The log's name is the part of argv[0] after its last slash or backslash, up to the first dot,
  // with ".log" added: "bytelog.old.exe" gives "bytelog.log". Without a dot nothing is left of the
  // name and the log is called just "log". For a link, the link's name counts and not that of the
  // program it leads to.
  const Case cases[] = {
      {"started by its path", "", "", "BYTELOG.log"},
      {"installed as TRAFLOG.EXE in another directory", "fbb/TRAFLOG.EXE", "", "TRAFLOG.log"},
      {"installed as TRAFLOG.EXE in the board directory", "TRAFLOG.EXE", "", "TRAFLOG.log"},
      {"a path with backslashes", "", "C:\\FBB\\TRAFLOG.EXE", "TRAFLOG.log"},
      {"a name without a dot", "", "/opt/fbb/m_filter", "log"},
      {"a name with two dots", "", "bytelog.old.exe", "bytelog.log"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempBoard board;
    BuildBoard(board, {});
    std::string program = kLogger;
    std::vector<std::string> names = {c.logName, "msg", "system"};
    if (!c.link.empty()) {
      std::size_t slash = c.link.find('/');
      if (slash != std::string::npos) board.MakeDirectory(c.link.substr(0, slash));
      board.Symlink(kLogger, c.link);
      program = board.PathOf(c.link);
      // What the link adds to the board's top level: the directory "fbb" for a link inside it, or
      // the link itself. Without a slash the position is npos, and substr then gives the whole
      // text.
      names.push_back(c.link.substr(0, slash));
    }
    ProcessResult run = RunLogger(board, Args(), program, c.argv0);
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_BYTES("", run.out);
    EXPECT_BYTES(Header(c.logName) + Record("NBWW    14"), board.Read(c.logName));
    EXPECT_EQ(board.List(), Sorted(names));
  }
}

TEST_F(LoggerProcess, FailuresBeforeTheRecordLeaveTheBoardAsItWas) {
  struct Case {
    const char* what;
    BoardFiles files;
    std::vector<std::string> args;
    int exitCode;
    std::string out;
  };
  const std::string lookupFailure = RuntimeError(100, "LookupArea");
  // The cases also fix the order of the steps: the directory is read first, so its warning or its
  // error 100 comes even when the message is missing, and the log is touched last. The usual board
  // has records 0 to 5, which makes 6 the first one missing; a tail of 193 bytes is one short of a
  // whole record and does not count as one. 65537 cut to 16 bits would be 1, a record that exists,
  // so an error here shows that the number is kept whole.
  const Case cases[] = {
      {"a missing message file", {}, Args("gone"), 102, ""},
      {"a missing message file and no message directory", {.directoryName = ""}, Args("gone"), 102, kDirectoryWarning},
      {"a message file that is a directory", {}, Args("system"), 102, ""},
      {"a record beyond the end of the directory", {}, Args("msg", "B", "6"), 100, lookupFailure},
      {"a negative record number", {}, Args("msg", "B", "-1"), 100, lookupFailure},
      {"a record number past 16 bits is not wrapped", {}, Args("msg", "B", "65537"), 100, lookupFailure},
      {"an empty directory", {.areaFields = {}}, Args(), 100, lookupFailure},
      {"a last record cut short", {.directoryTail = std::string(193, 'r')}, Args("msg", "B", "6"), 100, lookupFailure},
      {"the directory is read before the message is opened", {}, Args("gone", "B", "6"), 100, lookupFailure},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempBoard board;
    BuildBoard(board, c.files);
    std::vector<std::string> before = board.List();
    ProcessResult run = RunLogger(board, c.args);
    EXPECT_EQ(run.exitCode, c.exitCode);
    EXPECT_BYTES(c.out, run.out);
    // Also rules out a log with a header and no record, which a run that opened its log too early
    // would leave.
    EXPECT_EQ(board.List(), before);
  }
}

// Standard output is written line by line where the run writes it: the
// directory warning that cannot be written ends the run before the record.
TEST_F(LoggerProcess, AStandardOutputThatCannotBeWrittenEndsTheRunWhereItFails) {
  struct Case {
    const char* what;
    BoardFiles files;
    int exitCode;
    bool logged;
  };
  // The warning is the only text either run has to write, so a standard output that fails matters
  // only where the message directory is missing. That run ends with 101 before it reaches the log.
  const Case cases[] = {
      {"no message directory: the warning fails", {.directoryName = ""}, 101, false},
      {"a message directory: nothing is written to standard output", {}, 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempBoard board;
    BuildBoard(board, c.files);
    std::vector<std::string> before = board.List();
    testing::ChildStart start = testing::ProgramStart(kLogger, Args(), board.Path());
    // /dev/full opens like any file but refuses each write for lack of space. Nothing can be
    // captured from it, so only the exit code and the board tell what happened.
    start.out = testing::Stream::File("/dev/full");
    ProcessResult run = testing::RunProcess(std::move(start));
    EXPECT_EQ(run.exitCode, c.exitCode);
    EXPECT_BYTES("", run.err);
    if (c.logged) {
      EXPECT_BYTES(Header("BYTELOG.log") + Record("NBWW    14"), board.Read("BYTELOG.log"));
    } else {
      EXPECT_EQ(board.List(), before);
    }
  }
}

TEST_F(LoggerProcess, ALogThatCannotBeOpenedIsNeverReplaced) {
  struct Case {
    const char* what;
    std::string linkTarget;  // what BYTELOG.log links to; empty: BYTELOG.log is a directory
    int exitCode;
  };
  // Each case puts something in the log's place that cannot take a record. The links are resolved
  // from the board's directory: "gone" does not exist there, and "msg" is a file and so cannot
  // hold another. /dev/full can be opened and fails only at the write, hence 101 and not one of
  // the low numbers given when opening fails.
  const Case cases[] = {
      {"a directory named like the log", "", 5},
      {"a link to a full disk", "/dev/full", 101},
      {"a link to a file that does not exist", "gone/BYTELOG.log", 2},
      {"a link through a file", "msg/BYTELOG.log", 3},
      {"a link to itself", "BYTELOG.log", 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempBoard board;
    BuildBoard(board, {});
    if (c.linkTarget.empty()) {
      board.MakeDirectory("BYTELOG.log");
    } else {
      board.Symlink(c.linkTarget, "BYTELOG.log");
    }
    std::vector<std::string> before = board.List();
    ProcessResult run = RunLogger(board, Args());
    EXPECT_EQ(run.exitCode, c.exitCode);
    EXPECT_BYTES(RuntimeError(c.exitCode, "AppendTrafficRecord"), run.out);
    // The log's entry must still be there and nothing new beside it: no log under another name,
    // and no file made at the end of a link.
    EXPECT_EQ(board.List(), before);
  }
}

TEST_F(LoggerProcess, ADiskThatFillsUpEndsTheRunWithError101AndNoPartOfTheRecord) {
  const std::string earlier = "960624NBWW    120\r\n";
  const std::string header = Header("BYTELOG.log");
  struct Case {
    const char* what;
    std::string log;  // the log before the run; "<missing>" when there is none
    // The size that a file may reach, not the free space: an existing log's own bytes count, so
    // its length is added to the 3 bytes meant for the record.
    std::size_t room;
    std::string logAfter;
  };
  // A record here is 18 bytes long: 6 for the stamp, 10 for the fields and 2 for the line end.
  // Room for 3 of them makes the write stop midway, and the part written must be taken back, to
  // the end of the header or of the earlier log. With no room at all the new log must not stay
  // behind empty.
  const Case cases[] = {
      {"no room for the header", "<missing>", 0, "<missing>"},
      {"room for the header and part of the record", "<missing>", header.size() + 3, header},
      {"room for part of the record in an existing log", earlier, earlier.size() + 3, earlier},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempBoard board;
    BuildBoard(board, {});
    if (c.log != "<missing>") board.Write("BYTELOG.log", c.log);
    ProcessResult run;
    {
      // Holds for the logger's run alone; the block ends before the results are checked.
      FileSizeLimit limit(c.room);
      run = RunLogger(board, Args());
    }
    EXPECT_EQ(run.exitCode, 101);
    EXPECT_BYTES(RuntimeError(101, "AppendTrafficRecord"), run.out);
    // Reading a file that does not exist gives "<missing>", so one comparison covers both the
    // bytes and the absence of the log.
    EXPECT_BYTES(c.logAfter, board.Read("BYTELOG.log"));
    std::vector<std::string> names = {"msg", "system"};
    // In front, because upper case sorts before lower case in the listing.
    if (c.logAfter != "<missing>") names.insert(names.begin(), "BYTELOG.log");
    EXPECT_EQ(board.List(), names);
  }
}

TEST_F(LoggerProcess, FilesWithoutAccess) {
  if (::geteuid() == 0) GTEST_SKIP() << "runs as root, where file permissions do not stop reading or writing";
  const std::string earlier = "960624NBWW    120\r\n";
  struct Case {
    const char* what;
    std::string log;     // the log before the run; "<missing>" when there is none
    std::string locked;  // the file or directory whose access is taken away; "" the board itself
    mode_t mode;
    int exitCode;
    std::string out;
    std::string logAfter;
  };
  // Write access to the log is not enough, as its end has to be read before a record can be added.
  // The two input files differ: a message that cannot be read ends the run with 102 and no log,
  // while a message directory that cannot be read is treated like a missing one, with the warning,
  // a blank area and exit code 0.
  const Case cases[] = {
      {"a log that can be written but not read", earlier, "BYTELOG.log", 0200, 5,
       RuntimeError(5, "AppendTrafficRecord"), earlier},
      {"a board directory without write access", "<missing>", "", 0555, 5, RuntimeError(5, "AppendTrafficRecord"),
       "<missing>"},
      {"a message file without read access", "<missing>", "msg", 0, 102, "", "<missing>"},
      {"a message directory without read access", "<missing>", "system/DirMes.SYS", 0, 0, kDirectoryWarning,
       Header("BYTELOG.log") + Record("NB      14")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempBoard board;
    BuildBoard(board, {});
    if (c.log != "<missing>") board.Write("BYTELOG.log", c.log);
    std::string locked = c.locked.empty() ? board.Path() : board.PathOf(c.locked);
    // The access is taken away just for the run and given back right after it, since reading the
    // log and clearing up the board need it.
    ASSERT_EQ(::chmod(locked.c_str(), c.mode), 0);
    // Record 1 is SWE, so the blank area expected for the locked message directory cannot come
    // from a lookup that worked.
    ProcessResult run = RunLogger(board, Args("msg", "B", "1"));
    ::chmod(locked.c_str(), c.locked.empty() ? 0700 : 0600);
    EXPECT_EQ(run.exitCode, c.exitCode);
    EXPECT_BYTES(c.out, run.out);
    EXPECT_BYTES(c.logAfter, board.Read("BYTELOG.log"));
  }
}

// Starts many loggers on a board without a log, so that they compete both for making it with its
// header and for adding their records.
TEST_F(LoggerProcess, ThirtyTwoLoggersAtOnceLeaveOneHeaderAndEveryRecordWhole) {
  constexpr int kLoggers = 32;
  TempBoard board;
  // The loggers' outputs go to a second directory, so that the board's listing holds only what the
  // loggers leave there.
  TempBoard outputs;
  BoardFiles files{.messages = {}};
  std::vector<std::string> expectedRecords;
  std::vector<std::string> expectedNames = {"BYTELOG.log", "system"};
  for (int i = 0; i < kLoggers; ++i) {
    std::string name = "m" + std::to_string(i);
    // Sizes from 1000 to 1031: each record ends in a number of its own, so a lost record or one
    // written twice can be told from the rest.
    std::size_t size = 1000 + static_cast<std::size_t>(i);  // tells the records apart
    files.messages.emplace_back(name, std::string(size, 'x'));
    expectedRecords.push_back(stamp_ + "NBWW    " + std::to_string(size));
    expectedNames.push_back(name);
  }
  BuildBoard(board, files);

  // Started in one loop and waited for in another; waiting inside the first would run them one
  // after the other and test nothing.
  std::vector<testing::Child> started;
  for (int i = 0; i < kLoggers; ++i) {
    testing::ChildStart start = testing::ProgramStart(kLogger, Args("m" + std::to_string(i)), board.Path());
    start.out = testing::Stream::File(outputs.PathOf("out" + std::to_string(i)));
    // Both streams share one file, so a single comparison with an empty text covers them.
    start.err = testing::Stream::SameAsOut();
    started.emplace_back(std::move(start));
  }
  for (std::size_t i = 0; i < started.size(); ++i) {
    testing::Ending ending = started[i].Wait();
    EXPECT_TRUE(ending.exited && ending.exitCode == 0) << "logger " << i << " signal " << ending.signal;
    EXPECT_BYTES("", outputs.Read("out" + std::to_string(i)));
  }

  const std::string header = Header("BYTELOG.log");
  std::string log = board.Read("BYTELOG.log");
  // The check stops the test on a mismatch, because the records are cut out from the end of the
  // header on. A second header further down would turn up among the records and fail the
  // comparison below.
  ASSERT_EQ(log.substr(0, header.size()), header) << testing::Visible(log);
  std::vector<std::string> records;
  // Takes the text up to each CR LF as one record and steps over the two bytes. A record torn by
  // another logger gives a line that is not among those expected.
  for (std::size_t at = header.size(); at < log.size();) {
    std::size_t end = log.find("\r\n", at);
    ASSERT_NE(end, std::string::npos) << "a record without its line end: " << testing::Visible(log.substr(at));
    records.push_back(log.substr(at, end - at));
    at = end + 2;
  }
  // Compared in sorted order, since the order in which the loggers reach the log is not fixed.
  EXPECT_EQ(Sorted(records), Sorted(expectedRecords));
  EXPECT_EQ(board.List(), Sorted(expectedNames));
}

}  // namespace
}  // namespace traffic
