// The logger's area lookup on any message directory and any record number
// text: the area is always six characters, a name that holds no blank, "."
// or control byte (below 32, and 127), filled with spaces; it is the one the plain
// reading of the record gives; a record that cannot be read whole ends the
// run with failure 100.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_support.h"
#include "run_end.h"
#include "run_logger.h"
#include "string_output.h"
#include "text_output.h"

namespace {

using traffic::fuzzing::Check;
using traffic::fuzzing::ScratchBoard;

constexpr std::int64_t kRecordSize = 194;
constexpr std::size_t kFieldOffset = 21;

bool EndsArea(char c) {
  auto byte = static_cast<unsigned char>(c);
  return c == ' ' || c == '.' || byte < 32 || byte == 127;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const ScratchBoard& scratch = ScratchBoard::Get();
  traffic::fuzzing::FuzzInput input(data, size);
  const std::uint8_t flags = input.Byte();
  std::string recordNumber(input.Take(input.Byte() % 16U));
  std::string directory(input.Rest());

  scratch.RemoveAllBut({});
  const bool present = (flags & 1U) == 0;
  if (present) scratch.Write((flags & 2U) != 0 ? "SYSTEM/DIRMES.SYS" : "system/DirMes.SYS", directory);

  // The record number is the whole converted value; a text that does not
  // convert reads record 0.
  traffic::fuzzing::ReferenceNumber number = traffic::fuzzing::ReferenceConversion(recordNumber);
  const std::int64_t offset = number.value * kRecordSize;
  const bool readable = offset >= 0 && offset + kRecordSize <= static_cast<std::int64_t>(directory.size());
  std::string expected;
  if (readable) {
    std::string_view field = std::string_view(directory).substr(static_cast<std::size_t>(offset) + kFieldOffset, 6);
    for (char c : field) {
      if (EndsArea(c)) break;
      expected += c;
    }
  }
  expected.resize(6, ' ');

  traffic::StringOutput out;
  try {
    traffic::ShortText area = traffic::LookupArea(scratch.Board(), recordNumber, out);
    Check(!present || readable, "a record that cannot be read whole is never used", recordNumber);
    Check(area.Length() == 6, "the area is six characters", area.View());
    std::string_view name = area.View().substr(0, area.View().find(' '));
    Check(area.View().find_first_not_of(' ', name.size()) == std::string_view::npos,
          "only spaces follow the area's name", area.View());
    for (char c : name) Check(!EndsArea(c), "the area's name holds no blank, dot or control byte", name);
    if (present) {
      Check(area.View() == expected, "the area is the plain reading of the record", area.View());
      Check(out.Text().empty(), "a lookup that finds its directory writes nothing", out.Text());
    } else {
      Check(area.View() == "      ", "without a directory the area is six spaces", area.View());
      Check(out.Text() == "kan inte finna DIRMESS.SYS!!!\r\n", "without a directory the warning is written",
            out.Text());
    }
  } catch (const traffic::RunEnd& end) {
    Check(present && !readable, "only a record that cannot be read whole ends the run", recordNumber);
    Check(end.ioFailure && end.exitCode == 100, "a short record is failure 100", end.message.View());
    Check(end.message.View() == "Runtime error 100 at LookupArea.", "the failure is reported as such",
          end.message.View());
  }
  return 0;
}
