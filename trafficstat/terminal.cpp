/*
 * Decides how wide the output may be and whether it may use block characters.
 * StandardOutputTerminal gathers the facts from the system and the environment, and TerminalOf
 * decides from its arguments alone.
 */
#include "terminal.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <charconv>
#include <cstdlib>
#include <string_view>

namespace traffic::stat {
namespace {

// Matches either spelling in any case, as in en_US.UTF-8 or de_DE.utf8.
bool NamesUtf8(std::string_view locale) {
  std::string lower;
  for (char c : locale) lower += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  return lower.find("utf-8") != std::string::npos || lower.find("utf8") != std::string::npos;
}

// An empty variable counts as unset, so the next one is asked.
const char* NonEmpty(const char* text) { return text != nullptr && *text != '\0' ? text : nullptr; }

}  // namespace

Terminal TerminalOf(bool isTerminal, const char* lcAll, const char* lcCtype, const char* lang, const char* columns,
                    std::size_t terminalWidth) {
  Terminal terminal;
  const char* locale = NonEmpty(lcAll);
  if (locale == nullptr) locale = NonEmpty(lcCtype);
  if (locale == nullptr) locale = NonEmpty(lang);
  terminal.blocks = isTerminal && locale != nullptr && NamesUtf8(locale);
  std::size_t width = 0;
  if (columns != nullptr) {
    const std::string_view text(columns);
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), width);
    // The whole text must be a number: "80x" stops early and counts as no width.
    if (error != std::errc() || end != text.data() + text.size()) width = 0;
  }
  if (width == 0) width = terminalWidth;
  // A width of 10000 or more leaves the default of Terminal standing.
  if (width > 0 && width < 10000) terminal.width = width;
  return terminal;
}

Terminal StandardOutputTerminal() {
  const bool isTerminal = ::isatty(STDOUT_FILENO) == 1;
  std::size_t width = 0;
  struct winsize size {};
  if (isTerminal && ::ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0) width = size.ws_col;
  return TerminalOf(isTerminal, std::getenv("LC_ALL"), std::getenv("LC_CTYPE"), std::getenv("LANG"),
                    std::getenv("COLUMNS"), width);
}

}  // namespace traffic::stat
