// Helpers for tests: a temporary board directory, whole-process runs of the
// programs in it, a fixed clock, and byte comparisons that show CR, LF and
// Ctrl-Z.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "date_stamps.h"
#include "process_runner.h"

namespace traffic::testing {

// A fresh directory under the system's temporary directory, removed with
// everything in it when the object goes.
class TempBoard {
 public:
  TempBoard();
  ~TempBoard();
  TempBoard(const TempBoard&) = delete;
  TempBoard& operator=(const TempBoard&) = delete;

  [[nodiscard]] const std::string& Path() const { return path_; }
  [[nodiscard]] std::string PathOf(std::string_view name) const;

  // Writes a file (creating the directories on its way).
  void Write(std::string_view name, std::string_view bytes) const;
  [[nodiscard]] std::string Read(std::string_view name) const;
  [[nodiscard]] bool Exists(std::string_view name) const;
  void MakeDirectory(std::string_view name) const;
  void Symlink(std::string_view target, std::string_view name) const;
  // Names in the directory, sorted; "." and ".." left out.
  [[nodiscard]] std::vector<std::string> List(std::string_view directory = "") const;

 private:
  std::string path_;
};

struct ProcessResult {
  int exitCode = -1;  // -1 when the process did not exit normally (or hung)
  std::string out;    // standard output
  std::string err;    // standard error
};

// The path of a program of this build by its board name ("BYTELOG"), for
// the process tests: BYTELOG.EXE in the build's bin directory. The
// environment may point the tests at another build of the programs:
// TRAFFIC_BIN_DIR names its directory and TRAFFIC_PROGRAM_SUFFIX the
// extension (".exe" for the Windows programs).
std::string ProgramPath(std::string_view boardName);

// What to start for running `program` with `args` in `directory`: the
// executable's path and the whole argv, argv[0] set to `argv0` (the
// program's path when empty); its output and error kept, its input empty.
// When the environment variable TRAFFIC_PROGRAM_RUNNER gives the path of a
// program (such as Wine), that program is started instead, with `program`
// and the arguments after it; argv[0] is then the runner's, and `argv0`
// cannot reach the program.
ChildStart ProgramStart(const std::string& program, const std::vector<std::string>& args, const std::string& directory,
                        const std::string& argv0 = "");

// Runs `program` in `directory` as ProgramStart says, waiting for it to end
// (within kProcessLimit: past it the test fails).
ProcessResult RunProcess(const std::string& program, const std::vector<std::string>& args, const std::string& directory,
                         const std::string& argv0 = "");
ProcessResult RunProcess(ChildStart start);

// Bytes with CR, LF, Ctrl-Z and other control bytes made visible, for
// failure messages.
std::string Visible(std::string_view bytes);

// Today's date stamp yymmdd by the local clock, as a program run now makes it.
std::string TodayStamp();

// Lines joined with CR LF after each.
std::string CrLf(std::initializer_list<std::string_view> lines);

// A clock that always reads the same moment.
class FixedClock final : public Clock {
 public:
  FixedClock(CalendarDate date, TimeOfDay time = {}) : date_(date), time_(time) {}
  CalendarDate ReadDate() override { return date_; }
  TimeOfDay ReadTime() override { return time_; }

 private:
  CalendarDate date_;
  TimeOfDay time_;
};

}  // namespace traffic::testing

// Compares bytes exactly; a mismatch shows both sides with control bytes made
// visible.
#define EXPECT_BYTES(expected, actual) \
  EXPECT_EQ(::traffic::testing::Visible(expected), ::traffic::testing::Visible(actual))
