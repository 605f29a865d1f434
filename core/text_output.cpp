#include "text_output.h"

#include <cstring>

#include "dos_errors.h"
#include "run_end.h"

namespace traffic {
namespace {

// Formats the value into the end of buf; returns the start.
char* FormatDecimal(std::int64_t value, char* end) {
  // The magnitude as unsigned, so that the most negative value works too.
  std::uint64_t magnitude = value < 0 ? 0 - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value);
  char* p = end;
  do {
    *--p = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  if (value < 0) *--p = '-';
  return p;
}

constexpr std::size_t kNumberChars = 24;

}  // namespace

std::size_t DecimalWidth(std::int64_t value) {
  char buf[kNumberChars];
  return static_cast<std::size_t>(buf + kNumberChars - FormatDecimal(value, buf + kNumberChars));
}

void TextOutput::Put(std::string_view text) {
  while (!text.empty()) {
    if (used_ == kBufferSize) Flush();
    std::size_t n = kBufferSize - used_;
    if (n > text.size()) n = text.size();
    std::memcpy(buffer_ + used_, text.data(), n);
    used_ += n;
    text.remove_prefix(n);
  }
}

void TextOutput::Put(char c) { Put(std::string_view(&c, 1)); }

void TextOutput::PutNumber(std::int64_t value) {
  char buf[kNumberChars];
  char* start = FormatDecimal(value, buf + kNumberChars);
  Put(std::string_view(start, static_cast<std::size_t>(buf + kNumberChars - start)));
}

void TextOutput::PutRight(std::string_view text, std::size_t width) {
  for (std::size_t n = text.size(); n < width; ++n) Put(' ');
  Put(text);
}

void TextOutput::PutRightNumber(std::int64_t value, std::size_t width) {
  char buf[kNumberChars];
  char* start = FormatDecimal(value, buf + kNumberChars);
  PutRight(std::string_view(start, static_cast<std::size_t>(buf + kNumberChars - start)), width);
}

void TextOutput::EndLine() { Put("\r\n"); }

void TextOutput::PutLine(std::string_view text) {
  Put(text);
  EndLine();
}

void TextOutput::Flush() {
  if (used_ == 0) return;
  std::string_view pending(buffer_, used_);
  used_ = 0;
  Send(pending);
}

void RecordText::Send(std::string_view /*bytes*/) {
  // A record larger than the buffer cannot be written in one piece.
  EndWithIoError(kDiskWriteError, "RecordText");
}

}  // namespace traffic
