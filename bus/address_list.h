#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace varendal {

// The addresses to poll on a bus, read from a text such as "1,2,5-8": single addresses and
// ranges a-b (a <= b), 0..255, separated by commas (ASCII or full-width), blanks around
// each piece allowed. The given order is kept; an address given twice is polled once.
struct AddressList {
  std::vector<std::uint8_t> addresses;
  std::string error;  // empty when the text was understood; else "地址列表有误：<piece>"

  bool ok() const { return error.empty(); }

  static AddressList parse(std::string_view text);
};

}  // namespace varendal
