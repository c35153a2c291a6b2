/*
 * Reads a bus address text into a list of bytes, or into an error naming the piece that was not
 * understood. The text is cut at commas, each piece becomes one address or a range, and the
 * results are joined without repeats. It is all or nothing: one bad piece empties the list.
 */
#include "address_list.h"

#include <algorithm>
#include <charconv>
#include <optional>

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

// Plain decimal digits only, so that "+5", "0x10" or "5.0" are refused.
std::optional<std::uint8_t> address(std::string_view text) {
  text = trimmed(text);
  if (text.empty() ||
      !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return std::nullopt;
  }
  unsigned value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // Overflow of unsigned and values above 255 are both refused, so "256" is an error and does not
  // wrap to 0.
  if (error != std::errc() || end != text.data() + text.size() || value > 255) return std::nullopt;
  return static_cast<std::uint8_t>(value);
}

// The addresses of one piece, in order; nullopt when the piece is not an address or range.
std::optional<std::vector<std::uint8_t>> piece(std::string_view text) {
  // The split is at the first dash: "1-2-3" leaves "2-3" as the upper end, which is not plain
  // digits and is refused. So are "-5" and "1-", with one end empty.
  const auto dash = text.find('-');
  if (dash == std::string_view::npos) {
    const auto a = address(text);
    if (!a) return std::nullopt;
    return std::vector<std::uint8_t>{*a};
  }
  const auto low = address(text.substr(0, dash));
  const auto high = address(text.substr(dash + 1));
  if (!low || !high || *low > *high) return std::nullopt;
  std::vector<std::uint8_t> range;
  // The counter is wider than a byte on purpose: with an upper end of 255 a uint8_t would wrap to
  // 0 and the loop would not end.
  for (unsigned a = *low; a <= *high; ++a) range.push_back(static_cast<std::uint8_t>(a));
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
  for (const std::string_view p : pieces(text)) {
    const auto addresses = piece(p);
    if (!addresses) {
      // An empty piece ("1,,2") has nothing to show, so the whole text is shown instead.
      const std::string_view shown = trimmed(p).empty() ? trimmed(text) : trimmed(p);
      list.addresses.clear();
      list.error = std::string(kErrorPrefix) + std::string(shown);
      return list;
    }
    for (const std::uint8_t a : *addresses) {
      // The first mention fixes the place: "3,1-4" gives 3, 1, 2, 4.
      if (!seen[a]) list.addresses.push_back(a);
      seen[a] = true;
    }
  }
  return list;
}

}  // namespace varendal
