// What the host system hands a running program besides its files: the path
// of its own executable, standard output and the way out with an exit code.
#pragma once

#include <string_view>

#include "fixed_text.h"
#include "platform/buffer_sizes.h"

namespace traffic {

// Standard output, for FileOutput.
inline constexpr int kStandardOutput = 1;

// Room for the own executable's path where the system has to copy it.
using ExecutablePathText = FixedText<kPathBytes>;

// The path of the running program's own executable as the system reports it.
// On POSIX that is the name the program was started by (argv[0]), so a copy
// or link under another name (TRAFLOG.EXE) takes that name; on Windows the
// system's own record of the module's file, whose name ends in .exe even when
// the program was started without it, copied into `storage`.
std::string_view OwnExecutablePath(int argc, char** argv, ExecutablePathText& storage);

// Ends the process with the exit code.
[[noreturn]] void ExitProgram(int exitCode);

}  // namespace traffic
