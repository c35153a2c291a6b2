#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "byte_block.h"

namespace varendal {

// Command codes that more than the button table needs to name.
namespace code {
inline constexpr std::uint8_t kSpeed1 = 0x01;
inline constexpr std::uint8_t kSpeed5 = 0x05;
inline constexpr std::uint8_t kSingleOutput = 0xA0;
inline constexpr std::uint8_t kContinuousOutput = 0xA1;
inline constexpr std::uint8_t kX0Negative = 0xB7;  // the one command sent as 8 bytes
inline constexpr std::uint8_t kRecordZero = 0xBE;
inline constexpr std::uint8_t kZeroX = 0xD0;
inline constexpr std::uint8_t kZeroY = 0xD1;
inline constexpr std::uint8_t kFactoryZero = 0xD2;
inline constexpr std::uint8_t kAsciiOutput = 0xF0;
inline constexpr std::uint8_t kHexOutput = 0xF1;
}  // namespace code

inline constexpr std::uint8_t kCommandFrameKind = 0x04;
inline constexpr std::uint8_t kAddressFrameKind = 0x05;

// One command button of the window: the single place that ties a button to its code.
struct CommandButton {
  std::string_view name;     // the control's name in the window
  std::string_view caption;  // its text
  std::uint8_t code;
  bool enabled;        // state at start-up; nothing changes it later
  bool startsPolling;  // whether sending it starts the receive cycle
};

// Every command button, in the order of the window's button table.
std::span<const CommandButton> commandButtons();

// Kind-4 frame: AA AA 04 address code check 00 (one more 00 for X0-).
ByteBlock buildCommandFrame(std::uint8_t address, std::uint8_t commandCode);

// Kind-5 frame: AA AA 05 address FF address check 00.
ByteBlock buildAddressFrame(std::uint8_t newAddress);

}  // namespace varendal
