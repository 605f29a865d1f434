#include "run_end.h"

#include "text_output.h"

namespace traffic {

void EndRun(int exitCode, std::string_view message) {
  RunEnd end;
  end.exitCode = exitCode;
  end.message.Assign(message);
  throw end;
}

void EndWithIoError(int errorNumber, std::string_view where) {
  LineText message("Runtime error ");
  message.Append(DecimalText(errorNumber).View());
  message.Append(" at ");
  message.Append(where);
  message.Append(".");
  RunEnd end;
  end.exitCode = errorNumber;
  end.message = message;
  end.ioFailure = true;
  throw end;
}

int FinishRun(TextOutput& out, const RunEnd* end) {
  int exitCode = end != nullptr ? end->exitCode : 0;
  try {
    if (end != nullptr && !end->message.Empty()) out.PutLine(end->message.View());
    out.Flush();
  } catch (const RunEnd& failedFlush) {
    // Standard output failed. Unless the run already ends with an I/O
    // failure of its own, that failure is the run's result, reported once
    // more in case the output takes it after all.
    if (end != nullptr && end->ioFailure) return exitCode;
    exitCode = failedFlush.exitCode;
    try {
      out.PutLine(failedFlush.message.View());
      out.Flush();
    } catch (const RunEnd&) {
      // Standard output is gone; the exit code still tells.
    }
  }
  return exitCode;
}

}  // namespace traffic
