#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "byte_block.h"

namespace varendal {

// Every command code of the kind-4 frame, each named once.
namespace code {
inline constexpr std::uint8_t kSpeed1 = 0x01;
inline constexpr std::uint8_t kSpeed2 = 0x02;
inline constexpr std::uint8_t kSpeed3 = 0x03;
inline constexpr std::uint8_t kSpeed4 = 0x04;
inline constexpr std::uint8_t kSpeed5 = 0x05;
inline constexpr std::uint8_t kSingleOutput = 0xA0;
inline constexpr std::uint8_t kContinuousOutput = 0xA1;  // start calibration sends it too
inline constexpr std::uint8_t kXMaximum = 0xB0;
inline constexpr std::uint8_t kXMinimum = 0xB1;
inline constexpr std::uint8_t kYMaximum = 0xB2;
inline constexpr std::uint8_t kYMinimum = 0xB3;
inline constexpr std::uint8_t kRecordMaximum = 0xB4;
inline constexpr std::uint8_t kX0Positive = 0xB6;
inline constexpr std::uint8_t kX0Negative = 0xB7;  // the one command sent as 8 bytes
inline constexpr std::uint8_t kX1Positive = 0xB8;
inline constexpr std::uint8_t kX1Negative = 0xB9;
inline constexpr std::uint8_t kY0Positive = 0xBA;
inline constexpr std::uint8_t kY0Negative = 0xBB;
inline constexpr std::uint8_t kY1Positive = 0xBC;
inline constexpr std::uint8_t kY1Negative = 0xBD;
inline constexpr std::uint8_t kRecordZero = 0xBE;
inline constexpr std::uint8_t kZeroX = 0xD0;
inline constexpr std::uint8_t kZeroY = 0xD1;
inline constexpr std::uint8_t kFactoryZero = 0xD2;
inline constexpr std::uint8_t kAsciiOutput = 0xF0;
inline constexpr std::uint8_t kHexOutput = 0xF1;
}  // namespace code

// The codes that go on the wire, in ascending order; no other is ever sent (0xB5 is unused).
// clang-format off
inline constexpr std::array<std::uint8_t, 26> kCommandCodes = {
    code::kSpeed1, code::kSpeed2, code::kSpeed3, code::kSpeed4, code::kSpeed5,
    code::kSingleOutput, code::kContinuousOutput,
    code::kXMaximum, code::kXMinimum, code::kYMaximum, code::kYMinimum, code::kRecordMaximum,
    code::kX0Positive, code::kX0Negative, code::kX1Positive, code::kX1Negative,
    code::kY0Positive, code::kY0Negative, code::kY1Positive, code::kY1Negative,
    code::kRecordZero, code::kZeroX, code::kZeroY, code::kFactoryZero,
    code::kAsciiOutput, code::kHexOutput};
// clang-format on

// Frames per second of continuous output that speed codes 01..05 ask for.
inline constexpr std::array<int, 5> kSpeedFramesPerSecond = {1, 5, 10, 25, 50};

// The rate a speed code asks for; nullopt for a code that sets no speed.
constexpr std::optional<int> framesPerSecondOfSpeed(std::uint8_t speedCode) {
  if (speedCode < code::kSpeed1 || speedCode > code::kSpeed5) return std::nullopt;
  return kSpeedFramesPerSecond[speedCode - code::kSpeed1];
}

inline constexpr std::uint8_t kCommandFrameKind = 0x04;
inline constexpr std::uint8_t kAddressFrameKind = 0x05;

// Kind-4 frame: AA AA 04 address code check 00 (one more 00 for X0-).
ByteBlock buildCommandFrame(std::uint8_t address, std::uint8_t commandCode);

// Kind-5 frame: AA AA 05 address FF address check 00.
ByteBlock buildAddressFrame(std::uint8_t newAddress);

}  // namespace varendal
