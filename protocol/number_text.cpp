/*
 * Reads numbers typed as text, with two entry points that share one scanner but differ in
 * strictness. leadingNumberToInt16 takes whatever number the text starts with and skips blanks
 * inside it; textToByte trims the ends and then requires the number to fill the rest. scanNumber
 * chooses the radix or decimal reader by a leading "&", and roundInRange narrows the result. A
 * Scan keeps two failures apart: an overflow has no value, while text without digits has the value
 * 0 and sawNumber false.
 */
#include "number_text.h"

#include <charconv>
#include <cmath>
#include <string>

namespace varendal {

namespace {

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

int digitValue(char c, int base) {
  int value = -1;
  if (isDigit(c)) value = c - '0';
  if (c >= 'a' && c <= 'f') value = c - 'a' + 10;
  if (c >= 'A' && c <= 'F') value = c - 'A' + 10;
  // A digit too large for the base also gives -1, so an 8 or 9 ends an octal number.
  return value < base ? value : -1;
}

struct Scan {
  std::optional<double> value;  // nullopt: the digits overflow what a number can hold
  std::size_t end = 0;          // index just past the last character taken
  bool sawNumber = false;       // at least one digit was read
};

// "&H1F" / "&O17" / "&17": 16-bit when up to four hex digits (so &HFFFF is -1), else 32-bit.
Scan scanRadix(std::string_view text, std::size_t pos, bool skipBlanks) {
  Scan scan;
  // Octal is the default, so "&17" and "&O17" both give 15.
  int base = 8;
  std::size_t i = pos + 1;
  if (i < text.size() && (text[i] == 'H' || text[i] == 'h')) {
    base = 16;
    ++i;
  } else if (i < text.size() && (text[i] == 'O' || text[i] == 'o')) {
    ++i;
  }
  std::uint64_t value = 0;
  int digits = 0;
  scan.end = pos;
  for (; i < text.size(); ++i) {
    if (skipBlanks && isBlank(text[i])) continue;
    const int d = digitValue(text[i], base);
    if (d < 0) break;
    value = value * base + d;
    ++digits;
    scan.end = i + 1;
    // Stopping at the first value past 32 bits also keeps the 64-bit accumulator from wrapping on
    // long input.
    if (value > 0xFFFFFFFFull) return {std::nullopt, scan.end, true};
  }
  if (digits == 0) return {0.0, scan.end, false};
  scan.sawNumber = true;
  // Hex goes by the digits typed, leading zeros included: &HFFFF is -1 but &H0FFFF is 65535. Octal
  // goes by the value, so &177777 is -1.
  const bool shortForm = base == 16 ? digits <= 4 : value <= 0xFFFF;
  if (shortForm && value >= 0x8000) {
    scan.value = static_cast<double>(static_cast<std::int64_t>(value) - 0x10000);
  } else if (value >= 0x80000000ull) {
    scan.value = static_cast<double>(static_cast<std::int64_t>(value) - 0x100000000ll);
  } else {
    scan.value = static_cast<double>(value);
  }
  return scan;
}

// Sign, digits, one decimal point, and an exponent written with E or D.
Scan scanDecimal(std::string_view text, std::size_t pos, bool skipBlanks) {
  Scan scan;
  // Collects the number without its blanks, since from_chars would stop at one.
  std::string clean;
  std::size_t i = pos;
  auto skip = [&] {
    while (skipBlanks && i < text.size() && isBlank(text[i])) ++i;
  };
  skip();
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    clean += text[i++];
    scan.end = i;
  }
  bool point = false;
  // Skipping after each step leaves i on a character that counts or at the end, so the exponent
  // test below can look at text[i] directly.
  for (skip(); i < text.size(); ++i, skip()) {
    const char c = text[i];
    if (isDigit(c)) {
      clean += c;
      scan.sawNumber = true;
    } else if (c == '.' && !point) {
      clean += c;
      point = true;
    } else {
      break;
    }
    scan.end = i + 1;
  }
  if (scan.sawNumber && i < text.size() &&
      (text[i] == 'E' || text[i] == 'e' || text[i] == 'D' || text[i] == 'd')) {
    // Held apart until a digit follows. "5E+" therefore stays 5 with end before the E: the lenient
    // reader returns 5 and the strict one refuses the text. D becomes "e" because from_chars does
    // not know it.
    std::string exponent = "e";
    std::size_t j = i + 1;
    auto skipJ = [&] {
      while (skipBlanks && j < text.size() && isBlank(text[j])) ++j;
    };
    skipJ();
    if (j < text.size() && (text[j] == '+' || text[j] == '-')) exponent += text[j++];
    std::size_t expEnd = 0;
    for (skipJ(); j < text.size() && isDigit(text[j]); ++j, skipJ()) {
      exponent += text[j];
      expEnd = j + 1;
    }
    if (expEnd != 0) {
      clean += exponent;
      scan.end = expEnd;
    }
  }
  if (!scan.sawNumber) {
    scan.value = 0.0;
    return scan;
  }
  // from_chars accepts a leading minus but not a plus.
  if (clean.front() == '+') clean.erase(0, 1);
  double value = 0.0;
  const auto [ptr, ec] = std::from_chars(clean.data(), clean.data() + clean.size(), value);
  if (ec != std::errc() || !std::isfinite(value)) return {std::nullopt, scan.end, true};
  scan.value = value;
  return scan;
}

Scan scanNumber(std::string_view text, std::size_t pos, bool skipBlanks) {
  if (pos < text.size() && text[pos] == '&') return scanRadix(text, pos, skipBlanks);
  return scanDecimal(text, pos, skipBlanks);
}

// Rounds halves to the even neighbour, as the default floating-point rounding mode does.
std::optional<long> roundInRange(double value, long low, long high) {
  // Rounding comes before the range check: for a byte, 255.4 passes as 255 while 255.5 becomes 256
  // and is refused. 2.5 gives 2 and 3.5 gives 4.
  const double rounded = std::nearbyint(value);
  // The check must precede the cast, which is undefined for a value that long cannot hold.
  if (!(rounded >= low && rounded <= high)) return std::nullopt;
  return static_cast<long>(rounded);
}

}  // namespace

std::optional<std::int16_t> leadingNumberToInt16(std::string_view text) {
  std::size_t start = 0;
  while (start < text.size() && isBlank(text[start])) ++start;
  // Blanks inside are skipped, so "1 2" reads as 12. sawNumber is not consulted, which is how
  // empty text comes to give 0.
  const Scan scan = scanNumber(text, start, true);
  if (!scan.value) return std::nullopt;
  const auto rounded = roundInRange(*scan.value, -32768, 32767);
  if (!rounded) return std::nullopt;
  return static_cast<std::int16_t>(*rounded);
}

std::optional<std::uint8_t> textToByte(std::string_view text) {
  std::size_t start = 0;
  std::size_t stop = text.size();
  while (start < stop && isBlank(text[start])) ++start;
  while (stop > start && isBlank(text[stop - 1])) --stop;
  const std::string_view body = text.substr(start, stop - start);
  const Scan scan = scanNumber(body, 0, false);
  // Comparing end with the length refuses anything left over, such as "12a" or "1 2".
  if (!scan.sawNumber || !scan.value || scan.end != body.size()) return std::nullopt;
  const auto rounded = roundInRange(*scan.value, 0, 255);
  if (!rounded) return std::nullopt;
  return static_cast<std::uint8_t>(*rounded);
}

}  // namespace varendal
