/*
 * Encodes one reading as a binary frame or a text line, both of fixed size. Angles are clamped to
 * signed 16 bits in either form, so the two agree at the limits and the longest text, such as
 * -327.68, still fits its eight columns.
 */
#include "sensor_output.h"

#include <algorithm>
#include <string>

#include "measurement_frame.h"

namespace varendal {

namespace {

constexpr std::int32_t kRawCentre = 32768;
constexpr std::int32_t kRawPerCenti = 10;
constexpr std::size_t kAngleColumns = 8;

void putPair(ByteBlock& frame, std::size_t at, std::int32_t value) {
  // The cast yields two's complement: -45 becomes 0xFFD3 and is sent as FF D3.
  const auto bits = static_cast<std::uint16_t>(value);
  frame[at] = static_cast<std::uint8_t>(bits >> 8);
  frame[at + 1] = static_cast<std::uint8_t>(bits & 0xFF);
}

std::int32_t rawCount(std::int32_t centi) {
  // A tilt of 123 gives 32768 + 1230 = 33998. From 3277 up the count stays at 65535, from -3277
  // down at 0.
  return std::clamp(kRawCentre + kRawPerCenti * centi, 0, 65535);
}

std::int32_t clampAngle(std::int32_t centi) { return std::clamp(centi, -32768, 32767); }

std::string column(std::int32_t centi) {
  std::string text = formatAngle(clampAngle(centi));
  if (text.size() < kAngleColumns) text.insert(0, kAngleColumns - text.size(), ' ');
  return text;
}

}  // namespace

ByteBlock buildSensorFrame(std::uint8_t address, std::uint8_t outputCode, Tilt trueTilt, Tilt angle,
                           std::uint8_t status) {
  ByteBlock frame(kMeasurementFrameSize, 0x00);
  frame[0] = 0xAA;
  frame[1] = 0xAA;
  frame[2] = 0x0F;
  frame[3] = address;
  frame[4] = outputCode;
  putPair(frame, 5, rawCount(trueTilt.x));
  putPair(frame, 7, rawCount(trueTilt.y));
  putPair(frame, 9, clampAngle(angle.x));
  putPair(frame, 11, clampAngle(angle.y));
  frame[13] = status;
  // The check covers bytes 0 to 13, so it must be filled in last.
  frame[14] = xorOf(std::span(frame).first(14));
  return frame;
}

ByteBlock buildTextLine(Tilt angle) {
  // formatAngle is used with "." so the line does not follow the process's locale.
  const std::string line = "X=" + column(angle.x) + " Y=" + column(angle.y) + "\r\n";
  return ByteBlock(line.begin(), line.end());
}

}  // namespace varendal
