#include "address_list.h"

#include <algorithm>
#include <charconv>
#include <string>
#include <utility>

namespace varendal {

namespace {

constexpr std::string_view kErrorPrefix = "地址列表有误：";
constexpr std::string_view kEmptyText = "地址列表为空";
constexpr std::string_view kFullWidthComma = "，";

bool isBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view trimmed(std::string_view text) {
  while (!text.empty() && isBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && isBlank(text.back())) text.remove_suffix(1);
  return text;
}

// An address, or why the text is none: plain decimal digits only, so that "+5", "0x10" or
// "5.0" are refused.
struct Read {
  std::vector<std::uint8_t> addresses;
  std::string reason;  // empty when read
};

Read address(std::string_view text) {
  text = trimmed(text);
  if (text.empty()) return {{}, "为空"};
  if (!std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return {{}, "不是十进制数"};
  unsigned value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || value > 255)
    return {{}, "超出 0-255"};
  return {{static_cast<std::uint8_t>(value)}, {}};
}

// The addresses of one piece, in order, or why the piece is not an address or range.
Read piece(std::string_view text) {
  const auto dash = text.find('-');
  if (dash == std::string_view::npos) return address(text);
  if (text.find('-', dash + 1) != std::string_view::npos) return {{}, "一个范围只有两端"};
  for (const auto& [end, name] :
       {std::pair{text.substr(0, dash), "起点"}, std::pair{text.substr(dash + 1), "终点"}}) {
    const Read read = address(end);
    if (trimmed(end).empty()) return {{}, std::string("范围缺少") + name};
    if (!read.reason.empty())
      return {{},
              std::string("范围的") + name + " " + std::string(trimmed(end)) + " " + read.reason};
  }
  const Read low = address(text.substr(0, dash));
  const Read high = address(text.substr(dash + 1));
  const unsigned from = low.addresses.front();
  const unsigned to = high.addresses.front();
  if (from > to) return {{}, "起点 " + std::to_string(from) + " 大于终点 " + std::to_string(to)};
  Read range;
  for (unsigned a = from; a <= to; ++a) range.addresses.push_back(static_cast<std::uint8_t>(a));
  return range;
}

std::vector<std::string_view> pieces(std::string_view text) {
  std::vector<std::string_view> result;
  std::size_t start = 0;
  // i runs one past the last character so that the final piece is added too. "1," therefore gives
  // "1" and an empty piece, which parse() refuses.
  for (std::size_t i = 0; i <= text.size();) {
    if (i == text.size() || text[i] == ',') {
      result.push_back(text.substr(start, i - start));
      start = ++i;
    } else if (text.substr(i).starts_with(kFullWidthComma)) {
      result.push_back(text.substr(start, i - start));
      // The full-width comma takes several bytes in UTF-8, so all of them are skipped.
      start = i += kFullWidthComma.size();
    } else {
      ++i;
    }
  }
  return result;
}

}  // namespace

AddressList AddressList::parse(std::string_view text) {
  AddressList list;
  if (trimmed(text).empty()) {
    list.error = kEmptyText;
    return list;
  }
  bool seen[256] = {};
  int item = 0;
  for (const std::string_view p : pieces(text)) {
    ++item;
    const Read read = piece(p);
    if (!read.reason.empty()) {
      const std::string number = "第 " + std::to_string(item) + " 项";
      list.addresses.clear();
      // An empty piece ("1,,2") has nothing to show, so the whole text is shown instead.
      list.error =
          std::string(kErrorPrefix) +
          (trimmed(p).empty() ? number + "为空（" + std::string(trimmed(text)) + "）"
                              : number + "“" + std::string(trimmed(p)) + "”：" + read.reason);
      return list;
    }
    for (const std::uint8_t a : read.addresses) {
      if (!seen[a]) list.addresses.push_back(a);
      seen[a] = true;
    }
  }
  return list;
}

}  // namespace varendal
