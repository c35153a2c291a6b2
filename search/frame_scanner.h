#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>

#include "byte_block.h"
#include "measurement_frame.h"

namespace varendal {

using ScannedFrame = std::array<std::uint8_t, kMeasurementFrameSize>;

// Finds 15-byte frames that pass their check in a stream of bytes that may start anywhere,
// hold garbage or split a frame across reads. Fifteen zero bytes pass the check too, but a
// line in break or a floating line reads as zeros, so such a run never counts as a frame.
class FrameScanner {
 public:
  void push(std::span<const std::uint8_t> bytes);

  // The earliest passing frame in what was pushed; the bytes up to its end are used up.
  // Without one, only the last 14 bytes are kept, as the start of a frame yet to come.
  std::optional<ScannedFrame> next();

  void clear() { m_bytes.clear(); }
  std::size_t buffered() const { return m_bytes.size(); }

 private:
  ByteBlock m_bytes;
};

}  // namespace varendal
