// The one way a program run ends early: with an exit code and, where the run
// owes the user a line, the message to write on standard output.
#pragma once

#include <string_view>

#include "fixed_text.h"

namespace traffic {

class TextOutput;

// Thrown by EndRun; caught only by RunGuarded, which writes the message and
// hands the exit code back to the program's main.
struct RunEnd {
  int exitCode = 0;
  LineText message;        // empty: the run ends silently
  bool ioFailure = false;  // the message is the run-time error report
};

[[noreturn]] void EndRun(int exitCode, std::string_view message = {});

// An input/output failure: "Runtime error N at WHERE." and exit code N.
[[noreturn]] void EndWithIoError(int errorNumber, std::string_view where);

// Runs one program's steps; returns 0 when they finish, or the exit code of
// the EndRun that stopped them after writing its message to `out`. Whatever
// is still buffered in `out` is flushed either way.
template <typename Steps>
int RunGuarded(TextOutput& out, Steps&& steps);

int FinishRun(TextOutput& out, const RunEnd* end);

template <typename Steps>
int RunGuarded(TextOutput& out, Steps&& steps) {
  try {
    steps();
  } catch (const RunEnd& end) {
    return FinishRun(out, &end);
  }
  return FinishRun(out, nullptr);
}

}  // namespace traffic
