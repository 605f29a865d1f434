// Names on Windows: the programs hold names as bytes of the system's ANSI
// code page (as the command line hands them over), the system's wide calls
// take UTF-16. Windows builds only.
#pragma once

#include <string_view>

#include "board_files.h"
#include "fixed_text.h"
#include "platform/buffer_sizes.h"

namespace traffic {

// A name in UTF-16 with a NUL behind it. An ANSI byte takes at most one
// UTF-16 unit, so every SystemPath fits.
struct WidePath {
  static constexpr std::size_t kChars = kPathBytes;
  wchar_t chars[kChars];
  std::size_t length = 0;
};

// The name in UTF-16, byte for byte through the ANSI code page; false when
// it does not fit.
bool WideName(std::string_view name, WidePath& wide);

// A UTF-16 text back in the ANSI code page; false when it does not fit.
bool NarrowName(std::wstring_view name, FixedText<kPathBytes>& narrow);

}  // namespace traffic
