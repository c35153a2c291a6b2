#pragma once

#include <cstdint>
#include <span>

#include "byte_block.h"

namespace varendal {

// What a receiver set to lineBaud makes of bytes sent at sensorBaud: as many bytes when it
// listens faster, proportionally fewer (at least one) when it listens slower, scrambled out of
// all meaning. Deterministic; no 15-byte piece, counted from the start, passes a frame check.
ByteBlock garbleAtWrongBaud(std::span<const std::uint8_t> bytes, std::uint32_t sensorBaud,
                            std::uint32_t lineBaud);

}  // namespace varendal
