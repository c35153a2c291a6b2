#pragma once

#include <array>
#include <cstdint>

namespace varendal {

// Start bit, eight data bits, stop bit: the 8N1 framing of the sensor's line.
inline constexpr std::int64_t kBitsPerByte = 10;

// The six line speeds the sensor's line runs at, slowest first.
inline constexpr std::array<int, 6> kLineSpeeds{1200, 2400, 4800, 9600, 19200, 38400};

// Microseconds that a number of bytes occupies the line at a baud, rounded up; a baud
// below 1 counts as 1.
constexpr std::int64_t lineTimeUs(std::int64_t bytes, std::int64_t baud) {
  const std::int64_t rate = baud > 0 ? baud : 1;
  return (bytes * kBitsPerByte * 1'000'000 + rate - 1) / rate;
}

constexpr std::int64_t byteTimeUs(std::int64_t baud) { return lineTimeUs(1, baud); }

}  // namespace varendal
