// What the fuzz targets share: a check that stops the run on a broken
// invariant, a scratch board directory written fresh for every input, a file
// in memory for the line reader, and plain reference readings of the board's
// text rules to compare the real code with.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "board_files.h"

namespace traffic::fuzzing {

// Ends the process with the message when `holds` is false: libFuzzer records
// the input as a finding, the corpus replay fails.
void Check(bool holds, const char* what, std::string_view detail = {});

// A board directory of its own for this process, in memory where the
// system offers it (/dev/shm), removed when the process ends.
class ScratchBoard {
 public:
  static ScratchBoard& Get();

  [[nodiscard]] BoardDirectory Board() const { return {path_}; }
  [[nodiscard]] const std::string& Path() const { return path_; }
  // The directory that holds the board and nothing else; a file that shows
  // up here has escaped the board.
  [[nodiscard]] const std::string& Outside() const { return outside_; }

  // Writes the file, creating the subdirectories on its way.
  void Write(std::string_view name, std::string_view bytes) const;
  [[nodiscard]] std::string Read(std::string_view name) const;
  // Removes every entry of the board except those named.
  void RemoveAllBut(const std::vector<std::string>& keep) const;
  // Names in a directory, sorted; "." and ".." left out.
  [[nodiscard]] static std::vector<std::string> List(const std::string& directory);

  ScratchBoard(const ScratchBoard&) = delete;
  ScratchBoard& operator=(const ScratchBoard&) = delete;

 private:
  ScratchBoard();
  ~ScratchBoard();

  std::string outside_;
  std::string path_;
};

// A file in memory holding the bytes, positioned at its start.
OpenFile MemoryFile(std::string_view bytes);

// The lines of a text as the board reads them: a line ends at CR, an LF right
// after the CR belongs to that end, a Ctrl-Z or the end of the bytes ends the
// text, and a line keeps at most its first 255 characters.
// The lines are views into `bytes`.
std::vector<std::string_view> ReferenceLines(std::string_view bytes);

// The whole-number conversion written out another way: the form checked
// first, a value too large found by comparing digits as texts.
struct ReferenceNumber {
  bool converted = false;
  std::int64_t value = 0;
  std::size_t failurePosition = 0;
};
ReferenceNumber ReferenceConversion(std::string_view text);

// Fuzz data taken apart from the front.
class FuzzInput {
 public:
  FuzzInput(const std::uint8_t* data, std::size_t size) : rest_(reinterpret_cast<const char*>(data), size) {}

  // One byte, 0 when the data is used up.
  std::uint8_t Byte();
  // Up to n bytes.
  std::string_view Take(std::size_t n);
  [[nodiscard]] std::string_view Rest() const { return rest_; }

 private:
  std::string_view rest_;
};

// A text padded at its front with whole lines, so that its own bytes start
// `shortOfBlock` bytes before the reader's 256 KiB block boundary and every
// line end and long line of the fuzz data meets a block edge.
std::string PadToBlockEdge(std::string_view text, std::size_t shortOfBlock);

}  // namespace traffic::fuzzing
