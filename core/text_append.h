// Appending to the board's text files (traffic log, usage log, reply file)
// so that no record is ever torn, interleaved, lost half-way or glued to a
// line that the file left unended.
#pragma once

#include <cstddef>
#include <string_view>

#include "board_files.h"
#include "text_output.h"

namespace traffic {

// The CR LF that ends every line of the board's text files.
inline constexpr std::string_view kLineEnd = "\r\n";

// The bytes of one append: its lines, each ended by CR LF, behind one more
// CR LF, which the append writes first only where the file ends inside a
// line. Holding both in one buffer keeps the append one write either way.
class AppendBytes {
 public:
  // `lineEndThenLines`: CR LF, then the lines.
  explicit constexpr AppendBytes(std::string_view lineEndThenLines) : bytes_(lineEndThenLines) {}
  // The lines alone.
  [[nodiscard]] constexpr std::string_view Lines() const {
    return bytes_.size() < kLineEnd.size()
               ? std::string_view()
               : std::string_view(bytes_.data() + kLineEnd.size(), bytes_.size() - kLineEnd.size());
  }
  // The lines behind the CR LF that ends the file's unended last line.
  [[nodiscard]] constexpr std::string_view WithLineEnd() const { return bytes_; }

 private:
  std::string_view bytes_;
};

// The lines of one append, put together in memory behind the CR LF that
// AppendBytes describes. `Capacity` is the lines' longest form; the buffer
// holds the CR LF besides. Longer lines are a write failure, as in
// RecordText.
template <std::size_t Capacity>
class AppendLines final : public TextOutput {
 public:
  AppendLines() : TextOutput(storage_, sizeof storage_, "AppendLines") { Put(kLineEnd); }
  [[nodiscard]] AppendBytes Bytes() const { return AppendBytes(Buffered()); }

 protected:
  int Send(std::string_view /*bytes*/) override { return kDiskWriteError; }

 private:
  char storage_[kLineEnd.size() + Capacity];
};

// The Ctrl-Z cut looks at the file's last 128 bytes.
inline constexpr std::size_t kCtrlZWindow = 128;
// What an append reads of the end of a file: the 128 bytes of the Ctrl-Z cut
// and the two before them, which tell whether the file still ends with a
// line end when the cut falls on the first of the 128.
inline constexpr std::size_t kAppendTailBytes = kCtrlZWindow + 2;

// How an append meets the end of the file, the same on every system.
struct AppendEnd {
  // Bytes of the tail that stay: all of it, or those before the first
  // Ctrl-Z among the file's last 128 bytes.
  std::size_t keep = 0;
  // What is left of the file after the cut holds something and does not end
  // with a line end (a CR, or CR LF): its last line is ended first, so that
  // the appended lines start a line of their own.
  bool lineEndFirst = false;
};

// `tail` is the file's last kAppendTailBytes bytes, or the whole file when it
// is shorter.
AppendEnd PlanAppendEnd(std::string_view tail);

// The bytes that go to the file behind the cut: the lines, with the CR LF in
// front when the plan asks for it.
constexpr std::string_view BytesToAppend(const AppendEnd& end, AppendBytes bytes) {
  return end.lineEndFirst ? bytes.WithLineEnd() : bytes.Lines();
}

// Appends `lines` (the record: whole lines, each ended by CR LF) to the named
// file:
//  - a file that exists is only added to; one that exists but cannot be
//    opened for reading is a failure and stays as it is; on POSIX the opens
//    never wait, and a FIFO or socket in the file's place cannot be opened
//    (a device such as /dev/null is written);
//  - a file that does not exist is created holding `header` (which may be
//    empty); the header appears atomically, so two runs that create the file at
//    once leave one header;
//  - a Ctrl-Z among the last 128 bytes cuts the file just before the first of
//    them, so that the record takes its place;
//  - a file whose last line is then unended gets CR LF before the record
//    (PlanAppendEnd), so that the record is a line of its own;
//  - the record goes to the end of the file in one write, that CR LF
//    included; a write that fails or falls short cuts the file back to where
//    it was.
// Every failure ends the run with the run-time error report naming `where`.
void AppendText(BoardDirectory board, std::string_view name, std::string_view header, AppendBytes lines,
                std::string_view where);

}  // namespace traffic
