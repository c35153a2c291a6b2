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
  // Empty when the text was understood; else "地址列表有误：" with the item's number, the
  // item and why it is no address or range ("第 2 项“1-300”：范围的终点300 超出 0-255").
  std::string error;

  bool ok() const { return error.empty(); }

  static AddressList parse(std::string_view text);
};

}  // namespace varendal
