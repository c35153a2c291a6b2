/*
 * Produces a repeatable scramble of the sent bytes: it picks how many bytes arrive, mixes each
 * with a value derived from both rates, then breaks any frame-sized piece whose check would pass.
 */
#include "baud_garble.h"

#include <algorithm>
#include <bit>

#include "measurement_frame.h"

namespace varendal {

ByteBlock garbleAtWrongBaud(std::span<const std::uint8_t> bytes, std::uint32_t sensorBaud,
                            std::uint32_t lineBaud) {
  if (bytes.empty()) return {};
  std::size_t count = bytes.size();
  if (lineBaud < sensorBaud) count = std::max<std::size_t>(1, bytes.size() * lineBaud / sensorBaud);

  ByteBlock out(count);
  const auto salt = static_cast<std::uint8_t>(lineBaud / 100 + sensorBaud / 300);
  for (std::size_t i = 0; i < count; ++i) {
    // Spreads the picks evenly: 10 bytes at half the rate give 5, taken from indexes 0, 2, 4, 6
    // and 8.
    const std::uint8_t b = bytes[i * bytes.size() / count];
    out[i] = std::rotl(static_cast<std::uint8_t>(b ^ 0xA5), static_cast<int>(1 + 2 * (i % 3))) ^
             static_cast<std::uint8_t>(salt & 0x0F);
  }
  for (std::size_t at = 0; at + kMeasurementFrameSize <= out.size(); at += kMeasurementFrameSize) {
    auto piece = std::span(out).subspan(at, kMeasurementFrameSize);
    // Flipping one bit turns the XOR from 0 to 1.
    if (xorOf(piece) == 0) piece.back() ^= 0x01;
  }
  return out;
}

}  // namespace varendal
