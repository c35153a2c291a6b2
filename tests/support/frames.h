#pragma once

#include "byte_block.h"
#include "measurement_frame.h"

namespace varendal {

// A 15-byte measurement frame with the given address and angles, passing its check unless
// told otherwise.
inline ByteBlock measurementFrame(std::uint8_t address, std::int16_t xCenti, std::int16_t yCenti,
                                  bool passing = true) {
  ByteBlock f{0xAA, 0xAA, 0x0F, address, 0xA1, 0x80, 0x10, 0x7F, 0xF0, 0, 0, 0, 0, 0x00, 0};
  f[9] = std::uint16_t(xCenti) >> 8, f[10] = std::uint16_t(xCenti) & 0xFF;
  f[11] = std::uint16_t(yCenti) >> 8, f[12] = std::uint16_t(yCenti) & 0xFF;
  f[14] = xorOf(std::span(f).first(14));
  if (!passing) f[14] ^= 0x5A;
  return f;
}

inline ByteBlock joined(std::initializer_list<ByteBlock> blocks) {
  ByteBlock all;
  for (const auto& b : blocks) all.insert(all.end(), b.begin(), b.end());
  return all;
}

}  // namespace varendal
