// The traffic log as the mail server reads it: under the base name TRAFLOG,
// so that a logger installed as TRAFLOG feeds the server.
#pragma once

#include "log_reader.h"

namespace traffic {

inline constexpr int kServerLogMissing = 2;

inline constexpr LogSettings kServerLog{"TRAFLOG.LOG", "cant find TRAFLOG.LOG, halt now.", kServerLogMissing};

}  // namespace traffic
