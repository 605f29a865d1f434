// Names on Windows: the programs hold names as bytes of the system's ANSI
// code page (as the command line hands them over), the system's wide calls
// take UTF-16. Windows builds only.
#pragma once

#include <string>
#include <string_view>

namespace traffic {

// The name in UTF-16, byte for byte through the ANSI code page.
std::wstring WideName(std::string_view name);

// A UTF-16 text back in the ANSI code page.
std::string NarrowName(std::wstring_view name);

}  // namespace traffic
