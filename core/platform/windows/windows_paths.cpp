#include "windows_paths.h"

#include <windows.h>

namespace traffic {

std::wstring WideName(std::string_view name) {
  if (name.empty()) return {};
  int length = ::MultiByteToWideChar(CP_ACP, 0, name.data(), static_cast<int>(name.size()), nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(length), L'\0');
  ::MultiByteToWideChar(CP_ACP, 0, name.data(), static_cast<int>(name.size()), wide.data(), length);
  return wide;
}

std::string NarrowName(std::wstring_view name) {
  if (name.empty()) return {};
  int length =
      ::WideCharToMultiByte(CP_ACP, 0, name.data(), static_cast<int>(name.size()), nullptr, 0, nullptr, nullptr);
  std::string narrow(static_cast<std::size_t>(length), '\0');
  ::WideCharToMultiByte(CP_ACP, 0, name.data(), static_cast<int>(name.size()), narrow.data(), length, nullptr, nullptr);
  return narrow;
}

}  // namespace traffic
