#pragma once

#include <array>
#include <cstdint>

#include "command_frames.h"

namespace varendal {

// The baud rates the window offers and the five output speeds, as the bench walks them.
inline constexpr std::array<std::uint32_t, 6> kBenchBauds = {1200, 2400, 4800, 9600, 19200, 38400};
inline constexpr std::array<std::uint8_t, 5> kBenchSpeeds = {0x01, 0x02, 0x03, 0x04, 0x05};
inline constexpr std::uint8_t kBenchAddress = 2;
// The program's polling interval.
inline constexpr int kTickMs = 3;
// A 15-byte frame at ten bits a byte.
inline constexpr double kFrameBits = 150.0;

inline double lineFramesPerSecond(std::uint32_t baud) { return baud / kFrameBits; }

inline int speedFramesPerSecond(std::uint8_t speed) {
  return framesPerSecondOfSpeed(speed).value_or(0);
}

// True when the sensor's speed asks for more frames than the line carries; the sensor then
// sends frames back to back.
inline bool isCapped(std::uint32_t baud, std::uint8_t speed) {
  return speedFramesPerSecond(speed) > lineFramesPerSecond(baud);
}

}  // namespace varendal
