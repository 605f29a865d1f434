// The one way the tests start a program: an argument vector (never a shell
// line), standard input, output and error each from or into nothing, a file
// or the test, no other descriptor open, and a time limit. The child runs in a process group of its
// own; past its limit the whole group is killed and the test fails with what
// the child had printed so far, so a hanging program can never hang a test.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

namespace traffic::testing {

// Generous: a run of the programs takes milliseconds, under valgrind or a
// sanitizer a few seconds.
inline constexpr std::chrono::milliseconds kProcessLimit = std::chrono::seconds(120);

// Where one of a child's standard streams comes from or goes.
struct Stream {
  enum class Kind {
    kNull,       // /dev/null
    kCapture,    // the test: for input the text, for output kept by the Child
    kFile,       // the file at `path` (output: created or emptied)
    kSameAsOut,  // standard error only: wherever standard output goes
  };
  Kind kind = Kind::kNull;
  std::string text;  // input given by the test (kCapture)
  std::string path;  // kFile

  static Stream Null() { return {}; }
  static Stream Capture() { return {Kind::kCapture, {}, {}}; }
  static Stream Text(std::string text) { return {Kind::kCapture, std::move(text), {}}; }
  static Stream File(std::string path) { return {Kind::kFile, {}, std::move(path)}; }
  static Stream SameAsOut() { return {Kind::kSameAsOut, {}, {}}; }
};

struct ChildStart {
  std::string executable;         // the file to start
  std::vector<std::string> argv;  // the whole argument vector, argv[0] first
  std::string directory;          // where the child runs; empty: where the test runs
  Stream in = Stream::Null();
  Stream out = Stream::Capture();
  Stream err = Stream::Capture();
  std::chrono::milliseconds limit = kProcessLimit;  // counted from the start
};

// How a child ended.
struct Ending {
  bool exited = false;  // false: ended by a signal, or killed at its limit
  int exitCode = -1;
  int signal = 0;
  bool timedOut = false;     // killed, with its process group, at its limit
  long peakResidentKiB = 0;  // the most memory it held at once (with the children it waited for)
};

// A started child. Whatever is left of its process group when it ends, or
// when the object goes without a Wait, is killed.
class Child {
 public:
  // Starts the child; throws when it cannot be started.
  explicit Child(ChildStart start);
  ~Child();
  Child(Child&& other) noexcept;
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
  Child& operator=(Child&&) = delete;

  [[nodiscard]] pid_t Pid() const { return pid_; }
  // Sends a signal to the child's whole process group.
  void Signal(int signal) const;
  // Feeds its input, keeps its captured output, and waits for its end. Past
  // the limit the process group is killed and the test fails, showing what
  // the child printed. Once ended, further calls give the same ending.
  Ending Wait();

  [[nodiscard]] const std::string& Out() const { return out_; }
  [[nodiscard]] const std::string& Err() const { return err_; }

 private:
  void Pump(std::chrono::steady_clock::time_point until);
  bool Exited();
  void KillGroupAndReap();
  void CloseAll();
  [[nodiscard]] std::string PrintedSoFar() const;

  ChildStart start_;
  pid_t pid_ = -1;
  std::chrono::steady_clock::time_point startedAt_;
  int inFd_ = -1;  // the test's ends of the pipes, -1 when closed
  int outFd_ = -1;
  int errFd_ = -1;
  std::size_t inSent_ = 0;
  std::string out_;
  std::string err_;
  bool ended_ = false;
  Ending ending_;
};

// Runs a child to its end (or its limit).
struct ChildRun {
  Ending ending;
  std::string out;
  std::string err;
};
ChildRun RunChild(ChildStart start);

}  // namespace traffic::testing
