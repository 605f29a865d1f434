// Text written line by line with CR LF ends: to standard output, into a
// reply being put together, or into a test's string. Numbers and fields
// follow the board's rules: decimal, "-" before a negative value, no leading
// zeros, no grouping; a value in a field of n is right-aligned, and a value of
// n characters or more is written whole.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/buffer_sizes.h"

namespace traffic {

class TextOutput {
 public:
  TextOutput() = default;
  TextOutput(const TextOutput&) = delete;
  TextOutput& operator=(const TextOutput&) = delete;
  virtual ~TextOutput() = default;

  void Put(std::string_view text);
  void Put(char c);
  void PutNumber(std::int64_t value);
  void PutRight(std::string_view text, std::size_t width);
  void PutRightNumber(std::int64_t value, std::size_t width);
  // CR LF; an output that writes its lines at once sends the line on here.
  void EndLine();
  // A whole line: the text, then CR LF.
  void PutLine(std::string_view text);

  // Hands the buffered text to the destination; a failure ends the run with
  // the run-time error report.
  void Flush();

  [[nodiscard]] std::string_view Buffered() const { return {buffer_, used_}; }

 protected:
  // An output whose lines leave at their line ends, so that each line is
  // written by the step that writes it.
  enum class LineEnds { kBuffered, kWrittenAtOnce };
  explicit TextOutput(LineEnds lineEnds) : lineEnds_(lineEnds) {}

  // Sends bytes on; ends the run on failure.
  virtual void Send(std::string_view bytes) = 0;
  void DiscardBuffered() { used_ = 0; }

 private:
  static constexpr std::size_t kBufferSize = kOutputBufferBytes;
  char buffer_[kBufferSize];
  std::size_t used_ = 0;
  LineEnds lineEnds_ = LineEnds::kBuffered;
};

// A whole number written in decimal: "-" before a negative value, no leading
// zeros, no grouping. The one place the suite turns a number into digits.
class DecimalText {
 public:
  explicit DecimalText(std::int64_t value);
  [[nodiscard]] std::string_view View() const { return {chars_, length_}; }

 private:
  char chars_[20];  // "-9223372036854775808"
  std::size_t length_;
};

// A control byte: below 32, and 127. Text from the board's users may hold
// them; in a line of a board file a CR, LF or Ctrl-Z would split it or end
// the file, and the others garble a sysop's screen.
constexpr bool IsControlByte(char c) {
  auto byte = static_cast<unsigned char>(c);
  return byte < 32 || byte == 127;
}

// Number of characters that PutNumber writes for the value.
std::size_t DecimalWidth(std::int64_t value);

// Writes to a file descriptor (standard output in a program), as bytes, each
// line as soon as it ends. A standard output that cannot be written thus ends
// the run in the step that writes the line, before any later step touches a
// file: the logger's directory warning fails before the record is appended,
// the PG program's report before its usage line. Its writing is the host
// system's: platform/<system>/program_host.cpp.
class FileOutput final : public TextOutput {
 public:
  FileOutput(int fd, std::string_view where) : TextOutput(LineEnds::kWrittenAtOnce), fd_(fd), where_(where) {}

 protected:
  void Send(std::string_view bytes) override;

 private:
  int fd_;
  std::string_view where_;
};

// Collects everything in memory; for tests and for records that must reach
// their file in one write.
class StringOutput final : public TextOutput {
 public:
  // The text written so far, flushed or not.
  [[nodiscard]] std::string Text() const { return sent_ + std::string(Buffered()); }

 protected:
  void Send(std::string_view bytes) override { sent_.append(bytes); }

 private:
  std::string sent_;
};

// A record put together in memory before one append; it holds at most the
// output buffer and never sends anything on.
class RecordText final : public TextOutput {
 public:
  [[nodiscard]] std::string_view Bytes() const { return Buffered(); }

 protected:
  void Send(std::string_view bytes) override;
};

}  // namespace traffic
