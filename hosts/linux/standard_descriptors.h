// Descriptors 0 to 2 of a program started with one of them closed: each
// closed one is opened on /dev/null before anything else is opened. Else the
// first directory or file the program opens takes that number, and what is
// meant for standard output or error (the sysop's notes, or a child's
// output, which is handed on as descriptors 1 and 2) would reach that file.
#pragma once

namespace traffic {

// False when a closed one cannot be opened on /dev/null (it stays closed).
bool OpenStandardDescriptors();

}  // namespace traffic
