// The whole-number conversion on any text: it agrees with the reference in
// value and failure position, and a failed conversion is always 0.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_support.h"
#include "whole_number.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using traffic::fuzzing::Check;
  std::string_view text(reinterpret_cast<const char*>(data), size);
  traffic::WholeNumber number = traffic::ConvertWholeNumber(text);
  traffic::fuzzing::ReferenceNumber expected = traffic::fuzzing::ReferenceConversion(text);

  Check(number.Converted() == expected.converted, "converts exactly when the reference does", text);
  Check(number.value == expected.value, "the value is the reference's", text);
  Check(number.failurePosition == expected.failurePosition, "the failure position is the reference's", text);
  if (!number.Converted()) {
    Check(number.value == 0, "a failed conversion gives 0", text);
    Check(number.failurePosition >= 1 && number.failurePosition <= text.size() + 1,
          "a failure lies within the text or one past its end", text);
  }
  return 0;
}
