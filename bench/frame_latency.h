#pragma once

#include <cstdint>
#include <vector>

#include "byte_block.h"
#include "send_watch.h"

namespace varendal {

// A frame as the receive cycle handed it on, and when (monotonic ns).
struct ReadFrame {
  ByteBlock bytes;
  std::int64_t ns = 0;
};

// For every read frame that can be found on the line, the time from its last byte becoming
// readable to its readout, in tick intervals. sent is every byte the sensor wrote, frames
// back to back from the first byte on.
std::vector<double> latenciesInTicks(const ByteBlock& sent, const std::vector<ReadFrame>& read,
                                     const SendWatch& watch);

}  // namespace varendal
