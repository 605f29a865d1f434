// What the host system hands a running program besides its files: the path
// of its own executable and standard output.
#pragma once

#include <string>

namespace traffic {

// Standard output, for FileOutput.
inline constexpr int kStandardOutput = 1;

// The path of the running program's own executable as the system reports it.
// On POSIX that is the name the program was started by (argv[0]), so a copy
// or link under another name (TRAFLOG.EXE) takes that name; on Windows the
// system's own record of the module's file, whose name ends in .exe even when
// the program was started without it.
std::string OwnExecutablePath(int argc, char** argv);

}  // namespace traffic
