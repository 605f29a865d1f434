// How standard output shows text: whether it is a terminal that takes UTF-8,
// and how wide it is.
#pragma once

#include "formats.h"

namespace traffic::stat {

// From the system: block characters when standard output is a terminal and
// the locale's character set ($LC_ALL, else $LC_CTYPE, else $LANG) is UTF-8;
// the width from $COLUMNS, else the terminal's own, else 80.
Terminal StandardOutputTerminal();

// The same decision from its inputs; `terminalWidth` is 0 when unknown.
Terminal TerminalOf(bool isTerminal, const char* lcAll, const char* lcCtype, const char* lang, const char* columns,
                    std::size_t terminalWidth);

}  // namespace traffic::stat
