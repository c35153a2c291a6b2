#pragma once

#include <cstdint>

#include "byte_block.h"

namespace varendal {

// A run of bytes the sensor puts on the line, and when its first byte should start.
struct Emission {
  std::int64_t atUs = 0;
  ByteBlock bytes;
  int outputs = 0;  // frames or text lines that end with this emission's last byte
};

}  // namespace varendal
