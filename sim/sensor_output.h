#pragma once

#include <cstdint>

#include "angle_motion.h"
#include "byte_block.h"

namespace varendal {

// The 15-byte answer: AA AA 0F, address, output code, raw x and y counts, x and y angles in
// hundredths of a degree (big-endian, angles signed and clamped to 16 bits), status, check.
// The raw counts are 32768 plus ten counts per hundredth of a degree of true tilt.
ByteBlock buildSensorFrame(std::uint8_t address, std::uint8_t outputCode, Tilt trueTilt, Tilt angle,
                           std::uint8_t status);

// The answer in text output: "X=    1.23 Y=   -0.45\r\n", always 23 bytes.
ByteBlock buildTextLine(Tilt angle);

}  // namespace varendal
