// Text written line by line with CR LF ends: to standard output, into a
// reply being put together, or into a test's string. Numbers and fields
// follow the board's rules: decimal, "-" before a negative value, no leading
// zeros, no grouping; a value in a field of n is right-aligned, and a value of
// n characters or more is written whole.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "dos_errors.h"
#include "platform/buffer_sizes.h"

namespace traffic {

class TextOutput {
 public:
  TextOutput(const TextOutput&) = delete;
  TextOutput& operator=(const TextOutput&) = delete;

  void Put(std::string_view text) {
    // Most texts fit into the buffer as it is.
    if (text.size() <= capacity_ - used_) {
      if (!text.empty()) std::memcpy(buffer_ + used_, text.data(), text.size());
      used_ += text.size();
      return;
    }
    PutInPieces(text);
  }
  void Put(char c) {
    if (used_ == capacity_) Flush();
    buffer_[used_++] = c;
  }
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

  // PutLine and Flush for the end of a run, which cannot end it once more:
  // they stop at the first failure and give its error number, 0 when all
  // went well.
  int TryPutLine(std::string_view text);
  int TryFlush();

  [[nodiscard]] std::string_view Buffered() const { return {buffer_, used_}; }
  // What a failure's run-time error report names.
  [[nodiscard]] std::string_view Where() const { return where_; }

 protected:
  // An output whose lines leave at their line ends, so that each line is
  // written by the step that writes it.
  enum class LineEnds { kBuffered, kWrittenAtOnce };
  // The buffer is the output's own, `capacity` bytes; it may not be written
  // before this constructor has run.
  TextOutput(char* buffer, std::size_t capacity, std::string_view where, LineEnds lineEnds = LineEnds::kBuffered)
      : buffer_(buffer), capacity_(capacity), where_(where), lineEnds_(lineEnds) {}
  // Outputs are never destroyed through this class.
  ~TextOutput() = default;

  // Sends bytes on: 0 when they all went, else the error number of the
  // failure.
  virtual int Send(std::string_view bytes) = 0;

 private:
  void PutInPieces(std::string_view text);
  int TryPut(std::string_view text);

  char* buffer_;
  std::size_t capacity_;
  std::size_t used_ = 0;
  std::string_view where_;
  LineEnds lineEnds_;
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
  FileOutput(int fd, std::string_view where)
      : TextOutput(storage_, sizeof storage_, where, LineEnds::kWrittenAtOnce), fd_(fd) {}

 protected:
  int Send(std::string_view bytes) override;

 private:
  int fd_;
  char storage_[kOutputBufferBytes];
};

// A record put together in memory before one append; it holds at most
// `Capacity` bytes and never sends anything on: a longer record is a write
// failure.
template <std::size_t Capacity>
class RecordText final : public TextOutput {
 public:
  RecordText() : TextOutput(storage_, Capacity, "RecordText") {}
  [[nodiscard]] std::string_view Bytes() const { return Buffered(); }

 protected:
  int Send(std::string_view /*bytes*/) override { return kDiskWriteError; }

 private:
  char storage_[Capacity];
};

}  // namespace traffic
