// Starting the suite's programs from the companion: posix_spawn with an
// argument vector (never a shell), in a directory held open (so that no
// rename of it or above it changes where the program runs), standard input
// /dev/null, standard output into the sysop's log (standard error) or kept
// for the caller, the default signal dispositions and an empty signal mask.
// Where that log is a file of its own (no journal), what the child writes
// to it reaches it through a pipe, each line dated as the service's own
// lines are.
#pragma once

#include <string>
#include <vector>

namespace traffic {

struct ChildRun {
  std::string program;            // full path
  std::vector<std::string> args;  // after argv[0], which is the program's path
  int directory = -1;             // the working directory, an open directory
  int descriptor3 = -1;           // handed to the child as its descriptor 3 when >= 0
  int seconds = 120;              // a child still running then is killed
  // When set, the child's standard output is kept here (its first
  // kMostKeptOutput bytes; the rest is read and dropped) instead of going
  // to standard error.
  std::string* output = nullptr;
};

inline constexpr std::size_t kMostKeptOutput = 4096;

// The child's exit code; -1 with `problem` when it could not be started,
// was killed or ended by a signal.
int RunChild(const ChildRun& run, std::string& problem);

}  // namespace traffic
