// Running a program's steps in place, inside a test. A run that ends early
// leaves by a thrown RunEnd in every test program (run_leave_for_tests.cpp
// puts that way in place before the tests start), so a test that calls a
// step which ends the run catches the RunEnd, and one that runs a whole
// program gets its exit code as the process would.
#pragma once

#include "program_context.h"
#include "program_main.h"
#include "run_end.h"

namespace traffic::testing {

// The program's run on the context; the exit code, however the run ends.
inline int RunInPlace(ProgramRun run, const ProgramContext& context) {
  try {
    return run(context);
  } catch (const RunEnd& end) {
    return end.exitCode;
  }
}

// RunGuarded in place: the exit code, however the steps end.
template <typename Steps>
int RunGuardedInPlace(TextOutput& out, Steps&& steps) {
  try {
    return RunGuarded(out, steps);
  } catch (const RunEnd& end) {
    return end.exitCode;
  }
}

}  // namespace traffic::testing
