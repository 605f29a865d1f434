// The one way a program run ends early: with an exit code and, where the run
// owes the user a line, the message to write on standard output.
//
// A step that meets a fatal condition calls EndRun from wherever it is.
// EndRun writes the message to the output of the run in progress, flushes
// it and leaves: the process exits with the code. Nothing is thrown and
// nothing unwinds; the system closes the run's files as the process ends, as
// it does when a run ends normally. Whatever runs a program's steps in place
// instead of as a process of its own (a test, trafficstat) puts its
// own way of leaving, which takes the run's end back to it.
#pragma once

#include <string_view>

#include "fixed_text.h"

namespace traffic {

class TextOutput;

// How a run ended early, as its leaving way gets it.
struct RunEnd {
  int exitCode = 0;        // the code the process exits with
  LineText message;        // empty: the run ends silently
  bool ioFailure = false;  // the message is the run-time error report
};

[[noreturn]] void EndRun(int exitCode, std::string_view message = {});

// An input/output failure: "Runtime error N at WHERE." and exit code N.
[[noreturn]] void EndWithIoError(int errorNumber, std::string_view where);

// The run-time error report: "Runtime error N at WHERE."
LineText IoErrorReport(int errorNumber, std::string_view where);

// The run in progress: the output its end goes to, and the run around it
// while RunGuarded runs one inside another. RunGuarded keeps it on its
// stack for the time of the steps.
struct RunScope {
  TextOutput* out = nullptr;
  RunScope* outer = nullptr;
};

// Writes the end's message (if any) and what is still buffered; returns the
// run's exit code: the end's, or, when standard output itself fails and the
// run does not already end with an I/O failure, that failure's error number
// (its report written once more in case the output takes it after all).
int FinishRun(TextOutput& out, const RunEnd* end);

void EnterRunScope(RunScope& scope);
void LeaveRunScope(RunScope& scope);

// Runs one program's steps with `out` as the output the run's end is
// written to. When they finish, flushes `out` and returns 0, or the error
// number of a flush that failed. When a step ends the run, its message goes
// to `out`, `out` is flushed, and the run leaves with the exit code
// (FinishRun settles it): RunGuarded does not return then.
template <typename Steps>
int RunGuarded(TextOutput& out, Steps&& steps) {
  RunScope scope;
  scope.out = &out;
  EnterRunScope(scope);
  steps();
  LeaveRunScope(scope);
  return FinishRun(out, nullptr);
}

// The way a run leaves once its end is written. It must not return: it
// exits the process, throws the end where the caller has exceptions, or
// jumps back to where the run was started.
using RunLeave = void (*)(const RunEnd& end);

// Puts the way runs leave from now on and returns the one before; null, the
// default, exits the process with the code (ExitProgram, the host
// system's).
RunLeave SetRunLeave(RunLeave leave);

#if defined(__cpp_exceptions)
// For programs and tests built with exceptions that run steps in place: the
// end comes back as a thrown RunEnd.
inline void ThrowRunEnd(const RunEnd& end) { throw end; }
#endif

}  // namespace traffic
