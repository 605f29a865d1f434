#include "run_end.h"

#include "program_host.h"
#include "text_output.h"

namespace traffic {
namespace {

// What EndRun needs and cannot be handed: it is called from any depth of any
// step. A program is one run in one thread, so the process holds one of
// each: the innermost run in progress, and the way runs leave.
struct RunEnding {
  RunScope* run = nullptr;
  RunLeave leave = nullptr;
};

RunEnding& Ending() {
  static RunEnding ending;
  return ending;
}

[[noreturn]] void Leave(RunEnd& end) {
  RunEnding& ending = Ending();
  if (RunScope* run = ending.run; run != nullptr) {
    ending.run = run->outer;
    end.exitCode = FinishRun(*run->out, &end);
  }
  if (ending.leave != nullptr) ending.leave(end);
  ExitProgram(end.exitCode);
}

}  // namespace

void EnterRunScope(RunScope& scope) {
  scope.outer = Ending().run;
  Ending().run = &scope;
}

void LeaveRunScope(RunScope& scope) { Ending().run = scope.outer; }

RunLeave SetRunLeave(RunLeave leave) {
  RunLeave before = Ending().leave;
  Ending().leave = leave;
  return before;
}

void EndRun(int exitCode, std::string_view message) {
  RunEnd end;
  end.exitCode = exitCode;
  end.message.Assign(message);
  Leave(end);
}

void EndWithIoError(int errorNumber, std::string_view where) {
  RunEnd end;
  end.exitCode = errorNumber;
  end.message = IoErrorReport(errorNumber, where);
  end.ioFailure = true;
  Leave(end);
}

LineText IoErrorReport(int errorNumber, std::string_view where) {
  LineText message("Runtime error ");
  message.Append(DecimalText(errorNumber).View());
  message.Append(" at ");
  message.Append(where);
  message.Append(".");
  return message;
}

int FinishRun(TextOutput& out, const RunEnd* end) {
  int exitCode = end != nullptr ? end->exitCode : 0;
  int failure = 0;
  if (end != nullptr && !end->message.Empty()) failure = out.TryPutLine(end->message.View());
  if (failure == 0) failure = out.TryFlush();
  if (failure == 0) return exitCode;
  // Standard output failed. Unless the run already ends with an I/O failure
  // of its own, that failure is the run's result, reported once more in case
  // the output takes it after all; if it does not, the exit code still tells.
  if (end != nullptr && end->ioFailure) return exitCode;
  if (out.TryPutLine(IoErrorReport(failure, out.Where()).View()) == 0) (void)out.TryFlush();
  return failure;
}

}  // namespace traffic
