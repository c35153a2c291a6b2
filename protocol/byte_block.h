#pragma once

#include <cstdint>
#include <vector>

namespace varendal {

// An ordered run of bytes as it travels on the line: frames to send and blocks read.
using ByteBlock = std::vector<std::uint8_t>;

}  // namespace varendal
