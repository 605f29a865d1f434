// The line reader on any bytes, called in the ways the programs call it:
// it hands out exactly the reference's lines, none longer than 255
// characters or holding a CR or a Ctrl-Z, and stays at the end once there.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "line_reader.h"

namespace {

using traffic::fuzzing::Check;

enum class Calls { kAtEndThenReadLine, kNextLine, kMixed, kAtEndTwice };

// Reads every line and compares it with the reference's as it comes.
void ReadAndCompare(traffic::LineReader& reader, Calls calls, std::uint8_t seed,
                    const std::vector<std::string_view>& expected, std::string_view bytes) {
  std::size_t count = 0;
  for (unsigned step = 0;; ++step) {
    std::string_view line;
    bool useNextLine = calls == Calls::kNextLine ||
                       (calls == Calls::kMixed && ((static_cast<unsigned>(seed) >> (step % 8U)) & 1U) != 0U);
    if (useNextLine) {
      if (!reader.NextLine(line)) break;
    } else {
      if (reader.AtEnd()) break;
      if (calls == Calls::kAtEndTwice) Check(!reader.AtEnd(), "AtEnd gives the same answer twice");
      line = reader.ReadLine();
    }
    Check(count < expected.size(), "no more lines than the reference", bytes);
    Check(line == expected[count], "each line is the reference's", line);
    Check(line.size() <= 255, "a line holds at most 255 characters", line);
    Check(
        std::memchr(line.data(), '\r', line.size()) == nullptr && std::memchr(line.data(), 26, line.size()) == nullptr,
        "a line holds no CR and no Ctrl-Z", line);
    ++count;
  }
  Check(count == expected.size(), "as many lines as the reference", bytes);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  traffic::fuzzing::FuzzInput input(data, size);
  const std::uint8_t mode = input.Byte();
  const std::uint8_t seed = input.Byte();
  const std::size_t shortOfBlock = input.Byte() * 4U;
  std::string bytes(input.Rest());
  if ((mode & 0x0cU) == 0x0cU) bytes = traffic::fuzzing::PadToBlockEdge(bytes, shortOfBlock);

  // In blocks of the programs' size, of 4 KiB or of a few bytes, with the
  // AVX2 masks where the processor has them or with the SSE2 ones.
  const unsigned way = (mode >> 4U) % 3U;
  const bool avx2 = (mode & 0x40U) == 0U;
  const traffic::LineReading reading{way == 0U   ? traffic::kReadBlockBytes
                                     : way == 1U ? 4096
                                                 : 61U + seed % 64U,
                                     0, -1, avx2};
  traffic::OpenFile file = traffic::fuzzing::MemoryFile(bytes);
  traffic::LineReader reader(file, "Fuzz", reading);
  ReadAndCompare(reader, static_cast<Calls>(mode & 3U), seed, traffic::fuzzing::ReferenceLines(bytes), bytes);
  Check(reader.AtEnd(), "the end stays the end");
  Check(reader.ReadLine().empty(), "reading at the end gives an empty line");
  std::string_view none;
  Check(!reader.NextLine(none), "NextLine at the end gives nothing");
  return 0;
}
