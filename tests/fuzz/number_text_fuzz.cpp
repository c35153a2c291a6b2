// Feeds arbitrary texts to the two number readers of the port and address boxes.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_check.h"
#include "number_text.h"

namespace varendal {
namespace {

void checkText(std::string_view text) {
  const auto asInt = leadingNumberToInt16(text);
  const auto asByte = textToByte(text);

  // Blanks before a number are never part of it, and a letter that no number can hold ends
  // the reading without changing what was read.
  FUZZ_CHECK(leadingNumberToInt16(" \t" + std::string(text)) == asInt);
  FUZZ_CHECK(leadingNumberToInt16(std::string(text) + "z") == asInt);

  if (!asByte) return;
  // Only the blanks around the text are trimmed, so more of them change nothing.
  FUZZ_CHECK(textToByte(" " + std::string(text) + " ") == asByte);
  FUZZ_CHECK(textToByte("\t\r\n" + std::string(text) + "\n\t ") == asByte);
  // A whole text that reads as a byte is also a leading number of the same value: both
  // readers share the rules for "&H"/"&O" and for exponents, and 0..255 fits in 16 bits.
  FUZZ_CHECK(asInt.has_value());
  FUZZ_CHECK(*asInt == *asByte);
}

}  // namespace
}  // namespace varendal

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  varendal::checkText(std::string_view(reinterpret_cast<const char*>(data), size));
  return 0;
}
