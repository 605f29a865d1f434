// Linked into every test program: a run that ends early throws its RunEnd
// back to the test instead of ending the test program.
#include "run_end.h"

namespace {

const traffic::RunLeave kBefore = traffic::SetRunLeave(traffic::ThrowRunEnd);

}  // namespace
