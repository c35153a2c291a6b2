#include "measurement_frame.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace varendal {

namespace {

std::int32_t unsignedPair(std::uint8_t high, std::uint8_t low) { return high * 256 + low; }

std::int32_t signedPair(std::uint8_t high, std::uint8_t low) {
  const std::int32_t value = unsignedPair(high, low);
  // The high byte's top bit is the sign: FF 38 is 65336, less 65536 gives -200, or -2.00 degrees.
  return high < 0x80 ? value : value - 65536;
}

}  // namespace

std::uint8_t xorOf(std::span<const std::uint8_t> bytes) {
  std::uint8_t result = 0;
  for (const std::uint8_t b : bytes) result ^= b;
  return result;
}

Measurement decodeMeasurement(std::span<const std::uint8_t, kMeasurementFrameSize> frame) {
  Measurement m;
  m.address = frame[3];
  m.xRaw = unsignedPair(frame[5], frame[6]);
  m.yRaw = unsignedPair(frame[7], frame[8]);
  m.xCenti = signedPair(frame[9], frame[10]);
  m.yCenti = signedPair(frame[11], frame[12]);
  // The frame includes its own check byte, which cancels the exclusive-or of the others when it
  // matches.
  m.checkOk = xorOf(frame) == 0;
  return m;
}

std::string formatAngle(std::int32_t centi, std::string_view decimalMark) {
  std::string text;
  appendAngle(text, centi, decimalMark);
  return text;
}

void appendAngle(std::string& out, std::int32_t centi, std::string_view decimalMark) {
  // Integer arithmetic gives the same digits as dividing by 100 and rounding to two places,
  // without the binary fraction ever showing.
  const std::int64_t magnitude = std::llabs(static_cast<std::int64_t>(centi));
  if (centi < 0) out += '-';
  appendDecimal(out, magnitude / 100);
  out += decimalMark;
  const int fraction = static_cast<int>(magnitude % 100);
  out += static_cast<char>('0' + fraction / 10);
  out += static_cast<char>('0' + fraction % 10);
}

std::string hexDump(std::span<const std::uint8_t> bytes) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string text;
  text.reserve(bytes.size() * 3);
  for (const std::uint8_t b : bytes) {
    // A byte below 10 hex gets one digit, so 04 becomes "4 ".
    if (b >= 0x10) text += kDigits[b >> 4];
    text += kDigits[b & 0x0F];
    text += ' ';
  }
  return text;
}

std::string_view verdictText(bool checkOk) { return checkOk ? kCheckPassedText : kCheckFailedText; }

}  // namespace varendal
