/*
 * Text gathers in the buffer and goes to Send when more text finds it full, on a flush, or at each
 * line end where lines are written at once. TryPut, TryPutLine and TryFlush return a failure's
 * error number; the other writers end the run with it. Numbers become text in DecimalText before
 * they are put.
 */
#include "text_output.h"

#include <charconv>
#include <cstring>

#include "run_end.h"

namespace traffic {

DecimalText::DecimalText(std::int64_t value) {
  // The buffer holds the longest value, so the conversion cannot fail.
  std::to_chars_result written = std::to_chars(chars_, chars_ + sizeof chars_, value);
  length_ = static_cast<std::size_t>(written.ptr - chars_);
}

std::size_t DecimalWidth(std::int64_t value) { return DecimalText(value).View().size(); }

void TextOutput::PutInPieces(std::string_view text) {
  if (int failure = TryPut(text); failure != 0) EndWithIoError(failure, where_);
}

int TextOutput::TryPut(std::string_view text) {
  while (!text.empty()) {
    // Sending waits until more text needs room, so a text that exactly fills the buffer stays in
    // it.
    if (used_ == capacity_) {
      if (int failure = TryFlush(); failure != 0) return failure;
    }
    std::size_t n = capacity_ - used_;
    if (n > text.size()) n = text.size();
    std::memcpy(buffer_ + used_, text.data(), n);
    used_ += n;
    text.remove_prefix(n);
  }
  return 0;
}

void TextOutput::PutNumber(std::int64_t value) { Put(DecimalText(value).View()); }

void TextOutput::PutRight(std::string_view text, std::size_t width) {
  // "42" in a width of 5 gets three spaces.
  for (std::size_t n = text.size(); n < width; ++n) Put(' ');
  Put(text);
}

void TextOutput::PutRightNumber(std::int64_t value, std::size_t width) { PutRight(DecimalText(value).View(), width); }

void TextOutput::EndLine() {
  Put("\r\n");
  if (lineEnds_ == LineEnds::kWrittenAtOnce) Flush();
}

void TextOutput::PutLine(std::string_view text) {
  Put(text);
  EndLine();
}

void TextOutput::Flush() {
  if (int failure = TryFlush(); failure != 0) EndWithIoError(failure, where_);
}

int TextOutput::TryFlush() {
  if (used_ == 0) return 0;
  std::string_view pending(buffer_, used_);
  // Emptied before Send, so bytes that failed are dropped and a later error report starts with a
  // free buffer.
  used_ = 0;
  return Send(pending);
}

int TextOutput::TryPutLine(std::string_view text) {
  int failure = TryPut(text);
  if (failure == 0) failure = TryPut("\r\n");
  if (failure == 0 && lineEnds_ == LineEnds::kWrittenAtOnce) failure = TryFlush();
  return failure;
}

}  // namespace traffic
