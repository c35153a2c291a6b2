#pragma once

#include <algorithm>
#include <array>
#include <cstdint>

namespace varendal {

// Start bit, eight data bits, stop bit.
inline constexpr std::int64_t kBitsPerByte = 10;

// Rates a serial line (and therefore the pty) can be set to.
inline constexpr std::array<std::uint32_t, 12> kStandardBauds = {
    300, 600, 1200, 1800, 2400, 4800, 9600, 19200, 38400, 57600, 115200, 230400};

constexpr bool isStandardBaud(std::uint32_t baud) {
  return std::find(kStandardBauds.begin(), kStandardBauds.end(), baud) != kStandardBauds.end();
}

// Time one byte occupies the line, in microseconds; a zero baud counts as the slowest rate.
constexpr std::int64_t byteTimeUs(std::uint32_t baud) {
  const std::int64_t rate = baud == 0 ? kStandardBauds.front() : baud;
  return (kBitsPerByte * 1'000'000 + rate - 1) / rate;
}

}  // namespace varendal
