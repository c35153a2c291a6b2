#pragma once

#include <charconv>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace varendal {

// Length of the sensor's answer frame; a frame is recognised by its length alone.
inline constexpr std::size_t kMeasurementFrameSize = 15;

inline constexpr const char* kCheckPassedText = "数据校验正确";
inline constexpr const char* kCheckFailedText = "数据校验错误";

// One decoded measurement frame.
struct Measurement {
  std::uint8_t address = 0;
  std::int32_t xRaw = 0;  // unsigned 16-bit count, 0..65535
  std::int32_t yRaw = 0;
  std::int32_t xCenti = 0;  // angle in hundredths of a degree, -32768..32767
  std::int32_t yCenti = 0;
  bool checkOk = false;  // exclusive-or of all 15 bytes is zero

  friend bool operator==(const Measurement&, const Measurement&) = default;
};

// Never fails: a frame with a wrong check byte still yields all values.
Measurement decodeMeasurement(std::span<const std::uint8_t, kMeasurementFrameSize> frame);

// Exclusive-or of the bytes; zero for a frame that passes its check.
std::uint8_t xorOf(std::span<const std::uint8_t> bytes);

// Degrees with exactly two decimals ("0.00"); the caller passes its locale's decimal mark.
std::string formatAngle(std::int32_t centi, std::string_view decimalMark = ".");
// The same form appended to out.
void appendAngle(std::string& out, std::int32_t centi, std::string_view decimalMark = ".");
// An integer's decimal digits appended in place, as std::to_string would write them.
template <typename Number>
void appendDecimal(std::string& out, Number value) {
  char digits[24];
  const auto end = std::to_chars(digits, digits + sizeof digits, value);
  out.append(digits, end.ptr);
}

// Upper-case hex without leading zeros, each byte followed by one blank: "AA 4 0 ".
std::string hexDump(std::span<const std::uint8_t> bytes);

std::string_view verdictText(bool checkOk);

}  // namespace varendal
