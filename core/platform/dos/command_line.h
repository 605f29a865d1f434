// The command line of a DOS program: the parameters from the command tail
// in the program segment prefix, and the path of the program's own file from
// the end of its environment.
#pragma once

#include <cstddef>

namespace traffic::dos {

// The tail holds at most 127 characters (126 and the CR that ends it), so
// it splits into at most 64 parameters.
inline constexpr std::size_t kTailCapacity = 127;
inline constexpr std::size_t kMostParameters = kTailCapacity / 2 + 1;

// Splits the command tail as the DOS programs of its time did: parameters
// are separated by blanks and tabs (any run of them), and nothing quotes; a
// CR or the tail's length ends it. `text` receives each parameter ended by a
// NUL, `parameters` a pointer to each; gives the number of parameters.
std::size_t SplitCommandTail(const char* tail, std::size_t length, char (&text)[kTailCapacity + 1],
                             char* (&parameters)[kMostParameters]);

}  // namespace traffic::dos
