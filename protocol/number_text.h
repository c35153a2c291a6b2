#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace varendal {

// Reads the number at the start of a text the way the port-number box is read: blanks
// anywhere are skipped, reading stops at the first character that cannot continue the
// number, no number at all gives 0. "&H10" and "&O17" read as hex and octal. The value is
// rounded to 16 bits, halves to the even neighbour; nullopt when it does not fit.
std::optional<std::int16_t> leadingNumberToInt16(std::string_view text);

// Converts a whole text to a byte the way the address box is read: blanks only around it,
// rounded halves to even, 0..255; nullopt for anything else.
std::optional<std::uint8_t> textToByte(std::string_view text);

}  // namespace varendal
