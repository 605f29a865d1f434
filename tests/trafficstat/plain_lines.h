// The lines of a log by the line rules, plainly, for tests that check the
// reader's quick ways against them.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "fixed_text.h"

namespace traffic::stat::testing {

// A CR ends a line and an LF right after it belongs to it, the file ends at
// its first Ctrl-Z, a line keeps its first 255 characters.
inline std::vector<std::string> PlainLines(std::string_view bytes) {
  bytes = bytes.substr(0, bytes.find('\x1A'));
  std::vector<std::string> lines;
  for (std::size_t i = 0; i < bytes.size();) {
    const std::size_t cr = bytes.find('\r', i);
    lines.emplace_back(
        bytes.substr(i, cr == std::string_view::npos ? bytes.size() - i : cr - i).substr(0, kLineCapacity));
    if (cr == std::string_view::npos) break;
    i = cr + 1 + (cr + 1 < bytes.size() && bytes[cr + 1] == '\n' ? 1 : 0);
  }
  return lines;
}

}  // namespace traffic::stat::testing
