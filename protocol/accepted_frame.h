#pragma once

#include <cstdint>

#include "byte_block.h"
#include "measurement_frame.h"

namespace varendal {

// One accepted frame as the line's reader saw it: the window's receive cycle, a station's
// line or a bus poll. Every sink beside the window takes it from there.
struct AcceptedFrame {
  Measurement measurement;
  ByteBlock bytes;
  std::int64_t ms = 0;  // when it was read, UTC milliseconds
};

// Counts that tell how healthy a line is, kept since start-up.
struct LinkCounters {
  std::uint64_t blocksRead = 0;
  std::uint64_t framesAccepted = 0;  // shown and logged
  std::uint64_t checkFailures = 0;   // accepted single frames whose check failed
  std::uint64_t blocksDropped = 0;   // blocks that came to nothing, held pieces given up too
  std::uint64_t bytesDropped = 0;    // also held bytes that the next block did not complete
  std::uint64_t mergedBlocks = 0;    // blocks of several frames taken apart
  std::uint64_t boundedReads = 0;    // counts read at the bound without becoming stable
  std::uint64_t tailsHeld = 0;       // times the start of a frame was held back
  std::uint64_t framesFound = 0;     // frames found by searching blocks read at the bound
  std::uint64_t bytesHeld = 0;       // held back now, not a total: read, neither taken nor dropped
};

}  // namespace varendal
