// Helpers for the fault, load and bad-input runs of the three programs:
// programs started and awaited with a time limit (the test support's Child:
// a hang is a failure, not a stuck test), killed at a chosen moment, or many
// at once; a tiny file
// system that fills up; and readers that split a board file into whole
// records or messages.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include "board_fixture.h"
#include "process_runner.h"

namespace traffic::testing {

inline const std::string kLoggerProgram = TRAFFIC_BIN_DIR "/BYTELOG.EXE";
inline const std::string kPgProgram = TRAFFIC_BIN_DIR "/TALLYMAN.EXE";
inline const std::string kServerProgram = TRAFFIC_BIN_DIR "/SIZESRV.EXE";

inline constexpr std::chrono::milliseconds kRunLimit = kProcessLimit;

// A name with a number after it, such as m12.
template <typename Number>
std::string Numbered(std::string_view name, Number number) {
  std::string numbered(name);
  numbered += std::to_string(number);
  return numbered;
}

// Waits until tomorrow when fewer than `seconds` of today are left, so that
// runs that read the real clock all see one day.
void StayOnOneDay(int seconds);

// A program started in `directory` with its standard input from /dev/null
// and its standard output and standard error into the named files; it ends
// within `limit`, or is killed with its process group and fails the test.
Child StartProgram(const std::string& program, const std::vector<std::string>& args, const std::string& directory,
                   const std::string& outFile, const std::string& errFile, std::chrono::milliseconds limit = kRunLimit);

using BoundedRun = ChildRun;

// Runs a program to its end, or kills it at kRunLimit.
BoundedRun RunBounded(const std::string& program, const std::vector<std::string>& args, const std::string& directory);

// The lines of a text ended by CR LF; `rest` gets what follows the last
// CR LF.
std::vector<std::string> SplitCrLf(std::string_view text, std::string* rest = nullptr);

// The messages of a reply file, each from its "SP " line to its "/EX" line
// (both included, with their CR LF); `whole` is false when anything else
// stands in the file.
std::vector<std::string> SplitMessages(std::string_view replyFile, bool* whole);

// Files of a board given by its path, such as a board on a mounted disk.
// Writing makes the directories on the way; reading a missing file gives
// "<missing>"; the listing holds the board's own entries, sorted.
void WriteBoardFile(const std::string& board, std::string_view name, std::string_view bytes);
std::string ReadBoardFile(const std::string& board, std::string_view name);
std::vector<std::string> ListBoard(const std::string& board);
// The length of a file, -1 when it is missing, and its last `n` bytes.
long long BoardFileSize(const std::string& board, std::string_view name);
std::string ReadBoardTail(const std::string& board, std::string_view name, std::size_t n);
// Makes an empty file; false when none can be made.
bool CreateEmptyFile(const std::string& board, std::string_view name);

// Big files written without holding them in memory twice.
void WriteRepeated(const std::string& path, std::string_view head, char fill, std::size_t fillCount,
                   std::string_view tail);

// A tmpfs of `bytes` mounted on `directory` (which must exist) for the
// object's life, in a mount namespace of the test process's own, so that a
// test that dies leaves no mount behind. Usable() is false, with the reason,
// where the test may not mount.
class TinyFileSystem {
 public:
  TinyFileSystem(const std::string& directory, std::size_t bytes, std::size_t inodes = 0);
  ~TinyFileSystem();
  TinyFileSystem(const TinyFileSystem&) = delete;
  TinyFileSystem& operator=(const TinyFileSystem&) = delete;

  [[nodiscard]] bool Usable() const { return mounted_; }
  [[nodiscard]] const std::string& WhyNot() const { return whyNot_; }

  // Takes every free block with a filler file, so that the next block any
  // file needs is not there.
  void FillUp(const std::string& fillerName) const;
  // Makes the whole file system read-only.
  bool RemountReadOnly();

 private:
  std::string directory_;
  bool mounted_ = false;
  std::string whyNot_;
};

}  // namespace traffic::testing
