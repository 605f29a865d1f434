/*
 * Converts names between the system's ANSI code page and UTF-16 into buffers of fixed size, so
 * that a failed conversion leaves the result empty.
 */
#include "windows_paths.h"

#include <windows.h>

namespace traffic {

bool WideName(std::string_view name, WidePath& wide) {
  wide.length = 0;
  wide.chars[0] = L'\0';
  if (name.empty()) return true;
  if (name.size() >= WidePath::kChars) return false;
  // With an explicit length the call writes no NUL, so one unit is held back for the one added
  // below.
  int length = ::MultiByteToWideChar(CP_ACP, 0, name.data(), static_cast<int>(name.size()), wide.chars,
                                     static_cast<int>(WidePath::kChars - 1));
  if (length <= 0) return false;
  wide.length = static_cast<std::size_t>(length);
  wide.chars[wide.length] = L'\0';
  return true;
}

bool NarrowName(std::wstring_view name, FixedText<kPathBytes>& narrow) {
  narrow.Clear();
  if (name.empty()) return true;
  // Converted here first, so `narrow` stays cleared on failure.
  char bytes[kPathBytes];
  int length = ::WideCharToMultiByte(CP_ACP, 0, name.data(), static_cast<int>(name.size()), bytes,
                                     static_cast<int>(sizeof bytes), nullptr, nullptr);
  if (length <= 0) return false;
  narrow.Assign(std::string_view(bytes, static_cast<std::size_t>(length)));
  return true;
}

}  // namespace traffic
