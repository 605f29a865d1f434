/*
 * Copies each parameter into the caller's text and points into that copy, so the pointers last
 * only as long as the text.
 */
#include "command_line.h"

namespace traffic::dos {

std::size_t SplitCommandTail(const char* tail, std::size_t length, char (&text)[kTailCapacity + 1],
                             char* (&parameters)[kMostParameters]) {
  // The length byte can say up to 255; uncapped, the copy could overrun text.
  if (length > kTailCapacity) length = kTailCapacity;
  std::size_t count = 0;
  std::size_t used = 0;
  bool inParameter = false;
  for (std::size_t i = 0; i < length && tail[i] != '\r'; ++i) {
    const char c = tail[i];
    if (c == ' ' || c == '\t') {
      if (inParameter) text[used++] = '\0';
      inParameter = false;
      continue;
    }
    if (!inParameter) {
      parameters[count++] = text + used;
      inParameter = true;
    }
    text[used++] = c;
  }
  if (inParameter) text[used++] = '\0';
  return count;
}

}  // namespace traffic::dos
